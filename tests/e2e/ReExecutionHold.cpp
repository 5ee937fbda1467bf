#include "ReExecutionHold.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

namespace PellworthTest
{

namespace
{

using Clock = std::chrono::steady_clock;

// Marks a system-call stop (PTRACE_O_TRACESYSGOOD).
constexpr int kSyscallStop = SIGTRAP | 0x80;

std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> threads;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        threads.push_back(static_cast<pid_t>(std::stol(task.path().filename())));
    return threads;
}

bool isCloneEvent(int status)
{
    return WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_CLONE << 8));
}

// The signal a stop was for, to be delivered on resuming; 0 for the tracer's own stops.
int signalOf(int status)
{
    if (!WIFSTOPPED(status) || (status >> 16) != 0 || WSTOPSIG(status) == kSyscallStop ||
        WSTOPSIG(status) == SIGTRAP)
        return 0;
    return WSTOPSIG(status);
}

// The next stop of a traced thread, or false at the deadline.
bool nextStop(pid_t thread, int& status, Clock::time_point deadline)
{
    for (;;)
    {
        const pid_t got = ::waitpid(thread, &status, __WALL | WNOHANG);
        if (got == thread)
            return true;
        if ((got < 0 && errno != EINTR) || Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool isExecCall(pid_t thread)
{
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof(info), &info) <= 0)
        return false;
    return info.op == PTRACE_SYSCALL_INFO_ENTRY &&
           (info.entry.nr == SYS_execve || info.entry.nr == SYS_execveat);
}

} // namespace

ReExecutionHold::ReExecutionHold(pid_t pid)
{
    // Until no thread is left out, should one start meanwhile.
    for (bool added = true; added;)
    {
        added = false;
        for (const pid_t thread : threadsOf(pid))
        {
            if (std::find(mTraced.begin(), mTraced.end(), thread) != mTraced.end())
                continue;
            if (::ptrace(PTRACE_SEIZE, thread, nullptr, PTRACE_O_TRACECLONE) != 0)
                throw std::runtime_error("ptrace seize: " + std::string(std::strerror(errno)));
            mTraced.push_back(thread);
            added = true;
        }
    }
}

ReExecutionHold::~ReExecutionHold()
{
    for (const pid_t thread : mTraced)
        letGo(thread);
    release();
}

void ReExecutionHold::letGo(pid_t thread)
{
    // Detaching needs a stopped tracee.
    if (::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0)
        return;
    int status = 0;
    if (nextStop(thread, status, Clock::now() + std::chrono::seconds(5)))
        (void)::ptrace(PTRACE_DETACH, thread, nullptr, signalOf(status));
}

pid_t ReExecutionHold::waitForNewThread(Clock::time_point deadline)
{
    while (Clock::now() < deadline)
    {
        for (auto it = mTraced.begin(); it != mTraced.end(); ++it)
        {
            int status = 0;
            if (::waitpid(*it, &status, __WALL | WNOHANG) != *it)
                continue;
            if (!isCloneEvent(status))
            {
                (void)::ptrace(PTRACE_CONT, *it, nullptr, signalOf(status));
                continue;
            }
            unsigned long started = 0;
            (void)::ptrace(PTRACE_GETEVENTMSG, *it, nullptr, &started);
            (void)::ptrace(PTRACE_DETACH, *it, nullptr, nullptr);
            mTraced.erase(it);
            return static_cast<pid_t>(started);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// The new thread starts traced, in a stop of its own; from there it runs one
// system call at a time until its exec call, where it stays.
bool ReExecutionHold::followToExecCall(pid_t thread, Clock::time_point deadline)
{
    int status = 0;
    if (!nextStop(thread, status, deadline))
        return false;
    (void)::ptrace(PTRACE_SETOPTIONS, thread, nullptr, PTRACE_O_TRACESYSGOOD);
    for (;;)
    {
        if (::ptrace(PTRACE_SYSCALL, thread, nullptr, signalOf(status)) != 0 ||
            !nextStop(thread, status, deadline) || !WIFSTOPPED(status))
            return false;
        if (WSTOPSIG(status) == kSyscallStop && isExecCall(thread))
            return true;
    }
}

bool ReExecutionHold::waitForExecCall(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    const pid_t started = waitForNewThread(deadline);
    // The others first: the starting thread may wait for the new one to run.
    for (const pid_t thread : mTraced)
        letGo(thread);
    mTraced.clear();
    if (started < 0)
        return false;
    mHeld = started;
    return followToExecCall(mHeld, deadline);
}

void ReExecutionHold::release()
{
    if (mHeld >= 0)
        (void)::ptrace(PTRACE_DETACH, mHeld, nullptr, nullptr);
    mHeld = -1;
}

} // namespace PellworthTest
