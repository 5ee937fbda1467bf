// The service in a terminal: start lines, one reading and one discovery from
// a sensor node, and the stop on a termination request.
#include "CoapNode.h"
#include "E2eExpectations.h"
#include "ServiceDirectory.h"
#include "support/ServiceProcess.h"

#include "support/GatewayListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace PellworthTest
{
namespace
{

struct StopSignal
{
    int number;
    const char* name;
};

class TerminalRun : public ::testing::TestWithParam<StopSignal>
{
protected:
    static void SetUpTestSuite() { addLoopbackAddress(kSensorAddress); }
};

// Lines of standard output that carry a timestamp, as their texts.
std::vector<std::string> stampedTexts(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const std::string& line : lines)
    {
        const std::string text = textAfterTimestamp(line);
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_P(TerminalRun, ServesAReadingAndADiscoveryThenStopsLast)
{
    ServiceDirectory directory;
    GatewayListener gateway;
    auto service = directory.start();
    ASSERT_NE(service->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << service->output() << service->errors();

    const CoapExchange reading = postReading(kFullReading, kSensorAddress);
    EXPECT_TRUE(reading.received("ACK", "2.03")) << reading.log;
    const std::vector<std::string> texts = gateway.waitForTexts(1, seconds(10));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], fullReadingJson(1));

    const std::string eidFile = directory.file("eid");
    const CoapExchange discovery = getDiscovery(eidFile, kSensorAddress);
    EXPECT_TRUE(discovery.received("NON", "2.05")) << discovery.log;
    EXPECT_EQ(readFile(eidFile).size(), 16u);

    waitUntilAwaitingSignal(service->pid());
    service->signal(GetParam().number);
    EXPECT_EQ(service->waitForExit(seconds(40)), 0) << service->output() << service->errors();
    ASSERT_TRUE(service->waitForEndOfOutput());

    const std::vector<std::string> lines = splitLines(service->output());
    ASSERT_GE(lines.size(), 2u) << service->output();
    EXPECT_EQ(lines.front(), kBanner);

    const std::vector<std::string> stamped = stampedTexts(lines);
    ASSERT_GE(stamped.size(), 4u) << service->output();
    EXPECT_EQ(stamped.front().rfind(" Thread Sensor Server ", 0), 0u) << stamped.front();
    EXPECT_TRUE(stamped.front().size() > 15 &&
                stamped.front().compare(stamped.front().size() - 16, 16, " initialising...") == 0)
        << stamped.front();
    EXPECT_TRUE(hasLine(stamped, " Initialisation complete."));
    EXPECT_FALSE(hasLine(stamped, " Thread is frozen!"));
    EXPECT_EQ(stamped[stamped.size() - 2], " Worker thread terminates.");
    EXPECT_EQ(stamped.back(), " Pellworth shuts down.");
    EXPECT_EQ(textAfterTimestamp(lines.back()), " Pellworth shuts down.");
    EXPECT_EQ(gateway.texts().size(), 1u);

    // The two request lines begin with a line feed and a carriage return.
    const std::vector<std::string> requests = {
        " Server received temperature 21.5*C, humidity 45%, PIR count 3, light level 120 from [" +
            kSensorConsoleAddress + "]",
        " Server received discover from [" + kSensorConsoleAddress + "]"};
    for (const std::string& request : requests)
    {
        bool found = false;
        for (size_t index = 1; index < lines.size(); ++index)
            found = found ||
                    (lines[index - 1].empty() && !lines[index].empty() && lines[index][0] == '\r' &&
                     textAfterTimestamp(lines[index].substr(1)) == request);
        EXPECT_TRUE(found) << "no line" << request << " in\n" << service->output();
    }
}

// The configuration files are optional to the framework: without one the
// service starts, names the missing key setting, and still serves and stops.
TEST(TerminalRunWithoutConfiguration, StartsServesAndStops)
{
    ServiceDirectory directory;
    std::remove(directory.file("pellworth.properties").c_str());
    auto service = directory.start({"77"});
    ASSERT_NE(service->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << service->output() << service->errors();
    EXPECT_NE(service->output().find("pellworth.network.masterKey"), std::string::npos)
        << service->output();
    EXPECT_TRUE(getDiscovery(directory.file("eid")).received("NON", "2.05"));

    waitUntilAwaitingSignal(service->pid());
    service->signal(SIGTERM);
    EXPECT_EQ(service->waitForExit(seconds(40)), 0) << service->output() << service->errors();
    ASSERT_TRUE(service->waitForEndOfOutput());
    EXPECT_EQ(textAfterTimestamp(splitLines(service->output()).back()), " Pellworth shuts down.");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRun,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopSignal>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace PellworthTest
