#ifndef STACK_TEST_STACK_FIXTURE_H_
#define STACK_TEST_STACK_FIXTURE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <openthread-host/config.h>
#include <openthread/coap.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/link.h>
#include <openthread/message.h>
#include <openthread/thread.h>

#include "TestPlatform.h"
#include "support/CoapEncoding.h"
#include "support/LibcoapDecoding.h"
#include "support/StreamCapture.h"

namespace StackTest
{

using PellworthTest::coapRequest;
using PellworthTest::CoapRequest;
using PellworthTest::decodeWithLibcoap;
using PellworthTest::kAcknowledgement;
using PellworthTest::kConfirmable;
using PellworthTest::kContentFormat;
using PellworthTest::kNonConfirmable;
using PellworthTest::kReset;
using PellworthTest::kUriHost;
using PellworthTest::kUriPath;
using PellworthTest::kUriQuery;
using PellworthTest::LibcoapDecoded;
using PellworthTest::StreamCapture;

constexpr otPanId kPanId = 0xc0da;
constexpr uint8_t kChannel = 22;
extern const otMasterKey kMasterKey;

// A fresh platform and instance for each test. At tear-down every buffer of
// the pool must be back: a message that a test path forgets shows there.
class StackFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Finalises the instance and creates it again with the sizes below;
    // stored settings stay.
    virtual void restart();
    // The service's start sequence, results checked.
    void bringUpNetwork();
    otBufferInfo bufferInfo();

    otInstance* mInstance = nullptr;
    uint16_t mBufferCount = 64;
    uint16_t mBufferSize = 128;
    uint16_t mCacheCapacity = OT_HOST_RESPONSE_CACHE_CAPACITY;
};

// What a handler was given.
struct HandledRequest
{
    void* context;
    otCoapCode code;
    otCoapType type;
    uint16_t messageId;
    std::vector<uint8_t> token;
    uint16_t offset;
    uint16_t length;
    std::vector<uint8_t> payload;
    otMessageInfo info;
};

// How a recording handler answers.
enum class Reply
{
    None,
    // Acknowledgement 2.03 with the request's id and token, as for a reading.
    Ack203,
    // Non-confirmable 2.05 with the mesh-local EID, as for a discovery.
    Non205Eid,
    // Acknowledgement 2.05 carrying `payload`.
    AckContent,
};

// A resource record whose handler records each request and answers as told,
// freeing its reply when a step fails, as the service's handlers do.
class RecordingResource
{
public:
    RecordingResource(const char* aPath, otInstance* aInstance);

    otCoapResource record{};
    std::vector<HandledRequest> calls;
    Reply reply = Reply::None;
    std::vector<uint8_t> payload;

    // What the last reply attempt met.
    bool newMessageNull = false;
    otError appendError = OT_ERROR_NONE;
    otError sendError = OT_ERROR_NONE;

private:
    static void handle(void* aContext, otMessage* aMessage, const otMessageInfo* aInfo);
    void answer(otMessage* aRequest, const otMessageInfo* aInfo);

    otInstance* mInstance;
};

// A running network with CoAP on 5683 and the two records "ca/te" and "ca/di".
class CoapFixture : public StackFixture
{
protected:
    void SetUp() override;
    void restart() override;
    void startCoap();

    // Delivers aDatagram from the peer to aDestination (the node by default).
    void receive(const CoapRequest& aDatagram);
    void receive(const std::vector<uint8_t>& aBytes, const otIp6Address& aDestination);
    void receiveFrom(const CoapRequest& aDatagram, const otIp6Address& aPeer, uint16_t aPeerPort);
    // Runs the tasklets and gives what they sent.
    std::vector<OtTestPlatform::SentDatagram> flush();

    otIp6Address nodeAddress() const;

    std::unique_ptr<RecordingResource> mTemperature;
    std::unique_ptr<RecordingResource> mDiscover;
    otIp6Address mPeer = OtTestPlatform::address("fd00::212:4b00:1a23:c4d");
    uint16_t mPeerPort = 49152;
};

} // namespace StackTest

#endif
