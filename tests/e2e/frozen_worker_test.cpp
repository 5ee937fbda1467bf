// A worker that never gets its radio cannot take the stop notification: the
// stop gives up on it after the bounded wait and the process still ends.
#include "E2eExpectations.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PellworthTest
{
namespace
{

// Holds the radio's UDP port, so the radio platform cannot come up.
class TakenRadioPort
{
public:
    TakenRadioPort()
    {
        mFd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(5683);
        address.sin6_addr = in6addr_loopback;
        mBound =
            mFd >= 0 && ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~TakenRadioPort() { ::close(mFd); }
    bool bound() const { return mBound; }

private:
    int mFd = -1;
    bool mBound = false;
};

double secondsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

TEST(FrozenWorker, StopGivesUpAfterTheWaitAndEndsWithStatusZero)
{
    TakenRadioPort port;
    ASSERT_TRUE(port.bound());
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    auto service = directory.start();
    ASSERT_NE(service->waitForOutput(" initialising...\n"), std::string::npos)
        << service->output() << service->errors();
    waitUntilAwaitingSignal(service->pid());
    const auto signalled = std::chrono::steady_clock::now();
    service->signal(SIGTERM);

    // 30 s of drain wait; the rest is a generous margin against a hang.
    ASSERT_NE(service->waitForOutput(" Thread is frozen!\n", seconds(90)), std::string::npos)
        << service->output();
    // The wait must not give up early.
    EXPECT_GE(secondsSince(signalled), 29.0);
    EXPECT_EQ(service->waitForExit(seconds(90)), 0) << service->output() << service->errors();
    // Nor may the end wait on the worker's thread: joining it would add the
    // pool's own ten seconds.
    EXPECT_LT(secondsSince(signalled), 38.0);
    ASSERT_TRUE(service->waitForEndOfOutput());

    const std::vector<std::string> lines = splitLines(service->output());
    ASSERT_GE(lines.size(), 4u) << service->output();
    EXPECT_EQ(lines.front(), kBanner);
    EXPECT_EQ(textAfterTimestamp(lines[lines.size() - 2]), " Thread is frozen!");
    EXPECT_EQ(textAfterTimestamp(lines.back()), " Pellworth shuts down.");
    for (const std::string& line : lines)
    {
        EXPECT_NE(textAfterTimestamp(line), " Initialisation complete.");
        EXPECT_NE(textAfterTimestamp(line), " Worker thread terminates.");
    }
}

} // namespace
} // namespace PellworthTest
