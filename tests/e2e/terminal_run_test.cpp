// The service in a terminal: start lines, one reading and one discovery from
// a sensor node, and the stop on a termination request.
#include "CoapNode.h"
#include "E2eExpectations.h"
#include "support/ChildProcess.h"
#include "support/LogLines.h"

#include "support/Files.h"
#include "support/GatewayListener.h"
#include "support/ProgramDirectory.h"
#include "support/SensorSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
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
    static void SetUpTestSuite() { ASSERT_TRUE(addLoopbackAddresses({kSensorAddress})); }
};

// Lines of standard output that carry a timestamp, as their texts.
std::vector<std::string> stampedTexts(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const std::string& line : lines)
    {
        const std::optional<std::string> text = textAfterTimestamp(line);
        if (text && !text->empty())
            texts.push_back(*text);
    }
    return texts;
}

// The client's requests are confirmable; anything else in its log came back.
bool answered(const CoapExchange& exchange)
{
    for (const char* type : {"t:ACK ", "t:NON ", "t:RST "})
        if (exchange.log.find(type) != std::string::npos)
            return true;
    return false;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_P(TerminalRun, ServesAReadingAndADiscoveryThenStopsLast)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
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
    EXPECT_TRUE(isMeshLocalEid(readFile(eidFile))) << hexOf(readFile(eidFile));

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

// A request that comes as soon as the banner is out, before the framework
// waits for one, is taken as any later one: the start goes on to its end and
// the stop follows.
TEST_P(TerminalRun, RequestRightAfterTheBannerStopsAsUsual)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    auto service = directory.start();
    ASSERT_NE(service->waitForOutput(kBanner + "\n"), std::string::npos)
        << service->output() << service->errors();
    service->signal(GetParam().number);
    EXPECT_EQ(service->waitForExit(seconds(40)), 0) << service->output() << service->errors();
    ASSERT_TRUE(service->waitForEndOfOutput());

    const std::vector<std::string> stamped = stampedTexts(splitLines(service->output()));
    ASSERT_GE(stamped.size(), 2u) << service->output();
    EXPECT_TRUE(hasLine(stamped, " Initialisation complete.")) << service->output();
    EXPECT_EQ(stamped[stamped.size() - 2], " Worker thread terminates.");
    EXPECT_EQ(stamped.back(), " Pellworth shuts down.");
}

// The configuration files are optional to the framework: without one the
// service starts and names the missing key setting. With no stored network
// either, the node forms none, so it hears nothing until it stops.
TEST(TerminalRunWithoutConfiguration, StartsOnNoNetworkAnswersNothingAndStops)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    GatewayListener gateway;
    std::remove(directory.file("pellworth.properties").c_str());
    auto service = directory.start({"77"});
    ASSERT_NE(service->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << service->output() << service->errors();
    EXPECT_NE(service->output().find(" Network master key not applied: setting "
                                     "pellworth.network.masterKey is missing, it wants 32 "
                                     "hexadecimal digits; no network forms until it is set.\n"),
              std::string::npos)
        << service->output();

    // Both at once: each client gives up after its own 10 s.
    const std::string eidFile = directory.file("eid");
    auto discovery = std::async(std::launch::async, [&] { return getDiscovery(eidFile); });
    auto reading = std::async(std::launch::async, [] { return postReading(kFullReading); });
    const CoapExchange discovered = discovery.get();
    const CoapExchange posted = reading.get();
    EXPECT_FALSE(answered(discovered)) << discovered.log;
    EXPECT_EQ(readFile(eidFile), "") << hexOf(readFile(eidFile));
    EXPECT_FALSE(answered(posted)) << posted.log;
    EXPECT_TRUE(gateway.texts().empty());
    EXPECT_EQ(service->output().find("Server received"), std::string::npos) << service->output();

    waitUntilAwaitingSignal(service->pid());
    service->signal(SIGTERM);
    EXPECT_EQ(service->waitForExit(seconds(40)), 0) << service->output() << service->errors();
    ASSERT_TRUE(service->waitForEndOfOutput());
    EXPECT_EQ(textAfterTimestamp(splitLines(service->output()).back()), " Pellworth shuts down.");
}

// A sender of malformed datagrams cannot grow the log: the service drops them
// without a line on either stream.
TEST(TerminalRunUnderMalformedDatagrams, WritesNoLineForThem)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    auto service = directory.start();
    ASSERT_NE(service->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << service->output() << service->errors();
    const std::string outputBefore = service->output();
    const std::string errorsBefore = service->errors();

    const std::vector<std::vector<uint8_t>> malformed = {
        {0x40, 0x02, 0x00, 0x01, 0xc3, 1, 2, 3},                        // Content-Format of 3 bytes
        {0x40, 0x02, 0x00, 0x01, 0x30},                                 // empty Uri-Host
        {0x40, 0x01, 0x00, 0x01, 0xbd},                                 // option length cut off
        {0x40, 0x02, 0x00, 0x01, 0xb5, 'c', 'a'},                       // option past the end
        {0x40, 0x02, 0x00, 0x01, 0xf1, 'x'},                            // option delta 15
        {0x49, 0x01, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9},            // token length 9
        {0x40, 0x02, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 't', 'e', 0xff}, // marker, no payload
        {0x80, 0x01, 0x00, 0x01},                                       // version 2
        {0x41, 0x00, 0x00, 0x01, 0x55},                                 // empty with a token
    };
    for (int round = 0; round < 5; ++round)
        for (const std::vector<uint8_t>& datagram : malformed)
            sendDatagram(datagram);
    // The radio hands frames over in order, so once this is answered every
    // datagram before it has been through the stack.
    const CoapExchange discovery = getDiscovery(directory.file("eid"));
    EXPECT_TRUE(discovery.received("NON", "2.05")) << discovery.log;

    EXPECT_EQ(service->errors(), errorsBefore);
    const std::vector<std::string> added =
        splitLines(service->output().substr(outputBefore.size()));
    // Only the discovery's line, behind its line feed.
    ASSERT_EQ(added.size(), 2u) << service->output().substr(outputBefore.size());
    EXPECT_EQ(added[0], "");
    EXPECT_EQ(textAfterTimestamp(added[1].substr(1)),
              " Server received discover from [0:0:0:0:0:0:0:1]");

    waitUntilAwaitingSignal(service->pid());
    service->signal(SIGTERM);
    EXPECT_EQ(service->waitForExit(seconds(40)), 0) << service->output() << service->errors();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRun,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopSignal>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace PellworthTest
