/*
 * Runs a program as a child process whose standard output and error share one pipe, then reads
 * that output line by line with time-outs and reaps or kills the child. The constructor builds
 * argv and envp, forks and execs. readLine buffers partial output in mPending, and
 * nextLineStartingWith records every line it reads in mSeen. wait reaps the child and sets mPid to
 * -1, so neither kill nor the destructor signals it again.
 */
#include "ProbeProcess.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ProbeProcess::ProbeProcess(const std::vector<std::string>& aArguments,
                           const std::vector<std::string>& aEnvironment)
{
    // The child gets the test's own environment followed by the aEnvironment entries.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; entry++)
        environment.emplace_back(*entry);
    environment.insert(environment.end(), aEnvironment.begin(), aEnvironment.end());
    std::vector<char*> envp;
    // envp and argv point into the environment and arguments strings, which stay alive until the
    // constructor returns; the child gets its copy at fork.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = aArguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    // On failure the object keeps mPid and mOutput at -1. O_CLOEXEC doesn't carry over to the dup2
    // copies, so the child's stdout and stderr survive execve while the original pipe descriptors
    // close.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    mPid = fork();
    if (mPid == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        // execve does no PATH search, so argv[0] must be a path; 127 is the exit status when exec
        // fails.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once every copy held by the child side
    // has closed.
    close(pipeEnds[1]);
    mOutput = pipeEnds[0];
}

ProbeProcess::~ProbeProcess()
{
    if (mPid > 0)
    {
        ::kill(mPid, SIGKILL);
        // Reaping after SIGKILL leaves no zombie.
        waitpid(mPid, nullptr, 0);
    }
    if (mOutput >= 0)
        close(mOutput);
}

bool ProbeProcess::readLine(std::string& aLine, int aTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;)
    {
        size_t newline = mPending.find('\n');
        if (newline != std::string::npos)
        {
            aLine = mPending.substr(0, newline);
            // A trailing carriage return is stripped, so CRLF output compares the same as LF
            // output.
            if (!aLine.empty() && aLine.back() == '\r')
                aLine.pop_back();
            mPending.erase(0, newline + 1);
            return true;
        }
        // The remaining time is recomputed each pass; for example, a 10000 ms limit with 9500 ms
        // already spent polls for 500 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return false;
        struct pollfd waiting = {mOutput, POLLIN, 0};
        // A poll time-out or error loops back, and the deadline check then ends the wait.
        if (poll(&waiting, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[1024];
        ssize_t got = read(mOutput, chunk, sizeof(chunk));
        // End of output or a read error; any partial line without a newline stays in mPending and
        // is not returned.
        if (got <= 0)
            return false;
        mPending.append(chunk, static_cast<size_t>(got));
    }
}

bool ProbeProcess::nextLineStartingWith(const std::string& aPrefix, std::string& aLine,
                                        int aTimeoutMs)
{
    std::string line;
    // Each readLine call gets the full aTimeoutMs, so the whole search can take longer than that.
    while (readLine(line, aTimeoutMs))
    {
        mSeen.push_back(line);
        // compare with length aPrefix.size() tests for a prefix; an empty prefix matches any line,
        // and the matching line is also kept in mSeen.
        if (line.compare(0, aPrefix.size(), aPrefix) == 0)
        {
            aLine = line;
            return true;
        }
    }
    return false;
}

int ProbeProcess::wait(int aTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        // Polled every 5 ms with WNOHANG. On time-out mPid is kept, so the destructor still kills
        // and reaps the child.
        if (waitpid(mPid, &status, WNOHANG) == mPid)
        {
            mPid = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void ProbeProcess::kill(int aSignal)
{
    // Skipped once the child has been reaped or was never started.
    if (mPid > 0)
        ::kill(mPid, aSignal);
}
