// A fatal radio error re-executes the process: same pid, same arguments,
// auto-start stored, exactly once; a re-execution that fails ends it with 1.
#include "UdpPeer.h"
#include "support/ChildProcess.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using PellworthTest::ChildProcess;

// Each test gets a state directory of its own, so the auto-start value stored at re-execution
// cannot reach another test.
class RadioFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, and the array holds the final path.
        char pattern[] = "/tmp/radio-fault-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        mDirectory = pattern;
    }

    void TearDown() override
    {
        // The path is quoted for the shell because the whole directory goes through std::system.
        std::string command = "rm -rf '" + mDirectory + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }

    // The probe's standard output and error in one, as the lines come.
    ChildProcess::Options probeOptions(const std::vector<std::string>& aArguments) const
    {
        ChildProcess::Options options;
        options.arguments = aArguments;
        // With PELLWORTH_RADIO_FAULT_AFTER=1, the tests below expect one frame to be delivered and
        // then a "radio failed" line. The state directory is where auto-start is stored.
        options.environment = {"PELLWORTH_RADIO_FAULT_AFTER=1",
                               "PELLWORTH_STATE_DIR=" + mDirectory};
        options.errorsToOutput = true;
        return options;
    }

    std::string mDirectory;
};

// Among the lines read so far, those that hold aText.
size_t countLinesContaining(ChildProcess& aProbe, size_t aRead, const std::string& aText)
{
    // Only the output up to aRead is counted, so lines that arrive later cannot change the result.
    const std::vector<std::string> lines =
        PellworthTest::splitLines(aProbe.output().substr(0, aRead));
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const auto& aLine)
                                             { return aLine.find(aText) != std::string::npos; }));
}

TEST_F(RadioFaultTest, ReExecutesOnceWithTheSamePidAndArguments)
{
    ChildProcess probe(probeOptions({RADIO_PROBE, "fault", "alpha", "--beta=2"}));
    const std::string args = std::string(" args ") + RADIO_PROBE + " fault alpha --beta=2";
    size_t read = 0;
    // read moves past each line found, so every wait looks only at what follows the last match.
    std::optional<std::string> line = probe.waitForLineStartingWith("start ", read);
    ASSERT_TRUE(line);
    // The first start finds no stored auto-start, so the line ends in "none".
    EXPECT_EQ("start 1 pid " + std::to_string(probe.pid()) + args + " autostart none", line);

    UdpPeer node;
    // "one" is three bytes, which the probe reports as "delivered 3". The fault follows that
    // delivery.
    node.sendTo("::1", bytesOf("one"));
    line = probe.waitForLineStartingWith("start ", read);
    ASSERT_TRUE(line);
    // The same pid shows the process was re-executed in place, not forked. The count of 2 comes
    // from PROBE_START_COUNT carried through exec. Auto-start was stored as 1 before exec.
    EXPECT_EQ("start 2 pid " + std::to_string(probe.pid()) + args + " autostart 1", line);
    EXPECT_EQ(1u, countLinesContaining(probe, read, "delivered 3"));
    EXPECT_EQ(1u, countLinesContaining(probe, read, "radio failed"));

    // The new process runs without the fault: frames go on being delivered.
    for (const char* frame : {"two!", "three"})
    {
        node.sendTo("::1", bytesOf(frame));
        line = probe.waitForLineStartingWith("delivered ", read);
        ASSERT_TRUE(line);
        // The new process reports each frame's length, e.g. "two!" gives "delivered 4".
        EXPECT_EQ("delivered " + std::to_string(std::string(frame).size()), line);
    }
    EXPECT_EQ(2u, countLinesContaining(probe, read, "start "));
    EXPECT_EQ(1u, countLinesContaining(probe, read, "radio failed"));

    // Ends on SIGTERM, which the status must show as the terminating signal.
    probe.signal(SIGTERM);
    probe.waitForExit();
    int status = probe.waitStatus();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(RadioFaultTest, AFailedReExecutionEndsTheProcessWithStatus1)
{
    // The probe grows its environment past what execve accepts.
    ChildProcess probe(probeOptions({RADIO_PROBE, "ballast"}));
    size_t read = 0;
    // Ballast mode has already grown the environment by 256 KiB before this line appears.
    ASSERT_TRUE(probe.waitForLineStartingWith("start ", read));

    UdpPeer node;
    node.sendTo("::1", bytesOf("one"));
    // The frame triggers the fault. The re-execution then fails, and the probe prints this line
    // before exiting.
    ASSERT_TRUE(probe.waitForLineStartingWith("host-radio: cannot re-execute", read))
        << probe.output();
    probe.waitForExit();
    int status = probe.waitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    // A single start line: the failed re-execution never ran the probe again.
    EXPECT_EQ(1u, countLinesContaining(probe, read, "start "));
}

} // namespace
