/*
 * Gives each test its own temporary directory with a link to the program and its properties file,
 * starts the program through that link and removes the whole directory at the end.
 */
#include "ServiceDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace PellworthTest
{

const char* const ServiceDirectory::kMasterKey = "00112233445566778899aabbccddeeff";

ServiceDirectory::ServiceDirectory()
{
    char pattern[] = "/tmp/pellworth-e2e-XXXXXX";
    // mkdtemp rewrites the X's in place, so pattern then holds the created directory's name.
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    mPath = pattern;
    // A link, not a copy: the framework finds the configuration beside the
    // path the program was started by.
    std::filesystem::create_symlink(PELLWORTH_PROGRAM, program());
    write("pellworth.properties",
          std::string("pellworth.network.masterKey = ") + kMasterKey + "\n");
}

ServiceDirectory::~ServiceDirectory()
{
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing, and removing the link leaves the
    // program it points to in place.
    std::filesystem::remove_all(mPath, ignored);
}

void ServiceDirectory::write(const std::string& name, const std::string& content) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + file(name));
}

std::unique_ptr<ChildProcess>
ServiceDirectory::start(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) const
{
    ChildProcess::Options options;
    // The link's path comes first, as the program's own first argument.
    options.arguments.push_back(program());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = environment;
    return std::make_unique<ChildProcess>(options);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string.
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace PellworthTest
