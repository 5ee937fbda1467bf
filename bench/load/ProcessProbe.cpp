/*
 * Reads a process's CPU time, resident memory and per-thread wake-up counts from /proc, for the
 * bench to difference over a time window. sampleProcess takes two CPU figures, both in seconds:
 * user plus system time from the stat file, and the sum of the run times in each live thread's
 * schedstat. sampleThreads lists each thread with its name and its voluntary context switch count.
 */
#include "ProcessProbe.h"

#include "support/Files.h"
#include "support/ProcessStatus.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace PellworthBench
{

using PellworthTest::readFile;
using PellworthTest::statusField;

ProcessSample sampleProcess(pid_t pid)
{
    ProcessSample sample;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = readFile(base + "/stat");
    // The command name may hold blanks; the fields after it do not.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd != std::string::npos)
    {
        // Skipping two characters passes the ") ", so the first token read is field 3.
        std::istringstream fields(stat.substr(nameEnd + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // state is field 3; utime and stime are fields 14 and 15.
        for (int number = 3; number <= 15 && fields >> field; ++number)
        {
            if (number == 14)
                utime = std::strtoull(field.c_str(), nullptr, 10);
            if (number == 15)
                stime = std::strtoull(field.c_str(), nullptr, 10);
        }
        // Clock ticks become seconds: 250 ticks at 100 ticks a second give 2.5 s.
        sample.cpuSeconds = static_cast<double>(utime + stime) / ::sysconf(_SC_CLK_TCK);
    }
    sample.rssKiB = statusField(base + "/status", "VmRSS");
    if (DIR* dir = ::opendir((base + "/task").c_str()))
    {
        // Only threads alive now are summed, so the figure can drop between two samples when a
        // thread has exited. strtod reads the first schedstat number, the nanoseconds spent on a
        // CPU.
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                sample.onCpuSeconds +=
                    std::strtod(readFile(base + "/task/" + entry->d_name + "/schedstat").c_str(),
                                nullptr) /
                    1e9;
        ::closedir(dir);
    }
    return sample;
}

std::vector<ThreadSample> sampleThreads(pid_t pid)
{
    std::vector<ThreadSample> threads;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    DIR* dir = ::opendir(base.c_str());
    // A process that is gone yields an empty list.
    if (!dir)
        return threads;
    while (const dirent* entry = ::readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        ThreadSample thread;
        thread.tid = std::atoi(entry->d_name);
        thread.name = readFile(base + entry->d_name + "/comm");
        // comm ends in a newline, which is stripped.
        if (!thread.name.empty() && thread.name.back() == '\n')
            thread.name.pop_back();
        thread.voluntarySwitches =
            statusField(base + entry->d_name + "/status", "voluntary_ctxt_switches");
        threads.push_back(thread);
    }
    ::closedir(dir);
    return threads;
}

} // namespace PellworthBench
