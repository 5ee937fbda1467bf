#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PellworthBench
{

// A program under measurement: its standard output and error come back
// through one pipe, which a thread drains and counts by line.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return mPid; }

    // Waits until a line holding text has been written.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // Lines written so far that hold text.
    size_t countLines(const std::string& text);
    std::vector<std::string> lastLines(size_t count);

    // SIGTERM, then SIGKILL after the grace time; returns the wait status.
    int stop(std::chrono::milliseconds grace);

private:
    void drain();

    pid_t mPid = -1;
    int mOutput = -1;
    bool mReaped = false;
    int mStatus = 0;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines; // a few thousand short lines per run
    std::thread mThread;
};

} // namespace PellworthBench
