/*
 * Starts and watches the program under test. ProgramDirectory copies the binary named by
 * PELLWORTH_PROGRAM into a fresh directory under /tmp and writes a properties file beside it.
 * ServiceProcess forks and execs that copy with its standard output and error on pipes. Two reader
 * threads append what arrives to mOutput and mErrors under mMutex and notify mChanged, which
 * waitForOutput waits on; every other accessor takes the same lock. The process is reaped by
 * waitForExit, running or the destructor, and mReaped keeps the later ones from waiting on or
 * signalling a pid already reaped.
 */
#include "ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef PELLWORTH_PROGRAM
#error "PELLWORTH_PROGRAM must name the program under test"
#endif

namespace PellworthLoad
{

namespace
{

// A fixed test key: the suite's networks live only inside its namespaces.
const char* const kConfiguration =
    "pellworth.network.masterKey = 00112233445566778899aabbccddeeff\n";

// Failure is checked only after the copy, from the state of both streams.
void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    if (!in || !out)
        throw std::runtime_error("cannot copy " + from + " to " + to);
}

// Counts matches that do not overlap: "aa" in "aaaa" counts 2.
size_t occurrencesOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace

// mkdtemp writes the created directory's name into pattern in place. The copy is made executable
// with chmod because the stream copy sets no mode.
ProgramDirectory::ProgramDirectory()
{
    char pattern[] = "/tmp/pellworth-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    mDirectory = pattern;
    mProgram = mDirectory + "/pellworth";
    copyFile(PELLWORTH_PROGRAM, mProgram);
    ::chmod(mProgram.c_str(), 0755);
    std::ofstream(mDirectory + "/pellworth.properties") << kConfiguration;
}

// Removes only the two files it wrote; rmdir succeeds only if nothing else was left in the
// directory.
ProgramDirectory::~ProgramDirectory()
{
    ::unlink(mProgram.c_str());
    ::unlink((mDirectory + "/pellworth.properties").c_str());
    ::rmdir(mDirectory.c_str());
}

// argv is built before the fork, so the child only has to redirect, set the environment and exec.
// The char pointers point into argvTexts, which lives until execv.
ServiceProcess::ServiceProcess(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::pair<std::string, std::string>>& environment)
{
    int outputPipe[2];
    int errorPipe[2];
    // O_CLOEXEC closes the original pipe ends in the program at exec, while the dup2 copies on
    // descriptors 1 and 2 stay open.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> argvTexts{program};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    mPid = ::fork();
    if (mPid < 0)
        throw std::runtime_error("fork failed");
    // If execv returns, _exit(127) ends the child without running the test process's destructors
    // or exit handlers.
    if (mPid == 0)
    {
        ::dup2(outputPipe[1], STDOUT_FILENO);
        ::dup2(errorPipe[1], STDERR_FILENO);
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // The service must meet SIGPIPE at its default action, as on the device.
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // The parent has already closed the write ends, so each reader sees end of stream once the
    // child, and anything that inherited the pipes, has gone. The lambdas capture this, and the
    // class cannot be copied.
    mOutputReader = std::thread([this, fd = outputPipe[0]] { collect(fd, mOutput); });
    mErrorReader = std::thread([this, fd = errorPipe[0]] { collect(fd, mErrors); });
}

// An unreaped process is killed and given up to 10 s to be reaped before the readers are joined.
ServiceProcess::~ServiceProcess()
{
    if (!mReaped)
    {
        ::kill(mPid, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }
    // The readers end at end of stream, once the process (and any child that
    // inherited the pipes) is gone.
    mOutputReader.join();
    mErrorReader.join();
}

// Interrupted reads are retried; end of stream or any other error ends the loop and closes fd.
void ServiceProcess::collect(int fd, std::string& into)
{
    char buffer[8192];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        std::lock_guard<std::mutex> lock(mMutex);
        into.append(buffer, static_cast<size_t>(got));
        mChanged.notify_all();
    }
    ::close(fd);
}

// The predicate is checked before waiting and after every notify, so text already present returns
// true at once. The result is false on timeout. Each check counts over the whole output.
bool ServiceProcess::waitForOutput(const std::string& text, size_t occurrences,
                                   std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout,
                             [&] { return occurrencesOf(mOutput, text) >= occurrences; });
}

size_t ServiceProcess::countInOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return occurrencesOf(mOutput, text);
}

std::string ServiceProcess::output()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mOutput;
}

std::string ServiceProcess::errors()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
}

void ServiceProcess::signal(int number)
{
    if (!mReaped)
        ::kill(mPid, number);
}

// Polls every 10 ms and runs at least once even with a zero timeout. It returns the raw wait
// status, so a normal exit with code 0 gives 0.
int ServiceProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (mReaped)
        return mStatus;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do
    {
        const pid_t got = ::waitpid(mPid, &mStatus, WNOHANG);
        if (got == mPid)
        {
            mReaped = true;
            return mStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

// waitpid returns 0 while the child runs; any other result, an error included, marks it reaped.
bool ServiceProcess::running()
{
    if (mReaped)
        return false;
    if (::waitpid(mPid, &mStatus, WNOHANG) == 0)
        return true;
    mReaped = true;
    return false;
}

// A line matches only as "name:" at its start, so "VmRSS" does not match "VmRSSx:". strtol skips
// the spaces and stops before " kB". The result is -1 when the file cannot be read or has no such
// field.
long ServiceProcess::statusField(const char* name) const
{
    std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(status, line))
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

long ServiceProcess::residentKilobytes() const
{
    return statusField("VmRSS");
}

long ServiceProcess::peakResidentKilobytes() const
{
    return statusField("VmHWM");
}

} // namespace PellworthLoad
