/*
 * Gives each test an OpenThread instance over the test platform, with CoAP on top. StackFixture
 * resets the platform, sizes the message pool and response cache before creating the instance, and
 * checks at tear-down that every buffer came back. RecordingResource is a resource record whose
 * static handler copies each request into calls and then replies as reply says. CoapFixture brings
 * the network up, starts CoAP with two recording records, injects datagrams through the platform,
 * and flush runs tasklets to collect what the stack sent.
 */
#include "StackFixture.h"

#include <openthread-host/config.h>
#include <openthread/tasklet.h>

namespace StackTest
{

const otMasterKey kMasterKey = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                 0xbb, 0xcc, 0xdd, 0xee, 0xff}};

void StackFixture::SetUp()
{
    // Pool and cache are sized before otInstanceInitSingle, the same order restart keeps.
    OtTestPlatform::reset();
    otHostSetMessagePool(mBufferCount, mBufferSize);
    otHostSetResponseCacheCapacity(mCacheCapacity);
    mInstance = otInstanceInitSingle();
    ASSERT_NE(mInstance, nullptr);
}

void StackFixture::TearDown()
{
    // Pending tasklets run first so that queued messages are handled and freed before the buffers
    // are counted; otherwise unfinished work would look like a leak.
    otTaskletsProcess(mInstance);
    const otBufferInfo info = bufferInfo();
    EXPECT_EQ(info.mFreeBuffers, info.mTotalBuffers) << "a message was not given back";
    otInstanceFinalize(mInstance);
}

void StackFixture::restart()
{
    // The platform is not reset here, unlike in SetUp.
    otInstanceFinalize(mInstance);
    otHostSetMessagePool(mBufferCount, mBufferSize);
    otHostSetResponseCacheCapacity(mCacheCapacity);
    mInstance = otInstanceInitSingle();
}

void StackFixture::bringUpNetwork()
{
    // An ASSERT failure returns only from this helper, so a calling test goes on unless it checks
    // for a fatal failure itself.
    ASSERT_EQ(otIp6SetEnabled(mInstance, true), OT_ERROR_NONE);
    ASSERT_EQ(otLinkSetPanId(mInstance, kPanId), OT_ERROR_NONE);
    ASSERT_EQ(otThreadSetMasterKey(mInstance, &kMasterKey), OT_ERROR_NONE);
    ASSERT_EQ(otLinkSetChannel(mInstance, kChannel), OT_ERROR_NONE);
    ASSERT_EQ(otThreadSetEnabled(mInstance, true), OT_ERROR_NONE);
    ASSERT_EQ(otThreadSetAutoStart(mInstance, true), OT_ERROR_NONE);
}

otBufferInfo StackFixture::bufferInfo()
{
    otBufferInfo info{};
    otMessageGetBufferInfo(mInstance, &info);
    return info;
}

RecordingResource::RecordingResource(const char* aPath, otInstance* aInstance)
    : mInstance(aInstance)
{
    // mContext is how the static handler finds this object, so the object must keep its address
    // while it is registered.
    record.mUriPath = aPath;
    record.mHandler = &RecordingResource::handle;
    record.mContext = this;
}

void RecordingResource::handle(void* aContext, otMessage* aMessage, const otMessageInfo* aInfo)
{
    auto* self = static_cast<RecordingResource*>(aContext);
    HandledRequest call{};
    call.context = aContext;
    call.code = otCoapMessageGetCode(aMessage);
    call.type = otCoapMessageGetType(aMessage);
    call.messageId = otCoapMessageGetMessageId(aMessage);
    const uint8_t* token = otCoapMessageGetToken(aMessage);
    call.token.assign(token, token + otCoapMessageGetTokenLength(aMessage));
    call.offset = otMessageGetOffset(aMessage);
    call.length = otMessageGetLength(aMessage);
    // Without a payload, offset equals length and payload stays empty.
    if (call.length > call.offset)
    {
        call.payload.resize(call.length - call.offset);
        const int read = otMessageRead(aMessage, call.offset, call.payload.data(),
                                       uint16_t(call.payload.size()));
        EXPECT_EQ(read, int(call.payload.size()));
    }
    call.info = *aInfo;
    self->calls.push_back(call);
    self->answer(aMessage, aInfo);
}

