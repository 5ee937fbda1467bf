// A fatal radio error re-executes the process: same pid, same arguments,
// auto-start stored, exactly once; a re-execution that fails ends it with 1.
#include "ProbeProcess.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class RadioFaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/radio-fault-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        mDirectory = pattern;
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + mDirectory + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }

    std::vector<std::string> environment() const
    {
        return {"PELLWORTH_RADIO_FAULT_AFTER=1", "PELLWORTH_STATE_DIR=" + mDirectory};
    }

    std::string mDirectory;
};

size_t countLinesContaining(const std::vector<std::string>& aLines, const std::string& aText)
{
    return static_cast<size_t>(std::count_if(aLines.begin(), aLines.end(),
                                             [&](const auto& aLine)
                                             { return aLine.find(aText) != std::string::npos; }));
}

TEST_F(RadioFaultTest, ReExecutesOnceWithTheSamePidAndArguments)
{
    ProbeProcess probe({RADIO_PROBE, "fault", "alpha", "--beta=2"}, environment());
    const std::string args = std::string(" args ") + RADIO_PROBE + " fault alpha --beta=2";
    std::string line;
    ASSERT_TRUE(probe.nextLineStartingWith("start ", line));
    EXPECT_EQ("start 1 pid " + std::to_string(probe.pid()) + args + " autostart none", line);

    UdpPeer node;
    node.sendTo("::1", bytesOf("one"));
    ASSERT_TRUE(probe.nextLineStartingWith("start ", line));
    EXPECT_EQ("start 2 pid " + std::to_string(probe.pid()) + args + " autostart 1", line);
    EXPECT_EQ(1u, countLinesContaining(probe.seen(), "delivered 3"));
    EXPECT_EQ(1u, countLinesContaining(probe.seen(), "radio failed"));

    // The new process runs without the fault: frames go on being delivered.
    for (const char* frame : {"two!", "three"})
    {
        node.sendTo("::1", bytesOf(frame));
        ASSERT_TRUE(probe.nextLineStartingWith("delivered ", line));
        EXPECT_EQ("delivered " + std::to_string(std::string(frame).size()), line);
    }
    EXPECT_EQ(2u, countLinesContaining(probe.seen(), "start "));
    EXPECT_EQ(1u, countLinesContaining(probe.seen(), "radio failed"));

    probe.kill(SIGTERM);
    int status = probe.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(RadioFaultTest, AFailedReExecutionEndsTheProcessWithStatus1)
{
    // The probe grows its environment past what execve accepts.
    ProbeProcess probe({RADIO_PROBE, "ballast"}, environment());
    std::string line;
    ASSERT_TRUE(probe.nextLineStartingWith("start ", line));

    UdpPeer node;
    node.sendTo("::1", bytesOf("one"));
    ASSERT_TRUE(probe.nextLineStartingWith("host-radio: cannot re-execute", line))
        << ::testing::PrintToString(probe.seen());
    int status = probe.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_EQ(1u, countLinesContaining(probe.seen(), "start "));
}

} // namespace
