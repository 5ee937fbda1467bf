#include "WorkerHarness.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace
{

using namespace WorkerTest;
using Clock = std::chrono::steady_clock;

// One call of the radio platform's initialisation: when it returned, and what.
struct InitAttempt
{
    Clock::time_point at;
    int result;
};

std::mutex gAttemptsLock;
std::vector<InitAttempt> gAttempts;

std::vector<InitAttempt> attempts()
{
    std::lock_guard<std::mutex> lock(gAttemptsLock);
    return gAttempts;
}

} // namespace

// The worker's calls reach the platform through here: the binary is linked
// with --wrap=posixPlatformInit.
extern "C" int __real_posixPlatformInit(void);
extern "C" int __wrap_posixPlatformInit(void)
{
    const int result = __real_posixPlatformInit();
    std::lock_guard<std::mutex> lock(gAttemptsLock);
    gAttempts.push_back({Clock::now(), result});
    return result;
}

namespace
{

// Takes the radio's port on loopback, so the radio cannot open.
int takeRadioPort()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(5683);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return -1;
    return fd;
}

TEST(WorkerRadioWait, RetriesEverySecondSilentlyAndTakesTheStopOnlyOnceTheStartSequenceIsComplete)
{
    const int blocker = takeRadioPort();
    ASSERT_GE(blocker, 0);
    TestApplication application;
    OutputCapture capture;
    WorkerRun<> run;
    run.start();
    ASSERT_TRUE(capture.waitForOut(" initialising..."));
    run.enqueueStop();

    // A few refused attempts.
    ASSERT_TRUE(waitUntil([] { return attempts().size() >= 4; }, 20s));
    EXPECT_TRUE(run.running());
    EXPECT_EQ(splitLines(capture.out()).size(), 1u) << "output while the radio was not ready";

    ::close(blocker);
    ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));
    ASSERT_TRUE(run.join());

    std::vector<std::string> stages;
    for (const std::string& line : splitLines(capture.out()))
        stages.push_back(textAfterTimestamp(line).value_or("<no timestamp> " + line));
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_NE(stages[0].find(" initialising..."), std::string::npos);
    EXPECT_EQ(stages[1], " Initialisation complete.");
    EXPECT_EQ(stages[2], " Worker thread terminates.");

    // Refused until the port was freed, then up, one second apart; the upper
    // bound only keeps a far longer pause from passing.
    const std::vector<InitAttempt> made = attempts();
    ASSERT_GE(made.size(), 5u);
    EXPECT_GE(made.back().result, 0);
    for (size_t i = 0; i + 1 < made.size(); ++i)
    {
        SCOPED_TRACE("attempt " + std::to_string(i + 1));
        EXPECT_LT(made[i].result, 0);
        const long pauseMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(made[i + 1].at - made[i].at)
                .count());
        EXPECT_GE(pauseMs, 990);
        EXPECT_LE(pauseMs, 3000);
    }
}

} // namespace
