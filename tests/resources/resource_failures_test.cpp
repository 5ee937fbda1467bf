#include "ResourceFixture.h"
#include "WorkerThread.h"
#include "support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <openthread/tasklet.h>
#include <openthread/thread.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace PellworthTest;
using OtTestPlatform::SentDatagram;
using Pellworth::WorkerThread;

// Small buffers, so that a reply's room for the IPv6 and UDP headers (48
// bytes) takes more buffers than the reply itself.
constexpr uint16_t kSmallBuffer = 16;

uint16_t buffersFor(const CoapRequest& request)
{
    const size_t length = request.encode().size();
    return static_cast<uint16_t>((length + kSmallBuffer - 1) / kSmallBuffer);
}

std::string sequenceOf(const std::string& json)
{
    const std::string key = "\"sequenceNumber\": ";
    const size_t at = json.find(key);
    return at == std::string::npos ? "" : json.substr(at + key.size());
}

using ResourceFailureTest = ResourceTest;

TEST_F(ResourceFailureTest, NoBufferForTheAcknowledgementLeavesTheReadingUnanswered)
{
    const CoapRequest request = reading({0xd7, 0, 0, 0, 0x2d, 0, 0, 0, 3, 0, 0, 0, 0x78, 0});
    // Room for the request while it is handled, none for a reply.
    restartStack(buffersFor(request), kSmallBuffer);

    EXPECT_TRUE(exchange(request).empty());
    EXPECT_EQ(takeOutput(), readingLine(" temperature 21.5*C, humidity 45%, PIR count 3, "
                                        "light level 120",
                                        kSensorConsole));
    // The stack kept no reply, so the retransmission is a new reading.
    EXPECT_TRUE(exchange(request).empty());
    const std::vector<std::string> texts = mGateway->waitForTexts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(sequenceOf(texts[0]), "1 }");
    EXPECT_EQ(sequenceOf(texts[1]), "2 }");
}

TEST_F(ResourceFailureTest, FailedAcknowledgementSendIsLoggedAndTheReplyFreed)
{
    for (const bool daemon : {false, true})
    {
        SCOPED_TRACE(daemon ? "daemon" : "terminal");
        WorkerThread::isThisDaemon = daemon;
        const CoapRequest request = reading({});
        // The request's buffers and one for the 6-byte acknowledgement, but
        // not the room to send it.
        restartStack(static_cast<uint16_t>(buffersFor(request) + 1), kSmallBuffer);

        EXPECT_TRUE(exchange(request).empty());
        const std::string failure = "<ts> Temperature ack failed: Error 3: NoBufs\n";
        EXPECT_EQ(takeOutput(), (daemon ? "" : readingLine("", kSensorConsole)) + failure);
        const std::vector<std::string> texts = mGateway->waitForTexts(1);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(sequenceOf(texts[0]), "1 }");
        mGateway.emplace();
    }
}

struct DiscoveryFailureCase
{
    const char* name;
    uint16_t extraBuffers;
    std::string failure;
};

TEST_F(ResourceFailureTest, DiscoveryReplyFailuresAreLoggedAndTheReplyFreed)
{
    // A GET with a two-byte token: 12 bytes, one buffer. Its reply is 7
    // bytes before the address and 23 after it.
    const std::vector<DiscoveryFailureCase> cases = {
        {"no message", 0, ""},
        {"append fails", 1, "<ts> Discover response failed: Error 3: NoBufs\n"},
        {"send fails", 2, "<ts> Discover response failed: Error 3: NoBufs\n"},
    };
    const std::string line =
        "\n\r<ts> Server received discover from [" + std::string(kSensorConsole) + "]\n";
    for (const bool daemon : {false, true})
    {
        WorkerThread::isThisDaemon = daemon;
        for (const DiscoveryFailureCase& failing : cases)
        {
            SCOPED_TRACE(std::string(failing.name) + (daemon ? ", daemon" : ", terminal"));
            const CoapRequest request = discovery();
            restartStack(static_cast<uint16_t>(buffersFor(request) + failing.extraBuffers),
                         kSmallBuffer);
            takeOutput();
            EXPECT_TRUE(exchange(request).empty());
            EXPECT_EQ(takeOutput(), (daemon ? "" : line) + failing.failure);
        }
    }
}

