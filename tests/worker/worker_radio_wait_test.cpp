#include "WorkerHarness.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <thread>

namespace
{

using namespace WorkerTest;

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

TEST(WorkerRadioWait, RetriesSilentlyAndTakesTheStopOnlyOnceTheStartSequenceIsComplete)
{
    const int blocker = takeRadioPort();
    ASSERT_GE(blocker, 0);
    TestApplication application;
    std::chrono::milliseconds upAfter{};
    {
        OutputCapture capture;
        WorkerRun<> run;
        run.start();
        ASSERT_TRUE(capture.waitForOut(" initialising..."));
        run.enqueueStop();

        // Long enough for a few attempts.
        std::this_thread::sleep_for(3500ms);
        EXPECT_TRUE(run.running());
        EXPECT_EQ(lines(capture.out()).size(), 1u) << "output while the radio was not ready";

        ::close(blocker);
        const auto freed = std::chrono::steady_clock::now();
        ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));
        upAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - freed);
        ASSERT_TRUE(run.join());

        std::vector<std::string> stages;
        for (const std::string& line : lines(capture.out()))
            stages.push_back(afterTimestamp(line).value_or("<no timestamp> " + line));
        ASSERT_EQ(stages.size(), 3u);
        EXPECT_NE(stages[0].find(" initialising..."), std::string::npos);
        EXPECT_EQ(stages[1], " Initialisation complete.");
        EXPECT_EQ(stages[2], " Worker thread terminates.");
    }
    std::cerr << "radio up " << upAfter.count() << " ms after its port was freed" << std::endl;
}

} // namespace
