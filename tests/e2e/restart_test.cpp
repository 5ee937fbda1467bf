// Restarts: the radio platform's re-execution after a fatal radio error, and
// a start after the service was killed outright.
#include "CoapNode.h"
#include "E2eExpectations.h"
#include "support/ChildProcess.h"

#include "support/Files.h"
#include "support/GatewayListener.h"
#include "support/ProgramDirectory.h"
#include "support/SensorSocket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace PellworthTest
{
namespace
{

std::string settingsFile(int nodeId)
{
    return "/usr/local/etc/pellworth-node-" + std::to_string(nodeId) + ".settings";
}

class Restart : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(addLoopbackAddresses({kSensorAddress})); }

    // The gateway's mesh-local EID as "ca/di" tells it; empty without a reply.
    std::string discover()
    {
        const std::string file = mDirectory.file("eid");
        std::remove(file.c_str());
        if (!getDiscovery(file, kSensorAddress).received("NON", "2.05"))
            return {};
        const std::string eid = readFile(file);
        EXPECT_TRUE(isMeshLocalEid(eid)) << hexOf(eid);
        return eid;
    }

    void stop(ChildProcess& service)
    {
        waitUntilAwaitingSignal(service.pid());
        service.signal(SIGTERM);
        EXPECT_EQ(service.waitForExit(seconds(40)), 0) << service.output() << service.errors();
    }

    ProgramDirectory mDirectory{PELLWORTH_PROGRAM};
};

TEST_F(Restart, RadioFaultReExecutesTheSameProcessWithItsNetwork)
{
    const int nodeId = 41;
    const std::string pidFile = mDirectory.file("pellworth.pid");
    GatewayListener gateway;
    auto service = mDirectory.start({std::to_string(nodeId), "--pidfile=" + pidFile},
                                    {"PELLWORTH_RADIO_FAULT_AFTER=3"});
    const size_t started = service->waitForOutput(" Initialisation complete.\n");
    ASSERT_NE(started, std::string::npos) << service->output() << service->errors();

    const std::string eidBefore = discover();
    ASSERT_EQ(eidBefore.size(), 16u);
    EXPECT_TRUE(postReading(kFullReading, kSensorAddress).received("ACK", "2.03"));
    ASSERT_EQ(gateway.waitForTexts(1, seconds(10)).size(), 1u);
    // The third frame is the radio's last: the process image starts over,
    // and the new one answers this request's retransmission.
    EXPECT_EQ(discover(), eidBefore);
    const size_t restarted = service->waitForOutput(kBanner + "\n", seconds(20), started);
    ASSERT_NE(restarted, std::string::npos) << service->output() << service->errors();
    ASSERT_NE(service->waitForOutput(" Initialisation complete.\n", seconds(20), restarted),
              std::string::npos)
        << service->output() << service->errors();

    // The same process: still our child, and its pid file names it again.
    EXPECT_TRUE(service->running());
    EXPECT_EQ(std::stol(readFile(pidFile)), static_cast<long>(service->pid()));
    // The same node id, hence the same stored network.
    EXPECT_EQ(discover(), eidBefore);
    EXPECT_TRUE(fileExists(settingsFile(nodeId)));
    EXPECT_FALSE(fileExists(settingsFile(597)));
    EXPECT_FALSE(fileExists(settingsFile(0)));

    // Numbering starts over with the new image.
    EXPECT_TRUE(postReading(kFullReading, kSensorAddress).received("ACK", "2.03"));
    const std::vector<std::string> texts = gateway.waitForTexts(2, seconds(10));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], fullReadingJson(1));
    EXPECT_EQ(texts[1], fullReadingJson(1));

    stop(*service);
    // Exactly one re-execution: two starts in one output.
    const std::string output = service->output();
    EXPECT_EQ(output.find(kBanner, output.find(kBanner, restarted)), std::string::npos) << output;
}

TEST_F(Restart, KilledAfterStoringItsNetworkResumesItOnTheNextStart)
{
    const int nodeId = 42;
    auto first = mDirectory.start({std::to_string(nodeId)});
    ASSERT_NE(first->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << first->output() << first->errors();
    const std::string eid = discover();
    ASSERT_EQ(eid.size(), 16u);
    first->signal(SIGKILL);
    EXPECT_EQ(first->waitForExit(), 128 + SIGKILL);

    auto second = mDirectory.start({std::to_string(nodeId)});
    ASSERT_NE(second->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << second->output() << second->errors();
    EXPECT_EQ(discover(), eid);
    stop(*second);
}

// Killed at some moment of its start, while it may be forming and storing
// its network: the next start comes up, and what it stores then holds.
TEST_F(Restart, KilledDuringItsStartLeavesReadableSettings)
{
    const int delaysMilliseconds[] = {0, 1, 2, 5, 10, 20, 50, 100};
    int nodeId = 100;
    for (const int delay : delaysMilliseconds)
    {
        SCOPED_TRACE("killed " + std::to_string(delay) + " ms after the start line");
        ++nodeId;
        const std::string node = std::to_string(nodeId);
        {
            auto killed = mDirectory.start({node});
            ASSERT_NE(killed->waitForOutput(" initialising...\n"), std::string::npos);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            killed->signal(SIGKILL);
            killed->waitForExit();
        }
        std::string eid;
        {
            auto restarted = mDirectory.start({node});
            ASSERT_NE(restarted->waitForOutput(" Initialisation complete.\n"), std::string::npos)
                << restarted->output() << restarted->errors();
            eid = discover();
            ASSERT_EQ(eid.size(), 16u);
            stop(*restarted);
        }
        EXPECT_TRUE(fileExists(settingsFile(nodeId)));
        auto resumed = mDirectory.start({node});
        ASSERT_NE(resumed->waitForOutput(" Initialisation complete.\n"), std::string::npos)
            << resumed->output() << resumed->errors();
        EXPECT_EQ(discover(), eid);
        stop(*resumed);
    }
}

} // namespace
} // namespace PellworthTest