TEST_F(ResourceFailureTest, DaemonModeWritesNoRequestLines)
{
    WorkerThread::isThisDaemon = true;
    EXPECT_EQ(exchange(reading({0xd7, 0, 0, 0})).size(), 1u);
    EXPECT_EQ(exchange(discovery()).size(), 1u);
    EXPECT_EQ(takeOutput(), "");
    const std::vector<std::string> texts = mGateway->waitForTexts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"sensorId\": \"2124b001a23c4d\""), std::string::npos);
}

TEST_F(ResourceFailureTest, GatewayNotListeningStillAcknowledgesAndUsesTheNumber)
{
    mGateway.reset();
    const std::vector<SentDatagram> sent = exchange(reading({}, 1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[1], 0x43);
    const std::string output = takeOutput();
    const std::string line = readingLine("", kSensorConsole);
    ASSERT_EQ(output.substr(0, line.size()), line);
    const std::string socketError = output.substr(line.size());
    EXPECT_EQ(socketError.rfind("UNIX Socket error: ", 0), 0u) << output;
    EXPECT_GT(socketError.size(), std::string("UNIX Socket error: \n").size());
    EXPECT_EQ(socketError.find('\n'), socketError.size() - 1);

    mGateway.emplace();
    ASSERT_EQ(exchange(reading({}, 2)).size(), 1u);
    const std::vector<std::string> texts = mGateway->waitForTexts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(sequenceOf(texts[0]), "2 }");
}

// Delivers a request while no allocation on this thread can succeed, as when
// memory runs out inside the handler; nothing may unwind into the stack.
std::vector<SentDatagram> exchangeOutOfMemory(otInstance* instance, const CoapRequest& request,
                                              const char* from)
{
    const std::vector<uint8_t> bytes = request.encode();
    const otIp6Address source = OtTestPlatform::address(from);
    const otIp6Address destination = *otThreadGetMeshLocalEid(instance);
    OtTestPlatform::takeSent();
    bool delivered;
    {
        const NoMemoryOnThisThread noMemory;
        delivered = OtTestPlatform::inject(bytes, source, 49152, destination);
    }
    EXPECT_TRUE(delivered);
    otTaskletsProcess(instance);
    return OtTestPlatform::takeSent();
}

// Its last four groups make a 16-character Sensor id, which no string holds
// without an allocation, so even in daemon mode the texts need memory before
// the reading is numbered.
constexpr const char* kLongIdSensor = "fd00::ffff:ffff:ffff:ffff";

TEST_F(ResourceFailureTest, OutOfMemoryForTheTextsDropsTheRequestUnanswered)
{
    for (const bool daemon : {false, true})
    {
        SCOPED_TRACE(daemon ? "daemon" : "terminal");
        WorkerThread::isThisDaemon = daemon;
        EXPECT_TRUE(exchangeOutOfMemory(mInstance, reading({}, 1), kLongIdSensor).empty());
        EXPECT_EQ(WorkerThread::_sequenceNumber, 0u);
    }
    // The discovery line's timestamp needs memory too.
    WorkerThread::isThisDaemon = false;
    EXPECT_TRUE(exchangeOutOfMemory(mInstance, discovery(2), kSensor).empty());
    takeOutput();

    ASSERT_EQ(exchange(reading({}, 4)).size(), 1u);
    const std::vector<std::string> texts = mGateway->waitForTexts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(sequenceOf(texts[0]), "1 }");
}

// The forward comes before the acknowledgement: with both failing, the socket
// client's line stands before the acknowledgement's.
TEST_F(ResourceFailureTest, FailedForwardIsLoggedBeforeTheFailedAcknowledgement)
{
    mGateway.reset();
    const CoapRequest request = reading({});
    restartStack(static_cast<uint16_t>(buffersFor(request) + 1), kSmallBuffer);

    EXPECT_TRUE(exchange(request).empty());
    const std::string output = takeOutput();
    const std::string line = readingLine("", kSensorConsole);
    const std::string ackFailure = "<ts> Temperature ack failed: Error 3: NoBufs\n";
    ASSERT_EQ(output.substr(0, line.size()), line);
    const std::string rest = output.substr(line.size());
    EXPECT_EQ(rest.rfind("UNIX Socket error: ", 0), 0u) << output;
    ASSERT_GT(rest.size(), ackFailure.size()) << output;
    EXPECT_EQ(rest.substr(rest.size() - ackFailure.size()), ackFailure) << output;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << output;
    EXPECT_EQ(WorkerThread::_sequenceNumber, 1u);
}

} // namespace
