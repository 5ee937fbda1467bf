#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace PellworthBench
{

// What /proc tells of a running process at one moment.
struct ProcessSample
{
    double cpuSeconds = 0;   // user + system from /proc/PID/stat, in clock ticks
    double onCpuSeconds = 0; // the live threads' schedstat run time, in nanoseconds
    long rssKiB = 0;
};

ProcessSample sampleProcess(pid_t pid);

struct ThreadSample
{
    pid_t tid;
    std::string name;
    long voluntarySwitches;
};

std::vector<ThreadSample> sampleThreads(pid_t pid);

} // namespace PellworthBench
