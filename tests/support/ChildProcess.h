#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace PellworthTest
{

using std::chrono::seconds;

// A child process started with /dev/null as standard input, its standard
// output and standard error on pipes of their own (or both on one), and no
// other descriptor of ours; what it writes is collected as it arrives.
class ChildProcess
{
public:
    struct Options
    {
        std::vector<std::string> arguments;   // argv, entry 0 included
        std::vector<std::string> environment; // added to this process's own
        // Standard error into the pipe of standard output, in the order written.
        bool errorsToOutput = false;
        // Runs in the child just before exec (only async-signal-safe calls);
        // the descriptors above the standard three are closed after it.
        std::function<void()> beforeExec;
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return mPid; }

    // Waits until standard output holds text after the given offset; returns
    // the position just after it, or npos at time-out.
    size_t waitForOutput(const std::string& text, std::chrono::milliseconds timeout = seconds(20),
                         size_t from = 0);
    // Waits for a whole line of standard output, at or after offset from,
    // that starts with prefix; returns it without its line end and moves from
    // past it. Nothing at time-out or once the output has ended.
    std::optional<std::string>
    waitForLineStartingWith(const std::string& prefix, size_t& from,
                            std::chrono::milliseconds timeout = seconds(20));
    // Waits until both pipes are closed by every process that held them.
    bool waitForEndOfOutput(std::chrono::milliseconds timeout = seconds(20));

    // How often text stands in standard output so far.
    size_t countInOutput(const std::string& text);
    std::string output();
    std::string errors();

    void signal(int number);
    // The exit status, or 128 + the signal that ended it; -1 when it did not
    // end within the time-out (it is then killed).
    int waitForExit(std::chrono::milliseconds timeout = seconds(20));
    bool running();
    // The status as waitpid gave it once the process is reaped; -1 before.
    int waitStatus() const { return mWaitStatus; }

private:
    void collect();
    void reaped(int status);

    pid_t mPid = -1;
    bool mReaped = false;
    int mStatus = -1;
    int mWaitStatus = -1;
    int mOutputFd = -1;
    int mErrorFd = -1;
    int mStopPipe[2] = {-1, -1};
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mOutput;
    std::string mErrors;
    bool mOutputClosed = false;
    bool mErrorsClosed = false;
    std::thread mCollector;
};

struct ProgramResult
{
    // The exit status, 128 + the signal that ended it, or -1 when it did not
    // end in time.
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program, given by its path, to its end (killed after the time-out),
// environment as ours plus the given entries.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         std::chrono::milliseconds timeout = seconds(30));

// Waits for a process that is not our child but was handed to us as an
// orphan (we are a child subreaper): the daemon after its parent's exit.
int waitForOrphanExit(pid_t pid, std::chrono::milliseconds timeout = seconds(20));

// Waits for any orphan handed to us; its pid goes to pid. For a daemon that
// failed before it could write its pid file.
int waitForAnyOrphanExit(pid_t& pid, std::chrono::milliseconds timeout = seconds(20));

// Waits until the main thread of pid sleeps in the framework's wait for a
// termination request, so that a signal sent then is taken as one. Where the
// kernel does not say, it gives up after the time-out and the caller goes on.
bool waitUntilAwaitingSignal(pid_t pid, std::chrono::milliseconds timeout = seconds(5));
// Waits until that main thread no longer sleeps there: it has taken the
// request and is stopping.
bool waitUntilDoneAwaitingSignal(pid_t pid, std::chrono::milliseconds timeout = seconds(5));

// Makes this process the reaper of its orphaned descendants, once.
void becomeChildSubreaper();

} // namespace PellworthTest
