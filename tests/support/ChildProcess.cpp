/*
 * Runs a program as a child with standard input on /dev/null and standard output and error on
 * pipes, while a collector thread appends what arrives to two strings under one mutex and wakes
 * the condition variable after every read, so the waiting methods re-check their condition. Exit
 * is learned by polling waitpid with WNOHANG against a deadline, so no wait blocks without bound.
 * Once the child is reaped its status is kept and no more signals go to its pid. The destructor
 * kills an unreaped child, wakes the collector through a stop pipe and joins it before closing the
 * descriptors the thread polls.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PellworthTest
{
namespace
{

using Clock = std::chrono::steady_clock;

// A normal exit gives its exit code, and death by a signal gives 128 plus the signal, so SIGKILL
// (9) gives 137. Any other status gives -1.
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string nameOf(const std::string& assignment)
{
    // With no '=', find returns npos and substr keeps the whole string as the name.
    return assignment.substr(0, assignment.find('='));
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions)
{
    std::vector<std::string> merged;
    // An inherited entry is dropped when an addition sets the same name, so additions {"LANG=C"}
    // replace an inherited LANG while every other variable stays.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string assignment(*entry);
        bool overridden = false;
        for (const std::string& addition : additions)
            overridden = overridden || nameOf(addition) == nameOf(assignment);
        if (!overridden)
            merged.push_back(assignment);
    }
    // Additions are appended in the given order; two additions with one name are both kept.
    merged.insert(merged.end(), additions.begin(), additions.end());
    return merged;
}

// The pointers point into the strings' own buffers, so texts must outlive them and must not
// change. The trailing null ends the array as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Polls waitpid without blocking, so every wait is bounded.
bool reapWithin(pid_t pid, std::chrono::milliseconds timeout, int& status)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        // EINTR is retried; any other error, such as ECHILD for a pid that is not our child, gives
        // false at once.
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

ChildProcess::ChildProcess(const Options& options)
{
    // Done before fork so that descendants the program orphans are re-parented to this process and
    // can be reaped by the orphan waits below.
    becomeChildSubreaper();

    // argv and envp are built before fork, so the child does no allocation between fork and
    // execve.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    int outputPipe[2];
    int errorPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program; the dup2 copies onto 0 to 2 do not
    // carry the flag.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0 ||
        ::pipe2(mStopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

    mPid = ::fork();
    if (mPid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (mPid == 0)
    {
        // A forked child inherits the parent thread's signal mask and execve keeps it, so the mask
        // is emptied for the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A program that reads standard input sees end of file at once.
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(outputPipe[1], STDOUT_FILENO);
        ::dup2(options.errorsToOutput ? outputPipe[1] : errorPipe[1], STDERR_FILENO);
        // Runs with the standard three already in place and before the other descriptors are
        // closed.
        if (options.beforeExec)
            options.beforeExec();
        // The program gets the standard three only: not /dev/null's own
        // descriptor, nor any that the test inherited from its runner.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // The parent's write ends were closed just above, so the read ends reach end of file once the
    // child and its descendants close theirs.
    mOutputFd = outputPipe[0];
    mErrorFd = errorPipe[0];
    // With errorsToOutput the child never got the error pipe, so that side counts as ended at once
    // and only output is watched.
    if (options.errorsToOutput)
    {
        ::close(mErrorFd);
        mErrorFd = -1;
        mErrorsClosed = true;
    }
    // Started last, once every field the thread reads is set.
    mCollector = std::thread([this] { collect(); });
}

ChildProcess::~ChildProcess()
{
    // A child still running is killed and waited for up to 10 s.
    if (!mReaped)
    {
        ::kill(mPid, SIGKILL);
        int status = 0;
        (void)reapWithin(mPid, seconds(10), status);
    }
    // The stop byte wakes the collector even while a descendant still holds the pipes open; it is
    // joined before the descriptors it polls are closed.
    const char stop = 's';
    (void)!::write(mStopPipe[1], &stop, 1);
    mCollector.join();
    ::close(mOutputFd);
    if (mErrorFd >= 0)
        ::close(mErrorFd);
    ::close(mStopPipe[0]);
    ::close(mStopPipe[1]);
}

void ChildProcess::collect()
{
    for (;;)
    {
        // Rebuilt each round; a side that has ended gets fd -1, which poll ignores.
        pollfd fds[3] = {{mOutputFd, POLLIN, 0}, {mErrorFd, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mOutputClosed && mErrorsClosed)
                return;
            if (mOutputClosed)
                fds[0].fd = -1;
            if (mErrorsClosed)
                fds[1].fd = -1;
        }
        // No poll time-out is needed because the stop pipe wakes it; a failed poll, such as one
        // interrupted by a signal, is retried.
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents)
            return;
        for (int index = 0; index < 2; ++index)
        {
            if (fds[index].fd < 0 || fds[index].revents == 0)
                continue;
            char buffer[4096];
            // At most 4096 bytes per ready pipe per round. A read of 0 is end of file, and an
            // error other than EINTR also ends that side.
            const ssize_t got = ::read(fds[index].fd, buffer, sizeof(buffer));
            std::lock_guard<std::mutex> lock(mMutex);
            if (got > 0)
                (index == 0 ? mOutput : mErrors).append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                (index == 0 ? mOutputClosed : mErrorsClosed) = true;
            mChanged.notify_all();
        }
    }
}

size_t ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                                   size_t from)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Each wake-up searches again from from. For output "ready\n" and text "ready" from 0, found
    // is 0 and 5 is returned. If output ends without the text, npos is returned.
    size_t found = std::string::npos;
    mChanged.wait_for(lock, timeout,
                      [&]
                      {
                          found = mOutput.find(text, from);
                          return found != std::string::npos || mOutputClosed;
                      });
    return found == std::string::npos ? found : found + text.size();
}

std::optional<std::string> ChildProcess::waitForLineStartingWith(const std::string& prefix,
                                                                 size_t& from,
                                                                 std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    std::optional<std::string> line;
    mChanged.wait_for(lock, timeout,
                      [&]
                      {
                          // from moves past every complete line looked at, matching or not, so the
                          // caller's from ends just after the line found. A last line without '\n'
                          // stays unread. For "a 1\nb 2\n" and prefix "b" from 0, from becomes 4
                          // and then 8, and "b 2" is returned.
                          for (size_t end = mOutput.find('\n', from); end != std::string::npos;
                               end = mOutput.find('\n', from))
                          {
                              const size_t start = from;
                              from = end + 1;
                              if (end - start >= prefix.size() &&
                                  mOutput.compare(start, prefix.size(), prefix) == 0)
                              {
                                  line = mOutput.substr(start, end - start);
                                  return true;
                              }
                          }
                          return mOutputClosed;
                      });
    return line;
}

bool ChildProcess::waitForEndOfOutput(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return mOutputClosed && mErrorsClosed; });
}

size_t ChildProcess::countInOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mMutex);
    size_t count = 0;
    // Counts do not overlap: "aa" in "aaa" counts once.
    for (size_t at = mOutput.find(text); at != std::string::npos;
         at = mOutput.find(text, at + text.size()))
        ++count;
    return count;
}

std::string ChildProcess::output()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mOutput;
}

std::string ChildProcess::errors()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
}

void ChildProcess::signal(int number)
{
    // A reaped pid no longer belongs to the child, so no signal is sent.
    if (!mReaped)
        ::kill(mPid, number);
}

void ChildProcess::reaped(int status)
{
    // The raw status is kept for waitStatus, and the decoded one for waitForExit.
    mReaped = true;
    mWaitStatus = status;
    mStatus = decodeStatus(status);
}

int ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (mReaped)
        return mStatus;
    int status = 0;
    // On time-out the child is killed and waited for up to 10 s more. The result is then -1,
    // though waitStatus still gives the raw status.
    if (!reapWithin(mPid, timeout, status))
    {
        ::kill(mPid, SIGKILL);
        (void)reapWithin(mPid, seconds(10), status);
        reaped(status);
        mStatus = -1;
        return mStatus;
    }
    reaped(status);
    return mStatus;
}

bool ChildProcess::running()
{
    if (mReaped)
        return false;
    int status = 0;
    // One non-blocking check; a child that has exited is reaped here.
    if (::waitpid(mPid, &status, WNOHANG) == mPid)
    {
        reaped(status);
        return false;
    }
    return true;
}

ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds timeout)
{
    // The exit is awaited first, then up to 5 s for the pipes to end, since the collector may
    // still be reading what the program wrote before it exited.
    ChildProcess::Options options;
    options.arguments = arguments;
    options.environment = environment;
    ChildProcess program(options);
    ProgramResult result;
    result.status = program.waitForExit(timeout);
    program.waitForEndOfOutput(seconds(5));
    result.out = program.output();
    result.err = program.errors();
    return result;
}

int waitForOrphanExit(pid_t pid, std::chrono::milliseconds timeout)
{
    int status = 0;
    // pid must be our child, here an orphan re-parented to us; otherwise waitpid fails at once and
    // -1 is returned.
    if (!reapWithin(pid, timeout, status))
    {
        // Killed only while it is still a child of ours, never a reused pid.
        if (::waitpid(pid, &status, WNOHANG) == 0)
        {
            ::kill(pid, SIGKILL);
            (void)reapWithin(pid, seconds(10), status);
        }
        return -1;
    }
    return decodeStatus(status);
}

int waitForAnyOrphanExit(pid_t& pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        // Reaps whichever child exited first. On time-out pid holds the last waitpid result, 0 or
        // -1.
        pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0)
            return decodeStatus(status);
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace
{

// Waits until whether the main thread sleeps in a signal wait is as wanted.
bool waitForSignalWait(pid_t pid, bool awaiting, std::chrono::milliseconds timeout)
{
    // wchan names the kernel function the thread group leader sleeps in. An unreadable file gives
    // an empty name, which counts as not waiting.
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        std::ifstream in(wchan);
        std::string where;
        std::getline(in, where);
        if ((where.find("sigtimedwait") != std::string::npos) == awaiting)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

bool waitUntilAwaitingSignal(pid_t pid, std::chrono::milliseconds timeout)
{
    return waitForSignalWait(pid, true, timeout);
}

bool waitUntilDoneAwaitingSignal(pid_t pid, std::chrono::milliseconds timeout)
{
    return waitForSignalWait(pid, false, timeout);
}

void becomeChildSubreaper()
{
    // A function-local static runs prctl only on the first call, even when calls come from several
    // threads; its result is not used.
    static const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)done;
}

} // namespace PellworthTest
