/*
 * Runs resource tests against a real OpenThread instance on the test platform. SetUp and TearDown
 * bracket each test with a fresh gateway and stack. exchange injects an encoded request and
 * returns only what the stack sent in reply, and takeOutput hands back console text with
 * timestamps masked. startStack repeats the worker's start sequence and zeroes its sequence
 * number. stopStack drains tasklets and checks that every message buffer came back before
 * finalizing.
 */
#include "ResourceFixture.h"

#include "support/SensorReadings.h"

#include "WorkerThread.h"

#include <openthread-host/config.h>
#include <openthread/ip6.h>
#include <openthread/link.h>
#include <openthread/message.h>
#include <openthread/tasklet.h>
#include <openthread/thread.h>

#include <cctype>
#include <string_view>

namespace PellworthTest
{

namespace
{

const otMasterKey kMasterKey = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                 0xbb, 0xcc, 0xdd, 0xee, 0xff}};

} // namespace

namespace
{

// 2026-12-15T19:42:25.123456Z: "d" a digit, anything else itself.
constexpr std::string_view kTimestampShape = "dddd-dd-ddTdd:dd:dd.ddddddZ";

bool isTimestampAt(const std::string& text, size_t at)
{
    // Callers keep at below text.size(), so the subtraction cannot wrap; a tail shorter than the
    // shape cannot match.
    if (text.size() - at < kTimestampShape.size())
        return false;
    for (size_t i = 0; i < kTimestampShape.size(); ++i)
    {
        const char c = text[at + i];
        // The cast keeps std::isdigit defined for bytes above 127.
        const bool fits = kTimestampShape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(c))
                                                    : c == kTimestampShape[i];
        if (!fits)
            return false;
    }
    return true;
}

} // namespace

// Each 27-character stamp becomes "<ts>", and scanning resumes after it: "a" + stamp + "b" gives
// "a<ts>b".
std::string withoutTimestamps(const std::string& text)
{
    std::string result;
    for (size_t at = 0; at < text.size();)
    {
        if (isTimestampAt(text, at))
        {
            result += "<ts>";
            at += kTimestampShape.size();
        }
        else
            result += text[at++];
    }
    return result;
}

void ResourceTest::SetUp()
{
    Pellworth::WorkerThread::isThisDaemon = false;
    mGateway.emplace();
    startStack(kDefaultBufferCount, kDefaultBufferSize);
}

void ResourceTest::TearDown()
{
    stopStack();
    // Puts back the default pool, so a test that restarted with other sizes does not pass them on
    // to the next test.
    otHostSetMessagePool(kDefaultBufferCount, kDefaultBufferSize);
    Pellworth::WorkerThread::isThisDaemon = false;
    mGateway.reset();
}

void ResourceTest::restartStack(uint16_t bufferCount, uint16_t bufferSize)
{
    stopStack();
    startStack(bufferCount, bufferSize);
}

void ResourceTest::restartStackUnregistered()
{
    stopStack();
    startStack(kDefaultBufferCount, kDefaultBufferSize, false);
}

void ResourceTest::startStack(uint16_t bufferCount, uint16_t bufferSize, bool registerResources)
{
    // The platform is reset and the pool is sized before the instance is created.
    OtTestPlatform::reset();
    otHostSetMessagePool(bufferCount, bufferSize);
    mInstance = otInstanceInitSingle();
    ASSERT_NE(mInstance, nullptr);
    // The worker's start sequence, which forms the network on a first start.
    otIp6SetEnabled(mInstance, true);
    otLinkSetPanId(mInstance, 0xC0DA);
    otThreadSetMasterKey(mInstance, &kMasterKey);
    otLinkSetChannel(mInstance, 22);
    otThreadSetEnabled(mInstance, true);
    otThreadSetAutoStart(mInstance, true);
    // Zeroed on every start, so readings in each test and after each restart count from zero.
    Pellworth::WorkerThread::_sequenceNumber = 0;
    // restartStackUnregistered passes false to get a running stack with no CoAP resources.
    if (registerResources)
        Pellworth::WorkerThread::registerCoapResources(mInstance);
}

void ResourceTest::stopStack()
{
    if (mInstance == nullptr)
        return;
    // Pending tasklets run first, so queued messages are sent and freed before the buffer check.
    otTaskletsProcess(mInstance);
    otBufferInfo pool{};
    otMessageGetBufferInfo(mInstance, &pool);
    EXPECT_EQ(pool.mFreeBuffers, pool.mTotalBuffers) << "a message was not freed or sent";
    otInstanceFinalize(mInstance);
    mInstance = nullptr;
}

std::vector<OtTestPlatform::SentDatagram>
ResourceTest::exchange(const CoapRequest& request, const char* from, uint16_t fromPort)
{
    // The request is addressed to the instance's own mesh-local EID.
    return exchangeTo(request, *otThreadGetMeshLocalEid(mInstance), from, fromPort);
}

std::vector<OtTestPlatform::SentDatagram> ResourceTest::exchangeTo(const CoapRequest& request,
                                                                   const otIp6Address& destination,
                                                                   const char* from,
                                                                   uint16_t fromPort)
{
    // Earlier datagrams are discarded, so the result holds only this request's replies.
    OtTestPlatform::takeSent();
    EXPECT_TRUE(OtTestPlatform::inject(request.encode(), OtTestPlatform::address(from), fromPort,
                                       destination));
    // One tasklet pass handles the injected datagram and queues any reply.
    otTaskletsProcess(mInstance);
    return OtTestPlatform::takeSent();
}

std::string ResourceTest::takeOutput()
{
    // The text is clear after this call, so the next call sees only newer output.
    const std::string text = withoutTimestamps(mConsole.text());
    mConsole.clear();
    return text;
}

std::vector<uint8_t> ResourceTest::meshLocalEid() const
{
    const otIp6Address* eid = otThreadGetMeshLocalEid(mInstance);
    return std::vector<uint8_t>(eid->mFields.m8, eid->mFields.m8 + sizeof(eid->mFields.m8));
}

CoapRequest reading(std::vector<uint8_t> payload, uint16_t messageId)
{
    return readingRequest(kConfirmable, messageId, kToken, std::move(payload));
}

CoapRequest discovery(uint16_t messageId)
{
    return coapRequest(kConfirmable, kCodeGet, {"ca", "di"}, messageId, kToken);
}

std::string readingLine(const std::string& extras, const std::string& console)
{
    return "\n\r<ts> Server received" + extras + " from [" + console + "]\n";
}

} // namespace PellworthTest
