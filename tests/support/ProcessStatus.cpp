/*
 * Reads numbers from /proc status files: a named field of one file, a process's current and peak
 * resident size, and the SIGPIPE bit of each thread's blocked mask.
 */
#include "ProcessStatus.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace PellworthTest
{

namespace
{

std::string statusOf(pid_t pid)
{
    return "/proc/" + std::to_string(pid) + "/status";
}

} // namespace

long statusField(const std::string& statusFile, const std::string& name)
{
    std::ifstream status(statusFile);
    std::string line;
    // The name must be followed directly by a colon, so a longer name that begins with it does not
    // match. strtol skips the spaces and stops at " kB".
    while (std::getline(status, line))
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
            line[name.size()] == ':')
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

long residentKilobytes(pid_t pid)
{
    return statusField(statusOf(pid), "VmRSS");
}

long peakResidentKilobytes(pid_t pid)
{
    return statusField(statusOf(pid), "VmHWM");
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
            // Only the SigBlk line counts; its mask is hexadecimal, and signal n is bit n - 1.
            if (line.rfind("SigBlk:", 0) != 0)
                continue;
            const unsigned long long blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
            // A thread counts only when its status file shows that line, so one that exits
            // meanwhile counts in neither figure.
            ++masks.threads;
            if (blocked & (1ull << (SIGPIPE - 1)))
                ++masks.blocked;
        }
    }
    return masks;
}

} // namespace PellworthTest
