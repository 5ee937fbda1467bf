// The service as a daemon: everything it and the platforms below it write
// goes to the log file, which grows across runs; without the log directory
// it runs on without a log.
#include "CoapNode.h"
#include "E2eExpectations.h"
#include "support/ChildProcess.h"
#include "support/LogLines.h"

#include "support/Files.h"
#include "support/GatewayListener.h"
#include "support/ProgramDirectory.h"
#include "support/SensorSocket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace PellworthTest
{
namespace
{

const std::string kLogDirectory = "/opt/pellworth";
const std::string kLogFile = "/opt/pellworth/pellworth.log";

bool waitForFileText(const std::string& path, const std::string& text,
                     std::chrono::milliseconds timeout = seconds(20), size_t from = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (readFile(path).find(text, from) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class DaemonRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(addLoopbackAddresses({kSensorAddress})); }

    void SetUp() override { std::filesystem::remove_all(kLogDirectory); }

    // A daemon that a failed case left running would outlive the test. Only
    // our own children still running are killed, never a reused pid.
    void TearDown() override
    {
        for (const pid_t pid : mDaemons)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == 0)
                (void)waitForOrphanExit(pid, std::chrono::milliseconds(0));
        }
    }

    // Starts the daemon; its pid once the launcher has gone and the daemon
    // has written its pid file, else -1.
    pid_t startDaemon(const std::vector<std::string>& moreArguments = {})
    {
        std::vector<std::string> arguments = {"--daemon", "--pidfile=" + pidFile()};
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        auto launcher = mDirectory.start(arguments);
        EXPECT_EQ(launcher->waitForExit(), 0);
        launcher->waitForEndOfOutput();
        // Nothing reaches the terminal that started it.
        EXPECT_EQ(launcher->output(), "");
        EXPECT_EQ(launcher->errors(), "");
        if (!waitForFileText(pidFile(), "\n"))
            return -1;
        return daemonFromPidFile();
    }

    pid_t daemonFromPidFile()
    {
        const pid_t pid = static_cast<pid_t>(std::stol(readFile(pidFile())));
        mDaemons.push_back(pid);
        return pid;
    }

    // A reading and a discovery are served as in a terminal.
    void expectServed(GatewayListener& gateway)
    {
        const CoapExchange reading = postReading(kFullReading, kSensorAddress);
        EXPECT_TRUE(reading.received("ACK", "2.03")) << reading.log;
        const std::vector<std::string> texts = gateway.waitForTexts(1, seconds(10));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], fullReadingJson(1));

        const CoapExchange discovery = getDiscovery(mDirectory.file("eid"), kSensorAddress);
        EXPECT_TRUE(discovery.received("NON", "2.05")) << discovery.log;
        const std::string eid = readFile(mDirectory.file("eid"));
        EXPECT_TRUE(isMeshLocalEid(eid)) << hexOf(eid);
    }

    void stop(pid_t pid)
    {
        waitUntilAwaitingSignal(pid);
        ::kill(pid, SIGTERM);
        EXPECT_EQ(waitForOrphanExit(pid, seconds(40)), 0);
        // The framework removes its pid file at a normal end.
        EXPECT_FALSE(fileExists(pidFile()));
    }

    std::string pidFile() const { return mDirectory.file("pellworth.pid"); }

    ProgramDirectory mDirectory{PELLWORTH_PROGRAM};
    std::vector<pid_t> mDaemons;
};

TEST_F(DaemonRun, LogsEverythingToItsFileAndAppendsOnTheNextRun)
{
    std::filesystem::create_directory(kLogDirectory);
    std::string previousRun;
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        GatewayListener gateway;
        const pid_t pid = startDaemon();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n")) << readFile(kLogFile);
        expectServed(gateway);
        stop(pid);

        struct stat status
        {
        };
        ASSERT_EQ(::stat(kLogFile.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);

        const std::string log = readFile(kLogFile);
        ASSERT_EQ(log.compare(0, previousRun.size(), previousRun), 0) << "old content changed";
        const std::vector<std::string> lines = splitLines(log.substr(previousRun.size()));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), kBanner);

        bool workerStopped = false;
        bool platformLine = false;
        for (const std::string& line : lines)
        {
            workerStopped =
                workerStopped || textAfterTimestamp(line) == " Worker thread terminates.";
            // The radio platform writes its lines to standard error.
            platformLine = platformLine || line.rfind("host-radio: ", 0) == 0;
            EXPECT_EQ(line.find("Server received"), std::string::npos) << line;
            EXPECT_EQ(line.find("Pellworth shuts down."), std::string::npos) << line;
            EXPECT_EQ(line.find("Thread is frozen!"), std::string::npos) << line;
        }
        EXPECT_TRUE(workerStopped) << log;
        EXPECT_TRUE(platformLine) << log;
        previousRun = log;
    }
}