void RecordingResource::answer(otMessage* aRequest, const otMessageInfo* aInfo)
{
    // These are cleared on every call, so they describe only the latest attempt, including when
    // reply is None.
    newMessageNull = false;
    appendError = OT_ERROR_NONE;
    sendError = OT_ERROR_NONE;
    if (reply == Reply::None)
    {
        return;
    }
    otMessage* message = otCoapNewMessage(mInstance, nullptr);
    if (message == nullptr)
    {
        newMessageNull = true;
        return;
    }
    // Non205Eid is the only non-acknowledgement reply. Ack203 gets 2.03 Valid, and every other
    // kind gets 2.05 Content.
    const bool acknowledge = reply != Reply::Non205Eid;
    otCoapMessageInit(message,
                      acknowledge ? OT_COAP_TYPE_ACKNOWLEDGMENT : OT_COAP_TYPE_NON_CONFIRMABLE,
                      reply == Reply::Ack203 ? OT_COAP_CODE_VALID : OT_COAP_CODE_CONTENT);
    // Id and token are copied from the request for every reply kind.
    otCoapMessageSetMessageId(message, otCoapMessageGetMessageId(aRequest));
    otCoapMessageSetToken(message, otCoapMessageGetToken(aRequest),
                          otCoapMessageGetTokenLength(aRequest));
    if (reply == Reply::Non205Eid)
    {
        otCoapMessageSetPayloadMarker(message);
        appendError =
            otMessageAppend(message, otThreadGetMeshLocalEid(mInstance), OT_IP6_ADDRESS_SIZE);
    }
    else if (reply == Reply::AckContent)
    {
        otCoapMessageSetPayloadMarker(message);
        appendError = otMessageAppend(message, payload.data(), uint16_t(payload.size()));
    }
    // The reply is sent only if the append succeeded. It is freed here only when a step failed,
    // because on success otCoapSendResponse has taken the message.
    if (appendError == OT_ERROR_NONE)
    {
        sendError = otCoapSendResponse(mInstance, message, aInfo);
    }
    if (appendError != OT_ERROR_NONE || sendError != OT_ERROR_NONE)
    {
        otMessageFree(message);
    }
}

void CoapFixture::SetUp()
{
    StackFixture::SetUp();
    bringUpNetwork();
    startCoap();
}

void CoapFixture::restart()
{
    StackFixture::restart();
    startCoap();
}

void CoapFixture::startCoap()
{
    // Fresh records on every start, so after restart the new instance sees empty call lists.
    // unique_ptr keeps the address that mContext holds stable.
    mTemperature = std::make_unique<RecordingResource>("ca/te", mInstance);
    mDiscover = std::make_unique<RecordingResource>("ca/di", mInstance);
    ASSERT_EQ(otCoapStart(mInstance, OT_DEFAULT_COAP_PORT), OT_ERROR_NONE);
    ASSERT_EQ(otCoapAddResource(mInstance, &mTemperature->record), OT_ERROR_NONE);
    ASSERT_EQ(otCoapAddResource(mInstance, &mDiscover->record), OT_ERROR_NONE);
}

void CoapFixture::receive(const CoapRequest& aDatagram)
{
    receiveFrom(aDatagram, mPeer, mPeerPort);
}

void CoapFixture::receive(const std::vector<uint8_t>& aBytes, const otIp6Address& aDestination)
{
    ASSERT_TRUE(OtTestPlatform::inject(aBytes, mPeer, mPeerPort, aDestination));
}

void CoapFixture::receiveFrom(const CoapRequest& aDatagram, const otIp6Address& aPeer,
                              uint16_t aPeerPort)
{
    // The request is addressed to the node's mesh-local EID.
    ASSERT_TRUE(OtTestPlatform::inject(aDatagram.encode(), aPeer, aPeerPort, nodeAddress()));
}

std::vector<OtTestPlatform::SentDatagram> CoapFixture::flush()
{
    // Tasklets run first so that queued replies reach the platform before takeSent collects them.
    otTaskletsProcess(mInstance);
    return OtTestPlatform::takeSent();
}

otIp6Address CoapFixture::nodeAddress() const
{
    return *otThreadGetMeshLocalEid(mInstance);
}

} // namespace StackTest
