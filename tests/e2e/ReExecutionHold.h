#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

namespace PellworthTest
{

// Holds back a process's re-execution at its exec call, with the old image
// still whole: every thread of the process is traced for the threads it
// starts; the first one started is followed until it calls exec and kept
// there, and all others are let go at once.
class ReExecutionHold
{
public:
    explicit ReExecutionHold(pid_t pid);
    ~ReExecutionHold();

    ReExecutionHold(const ReExecutionHold&) = delete;
    ReExecutionHold& operator=(const ReExecutionHold&) = delete;

    // True once a new thread of the process has reached its exec call and is
    // held there, every other thread running untraced again.
    bool waitForExecCall(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Lets the held thread's exec go on.
    void release();

private:
    pid_t waitForNewThread(std::chrono::steady_clock::time_point deadline);
    bool followToExecCall(pid_t thread, std::chrono::steady_clock::time_point deadline);
    void letGo(pid_t thread);

    std::vector<pid_t> mTraced;
    pid_t mHeld = -1;
};

} // namespace PellworthTest
