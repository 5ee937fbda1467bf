/*
 * Starts a program with fork and execve, with standard input from /dev/null and standard output
 * and error sent into one pipe. A thread started in the constructor reads that pipe and splits it
 * into complete lines. After each chunk it wakes waitForLine. countLines and lastLines read the
 * same line list under the same mutex. stop ends the child with SIGTERM, then SIGKILL, and reaps
 * it once. The destructor calls stop before joining the thread, because the thread only ends when
 * the pipe reaches end of file or a read fails.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// The current process environment, copied below as the base of the child's.
extern char** environ;

namespace PellworthBench
{

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

    // The argument and environment arrays are built before fork. They point into the caller's
    // strings, which stay alive because the constructor is still running when execve uses them.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry)
        env.push_back(*entry);
    // Extra entries come after the inherited ones.
    for (const std::string& entry : extraEnv)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    mPid = ::fork();
    if (mPid < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (mPid == 0)
    {
        // dup2 clears close-on-exec on the copies at 1 and 2, so they survive execve while the
        // original pipe ends close with it. execve takes args[0] as a path with no PATH search,
        // and 127 is the exit status when it fails.
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's write end is closed just above, so drain sees end of file once the child's
    // copies close.
    mOutput = pipeFds[0];
    mThread = std::thread([this] { drain(); });
}

ChildProcess::~ChildProcess()
{
    // The child is stopped first, because the join below waits for the pipe to reach end of file.
    stop(std::chrono::seconds(5));
    mThread.join();
    ::close(mOutput);
}

void ChildProcess::drain()
{
    std::string pending;
    char buffer[4096];
    ssize_t got;
    // EINTR is retried. Any other error, or end of file, ends the thread.
    while ((got = ::read(mOutput, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))
    {
        if (got < 0)
            continue;
        pending.append(buffer, static_cast<size_t>(got));
        // Only complete lines are stored, and the rest waits in pending. Chunks "ab\ncd" then
        // "e\n" store "ab", then "cde". Text after the last newline at end of file is never
        // stored.
        size_t end;
        std::lock_guard<std::mutex> lock(mMutex);
        while ((end = pending.find('\n')) != std::string::npos)
        {
            mLines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        // Waiters are woken after every chunk, even one that completed no line, and they re-check
        // their predicate.
        mChanged.notify_all();
    }
}

bool ChildProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate is checked before the first wait, so a matching line written before the call
    // returns true at once. Text matches as a substring anywhere in a line. The result is false on
    // timeout.
    return mChanged.wait_for(lock, timeout,
                             [&]
                             {
                                 return std::any_of(mLines.begin(), mLines.end(),
                                                    [&](const std::string& line) {
                                                        return line.find(text) != std::string::npos;
                                                    });
                             });
}

size_t ChildProcess::countLines(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<size_t>(std::count_if(mLines.begin(), mLines.end(),
                                             [&](const std::string& line)
                                             { return line.find(text) != std::string::npos; }));
}

std::vector<std::string> ChildProcess::lastLines(size_t count)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A count larger than the number of lines returns them all, and 0 returns none.
    const size_t first = mLines.size() > count ? mLines.size() - count : 0;
    return std::vector<std::string>(mLines.begin() + static_cast<long>(first), mLines.end());
}

int ChildProcess::stop(std::chrono::milliseconds grace)
{
    // Once reaped, the saved status is returned and no signal is sent.
    if (mReaped)
        return mStatus;
    ::kill(mPid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // waitpid with WNOHANG is polled every 20 ms until the grace time ends. A grace of 0 goes
    // straight to SIGKILL.
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (::waitpid(mPid, &mStatus, WNOHANG) == mPid)
        {
            mReaped = true;
            return mStatus;
        }
        ::usleep(20000);
    }
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, &mStatus, 0);
    // The blocking waitpid after SIGKILL leaves the child reaped on every path out.
    mReaped = true;
    return mStatus;
}

} // namespace PellworthBench
