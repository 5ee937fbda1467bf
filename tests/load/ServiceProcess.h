#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PellworthLoad
{

// A copy of the program in a directory of its own, with a configuration beside
// it: the framework looks for the configuration next to the program's path.
class ProgramDirectory
{
public:
    ProgramDirectory();
    ~ProgramDirectory();

    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    const std::string& program() const { return mProgram; }

private:
    std::string mDirectory;
    std::string mProgram;
};

// The running program with its standard output and error captured. Killed
// with SIGKILL and reaped when it goes out of scope.
class ServiceProcess
{
public:
    ServiceProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ServiceProcess();

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return mPid; }

    // Waits until standard output holds text at least occurrences times.
    bool waitForOutput(const std::string& text, size_t occurrences,
                       std::chrono::milliseconds timeout);
    size_t countInOutput(const std::string& text);
    std::string output();
    std::string errors();

    void signal(int number);
    // Reaps the process; the wait status, or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds timeout);
    bool running();

    // From /proc/<pid>/status, in kB: VmRSS now, VmHWM (the peak) so far.
    long residentKilobytes() const;
    long peakResidentKilobytes() const;

private:
    void collect(int fd, std::string& into);
    long statusField(const char* name) const;

    pid_t mPid = -1;
    bool mReaped = false;
    int mStatus = 0;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mOutput;
    std::string mErrors;
    std::thread mOutputReader;
    std::thread mErrorReader;
};

} // namespace PellworthLoad
