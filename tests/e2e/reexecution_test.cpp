// The radio platform's re-execution after a fatal radio error: the new image
// is the same program under its own name, with the same arguments and
// configuration, and carries nothing of the old image but the standard
// descriptors.
#include "E2eExpectations.h"
#include "ReExecutionHold.h"
#include "StalledGateway.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/ProcessDescriptors.h"
#include "support/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PellworthTest
{
namespace
{

const char* const kFaultAfterOneFrame = "PELLWORTH_RADIO_FAULT_AFTER=1";
const std::string kLogDirectory = "/opt/pellworth";
const std::string kLogFile = "/opt/pellworth/pellworth.log";

std::string procFile(pid_t pid, const std::string& name)
{
    return readFile("/proc/" + std::to_string(pid) + "/" + name);
}

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// The program file that the process runs, however its path has changed.
FileIdentity programOf(pid_t pid)
{
    struct stat status
    {
    };
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &status) != 0)
        return {};
    return {status.st_dev, status.st_ino};
}

// Started in the given directory (empty: ours) by the given argument vector.
std::unique_ptr<ChildProcess> startService(const std::vector<std::string>& arguments,
                                           const std::string& directory = "")
{
    ChildProcess::Options options;
    options.arguments = arguments;
    options.environment = {kFaultAfterOneFrame};
    options.beforeExec = [directory]
    {
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
    };
    return std::make_unique<ChildProcess>(options);
}

// Waits for the second start in one output: the new image's.
bool waitForNewImage(ChildProcess& service, size_t firstStarted)
{
    const size_t banner = service.waitForOutput(kBanner + "\n", seconds(20), firstStarted);
    return banner != std::string::npos &&
           service.waitForOutput(" Initialisation complete.\n", seconds(20), banner) !=
               std::string::npos;
}

void stop(ChildProcess& service)
{
    waitUntilAwaitingSignal(service.pid());
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitForExit(seconds(40)), 0) << service.output() << service.errors();
}

