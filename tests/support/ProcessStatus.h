#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace PellworthTest
{

// A number from a status file of /proc (a process's or one thread's), e.g.
// ("/proc/1/status", "VmRSS"); -1 when the field is not there.
long statusField(const std::string& statusFile, const std::string& name);

// From /proc/<pid>/status, in kB: VmRSS now, VmHWM (the peak) so far.
long residentKilobytes(pid_t pid);
long peakResidentKilobytes(pid_t pid);

// How many of the process's threads have SIGPIPE blocked, and how many it has.
struct SigpipeMasks
{
    size_t blocked = 0;
    size_t threads = 0;
};
SigpipeMasks sigpipeMasks(pid_t pid);

} // namespace PellworthTest