// The framework gives the daemon the umask 027, which would hide wider bits
// asked for at the log's creation; with 000 they would show.
TEST_F(DaemonRun, CreatesItsLogForTheOwnerOnlyWhateverTheUmask)
{
    std::filesystem::create_directory(kLogDirectory);
    GatewayListener gateway;
    const pid_t pid = startDaemon({"--umask=000"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n")) << readFile(kLogFile);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(kLogFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    stop(pid);
}

// After uninitialize the standard streams reach what they reached before
// initialize (pipes of ours here), and the log takes nothing more.
TEST_F(DaemonRun, UninitializeGivesTheStandardStreamsBack)
{
    std::filesystem::create_directory(kLogDirectory);
    ChildProcess::Options options;
    options.arguments = {STREAM_RESTORE_PROBE};
    ChildProcess probe(options);
    EXPECT_EQ(probe.waitForExit(), 0);
    ASSERT_TRUE(probe.waitForEndOfOutput());

    EXPECT_EQ(probe.output(), "after the run\nstandard input: /dev/null\n"
                              "descriptors left open: 0\n");
    EXPECT_EQ(probe.errors(), "after the run\n");
    EXPECT_EQ(readFile(kLogFile), "during the run\nduring the run\n");
}

TEST_F(DaemonRun, RunsWithoutALogWhenItsDirectoryIsMissing)
{
    GatewayListener gateway;
    const pid_t pid = startDaemon();
    ASSERT_GT(pid, 0);
    // No log to watch for the start: the node's requests are retried until the
    // service answers.
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt)
        answered = getDiscovery(mDirectory.file("eid"), kSensorAddress).received("NON", "2.05");
    ASSERT_TRUE(answered);
    expectServed(gateway);
    stop(pid);
    EXPECT_FALSE(fileExists(kLogDirectory));
}

size_t openDescriptors(pid_t pid)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// After a radio fault the daemon re-executes itself, becomes a daemon again
// and goes on logging to the same file, with no descriptors of the old image.
TEST_F(DaemonRun, RadioFaultRestartLogsOnWithoutCarryingDescriptors)
{
    std::filesystem::create_directory(kLogDirectory);
    GatewayListener gateway;
    auto launcher =
        mDirectory.start({"--daemon", "--pidfile=" + pidFile()}, {"PELLWORTH_RADIO_FAULT_AFTER=1"});
    EXPECT_EQ(launcher->waitForExit(), 0);
    ASSERT_TRUE(waitForFileText(pidFile(), "\n"));
    const pid_t first = daemonFromPidFile();
    ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n")) << readFile(kLogFile);
    const size_t descriptors = openDescriptors(first);

    // The first frame is the radio's last. The new image forks a new daemon
    // and leaves, as any launcher does.
    (void)getDiscovery(mDirectory.file("eid"), kSensorAddress);
    EXPECT_EQ(waitForOrphanExit(first), 0);
    pid_t second = first;
    for (int attempt = 0; attempt < 500 && second == first; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string text = readFile(pidFile());
        if (!text.empty() && text.back() == '\n')
            second = daemonFromPidFile();
    }
    ASSERT_NE(second, first);

    const std::string log = readFile(kLogFile);
    const size_t secondStart = log.find(kBanner, log.find(kBanner) + 1);
    ASSERT_NE(secondStart, std::string::npos) << log;
    ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n", seconds(20), secondStart))
        << readFile(kLogFile);
    EXPECT_EQ(openDescriptors(second), descriptors);

    expectServed(gateway);
    stop(second);
}

} // namespace
} // namespace PellworthTest