bool waitForFileText(const std::string& path, const std::string& text, size_t from = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (readFile(path).find(text, from) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

pid_t waitForNewPidInFile(const std::string& path, pid_t old)
{
    const auto deadline = std::chrono::steady_clock::now() + seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n' && std::stol(text) != old)
            return static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// The log is appended to: the new daemon's banner follows the first one, and
// its start is complete once its own " Initialisation complete." follows that.
bool waitForSecondDaemonStart()
{
    const size_t firstBanner = readFile(kLogFile).find(kBanner);
    if (firstBanner == std::string::npos)
        return false;
    const size_t afterFirstBanner = firstBanner + kBanner.size();
    if (!waitForFileText(kLogFile, kBanner, afterFirstBanner))
        return false;
    const size_t secondStart = readFile(kLogFile).find(kBanner, afterFirstBanner);
    return waitForFileText(kLogFile, " Initialisation complete.\n", secondStart);
}

// The fault comes while a reading's connect to the gateway blocks: the
// re-execution is held at its exec call until then.
TEST(ReExecution, AGatewayConnectionOpenAtTheFaultDoesNotReachTheNewImage)
{
    StalledGateway gateway;
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    auto service = startService({directory.program(), "51"});
    const size_t started = service->waitForOutput(" Initialisation complete.\n");
    ASSERT_NE(started, std::string::npos) << service->output() << service->errors();
    const std::vector<Descriptor> idle = descriptorsAboveStandard(service->pid());

    ReExecutionHold reExecution(service->pid());
    // The one frame the radio delivers before its fault.
    sendDiscoveryDatagram();
    ASSERT_TRUE(reExecution.waitForExecCall()) << service->output() << service->errors();
    sendReadingDatagram();
    ASSERT_TRUE(waitForBlockedConnect(service->pid())) << service->output();

    size_t gatewayConnections = 0;
    for (const Descriptor& descriptor : descriptorsAboveStandard(service->pid()))
    {
        gatewayConnections += isUnixSocket(service->pid(), descriptor) ? 1 : 0;
        EXPECT_TRUE(descriptor.closeOnExec) << descriptor.number << " " << descriptor.target;
    }
    EXPECT_EQ(gatewayConnections, 1u);

    reExecution.release();
    ASSERT_TRUE(waitForNewImage(*service, started)) << service->output() << service->errors();
    const std::vector<Descriptor> renewed = descriptorsAboveStandard(service->pid());
    for (const Descriptor& descriptor : renewed)
        EXPECT_FALSE(isUnixSocket(service->pid(), descriptor))
            << descriptor.number << " " << descriptor.target;
    // Only what a start of its own opens.
    EXPECT_EQ(descriptorKinds(renewed), descriptorKinds(idle));
    stop(*service);
}

TEST(ReExecution, RunsTheSameProgramFileUnderItsNameWithTheSameArguments)
{
    // A copy, so that the path can be given to another file meanwhile.
    ProgramDirectory directory(PELLWORTH_PROGRAM, ProgramDirectory::Placement::Copy);
    const std::vector<std::string> arguments = {directory.program(), "52", "extra"};
    auto service = startService(arguments);
    const size_t started = service->waitForOutput(" Initialisation complete.\n");
    ASSERT_NE(started, std::string::npos) << service->output() << service->errors();
    const pid_t pid = service->pid();
    const std::string command = procFile(pid, "cmdline");
    EXPECT_EQ(procFile(pid, "comm"), "pellworth\n");
    const FileIdentity program = programOf(pid);

    // Another file now at the program's path, as after an update.
    directory.write("impostor", "#!/bin/sh\necho impostor >&2\nexit 3\n");
    std::filesystem::permissions(directory.file("impostor"), std::filesystem::perms::owner_all);
    std::filesystem::rename(directory.file("impostor"), directory.program());

    sendDiscoveryDatagram();
    ASSERT_TRUE(waitForNewImage(*service, started)) << service->output() << service->errors();
    ASSERT_TRUE(service->running());
    EXPECT_EQ(procFile(pid, "comm"), "pellworth\n");
    EXPECT_EQ(procFile(pid, "cmdline"), command);
    EXPECT_TRUE(programOf(pid) == program);
    stop(*service);
}

// Started by a relative path, the daemon has changed to "/" by the time of
// the fault; its new image still finds the configuration beside the program.
TEST(ReExecution, DaemonStartedByARelativePathKeepsItsConfiguration)
{
    std::filesystem::remove_all(kLogDirectory);
    std::filesystem::create_directory(kLogDirectory);
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    const std::string pidFile = directory.file("pellworth.pid");
    const std::vector<std::string> arguments = {"./pellworth", "53", "--daemon",
                                                "--pidfile=" + pidFile};
    auto launcher = startService(arguments, directory.path());
    EXPECT_EQ(launcher->waitForExit(), 0) << launcher->errors();
    ASSERT_TRUE(waitForFileText(pidFile, "\n"));
    const pid_t first = static_cast<pid_t>(std::stol(readFile(pidFile)));
    ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n")) << readFile(kLogFile);
    const std::string command = procFile(first, "cmdline");
    EXPECT_EQ(procFile(first, "comm"), "pellworth\n");

    // Who opens the configuration from now on.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, directory.file("pellworth.properties").c_str(), IN_OPEN),
              0);

    // The new image forks a new daemon and leaves, as any launcher does.
    sendDiscoveryDatagram();
    EXPECT_EQ(waitForOrphanExit(first), 0);
    const pid_t second = waitForNewPidInFile(pidFile, first);
    ASSERT_GT(second, 0) << readFile(kLogFile);
    // The new daemon writes its pid file before its banner.
    ASSERT_TRUE(waitForSecondDaemonStart()) << readFile(kLogFile);

    inotify_event event{};
    EXPECT_GT(::read(watch, &event, sizeof(event)), 0) << "configuration not read again\n"
                                                       << readFile(kLogFile);
    ::close(watch);
    EXPECT_EQ(procFile(second, "comm"), "pellworth\n");
    EXPECT_EQ(procFile(second, "cmdline"), command);

    waitUntilAwaitingSignal(second);
    ::kill(second, SIGTERM);
    EXPECT_EQ(waitForOrphanExit(second, seconds(40)), 0);
    EXPECT_FALSE(fileExists(pidFile));
}

struct ClosedStreams
{
    std::vector<int> descriptors;
    const char* name;
};

void PrintTo(const ClosedStreams& closed, std::ostream* out)
{
    *out << closed.name;
}

class DaemonWithClosedStreams : public ::testing::TestWithParam<ClosedStreams>
{
};

// Started as init scripts often start a daemon, with standard streams closed:
// the daemon's start reopens those, and the re-execution must still find the
// program it runs.
TEST_P(DaemonWithClosedStreams, ReExecutesIntoANewDaemon)
{
    std::filesystem::remove_all(kLogDirectory);
    std::filesystem::create_directory(kLogDirectory);
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    const std::string pidFile = directory.file("pellworth.pid");
    ChildProcess::Options options;
    options.arguments = {directory.program(), "54", "--daemon", "--pidfile=" + pidFile};
    options.environment = {kFaultAfterOneFrame};
    const std::vector<int> closed = GetParam().descriptors;
    options.beforeExec = [closed]
    {
        for (const int descriptor : closed)
            ::close(descriptor);
    };
    ChildProcess launcher(options);
    EXPECT_EQ(launcher.waitForExit(), 0);
    ASSERT_TRUE(waitForFileText(pidFile, "\n"));
    const pid_t first = static_cast<pid_t>(std::stol(readFile(pidFile)));
    ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n")) << readFile(kLogFile);

    sendDiscoveryDatagram();
    EXPECT_EQ(waitForOrphanExit(first), 0) << readFile(kLogFile);
    const pid_t second = waitForNewPidInFile(pidFile, first);
    ASSERT_GT(second, 0) << readFile(kLogFile);
    ASSERT_TRUE(waitForSecondDaemonStart()) << readFile(kLogFile);

    waitUntilAwaitingSignal(second);
    ::kill(second, SIGTERM);
    EXPECT_EQ(waitForOrphanExit(second, seconds(40)), 0);
    EXPECT_FALSE(fileExists(pidFile));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DaemonWithClosedStreams,
    ::testing::Values(ClosedStreams{{STDIN_FILENO}, "Input"},
                      ClosedStreams{{STDOUT_FILENO}, "Output"},
                      ClosedStreams{{STDERR_FILENO}, "Error"},
                      ClosedStreams{{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "AllThree"}),
    [](const ::testing::TestParamInfo<ClosedStreams>& info)
    { return std::string(info.param.name); });

} // namespace
} // namespace PellworthTest
