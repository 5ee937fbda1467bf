/*
 * Sets up a temporary directory holding the program, as a link or a copy, with a properties file
 * carrying the fixed master key. It then starts the program from there as a child process. The
 * destructor removes the directory and everything in it.
 */
#include "ProgramDirectory.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace PellworthTest
{

const char* const ProgramDirectory::kMasterKey = "00112233445566778899aabbccddeeff";

ProgramDirectory::ProgramDirectory(const std::string& program, Placement placement)
{
    // mkdtemp replaces the Xs in place with a unique suffix and creates the directory; the array
    // must be writable for that.
    char pattern[] = "/tmp/pellworth-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    mPath = pattern;
    if (placement == Placement::Link)
        std::filesystem::create_symlink(program, this->program());
    else
        std::filesystem::copy_file(program, this->program());
    write("pellworth.properties",
          std::string("pellworth.network.masterKey = ") + kMasterKey + "\n");
}

ProgramDirectory::~ProgramDirectory()
{
    std::error_code ignored;
    // Errors are ignored so that cleanup in a destructor cannot throw.
    std::filesystem::remove_all(mPath, ignored);
}

void ProgramDirectory::write(const std::string& name, const std::string& content) const
{
    // Truncates any earlier content; the stream check after writing catches both a failed open and
    // a failed write.
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file(name));
}

std::unique_ptr<ChildProcess>
ProgramDirectory::start(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) const
{
    ChildProcess::Options options;
    // The first argument is the program's path in this directory, next to which the configuration
    // lies.
    options.arguments.push_back(program());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = environment;
    // An ignored SIGPIPE would stay ignored across exec, so the child resets it to the default
    // just before.
    options.beforeExec = [] { ::signal(SIGPIPE, SIG_DFL); };
    return std::make_unique<ChildProcess>(options);
}

} // namespace PellworthTest
