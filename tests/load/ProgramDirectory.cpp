/*
 * Makes a throwaway directory holding a copy of the program under test and a properties file with
 * a fixed master key, starts child processes from that copy, and reads figures of a running
 * process from /proc: resident memory, its peak, and how many threads block SIGPIPE.
 */
#include "ProgramDirectory.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef PELLWORTH_PROGRAM
#error "PELLWORTH_PROGRAM must name the program under test"
#endif

namespace PellworthLoad
{

namespace
{

// A fixed test key: the suite's networks live only inside its namespaces.
const char* const kConfiguration =
    "pellworth.network.masterKey = 00112233445566778899aabbccddeeff\n";

void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    // Inserting a stream buffer that yields nothing sets failbit, so an empty source throws too.
    if (!in || !out)
        throw std::runtime_error("cannot copy " + from + " to " + to);
}

long statusField(pid_t pid, const char* name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::strlen(name);
    // The colon must follow the name directly; strtol skips the whitespace and stops before the
    // unit, so "VmRSS:\t 1234 kB" gives 1234, while a missing process or field gives -1.
    while (std::getline(status, line))
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

} // namespace

ProgramDirectory::ProgramDirectory()
{
    char pattern[] = "/tmp/pellworth-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    mDirectory = pattern;
    mProgram = mDirectory + "/pellworth";
    // The copy carries no mode bits across, hence the chmod that makes it executable.
    copyFile(PELLWORTH_PROGRAM, mProgram);
    ::chmod(mProgram.c_str(), 0755);
    std::ofstream(mDirectory + "/pellworth.properties") << kConfiguration;
}

// Only the two files made here are removed; rmdir fails if anything else was left in the
// directory.
ProgramDirectory::~ProgramDirectory()
{
    ::unlink(mProgram.c_str());
    ::unlink((mDirectory + "/pellworth.properties").c_str());
    ::rmdir(mDirectory.c_str());
}

std::unique_ptr<ChildProcess>
ProgramDirectory::start(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) const
{
    ChildProcess::Options options;
    options.arguments = {mProgram};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = environment;
    // Ignored signals stay ignored across exec, so SIGPIPE is reset in the child before the
    // program starts.
    options.beforeExec = [] { ::signal(SIGPIPE, SIG_DFL); };
    return std::make_unique<ChildProcess>(options);
}

long residentKilobytes(pid_t pid)
{
    return statusField(pid, "VmRSS");
}

long peakResidentKilobytes(pid_t pid)
{
    return statusField(pid, "VmHWM");
}

SigpipeMasks sigpipeMasks(pid_t pid)
{
    SigpipeMasks masks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("SigBlk:", 0) != 0)
                continue;
            const unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
            ++masks.threads;
            // SigBlk is hexadecimal and bit SIGPIPE-1 stands for SIGPIPE, 0x1000 where SIGPIPE is
            // 13; a process that has gone leaves both counts at zero.
            if (blocked & (1ull << (SIGPIPE - 1)))
                ++masks.blocked;
        }
    }
    return masks;
}

} // namespace PellworthLoad
