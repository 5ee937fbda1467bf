/*
 * Exercises the message pool with small, fixed buffer counts. It checks how a message spreads its
 * bytes over 16-byte buffers, how reads clip at the end, and that appends and sends which cannot
 * get buffers fail without changing the message or holding buffers. A second fixture sizes the
 * pool for the CoAP fixture's receive path. It then walks the handlers' replies through each point
 * where a buffer runs out, measuring with the free count from bufferInfo().
 */
#include "StackFixture.h"

#include <numeric>

#include <openthread/tasklet.h>

namespace
{

using namespace StackTest;

class SmallPool : public StackFixture
{
protected:
    // Eight 16-byte buffers, 128 bytes in all; the buffer arithmetic in the tests below rests on
    // these sizes.
    SmallPool()
    {
        mBufferCount = 8;
        mBufferSize = 16;
    }

    // Consecutive values from aFirst, wrapping past 255 as uint8_t, so bytes(4, 14) is 14, 15, 16,
    // 17.
    std::vector<uint8_t> bytes(size_t aCount, uint8_t aFirst = 0)
    {
        std::vector<uint8_t> out(aCount);
        std::iota(out.begin(), out.end(), aFirst);
        return out;
    }

    // Reads the whole message from offset 0, using its 16-bit length.
    std::vector<uint8_t> contents(const otMessage* aMessage)
    {
        std::vector<uint8_t> out(otMessageGetLength(aMessage));
        otMessageRead(aMessage, 0, out.data(), uint16_t(out.size()));
        return out;
    }
};

TEST_F(SmallPool, AChainedMessageKeepsItsBytesInOrder)
{
    otMessage* message = otCoapNewMessage(mInstance, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(otMessageGetLength(message), 0);
    // Even an empty message holds one buffer.
    EXPECT_EQ(bufferInfo().mFreeBuffers, 7);

    const std::vector<uint8_t> data = bytes(50);
    // Seven pieces of 7 bytes and a last piece of 1, so several pieces straddle buffer boundaries.
    for (size_t at = 0; at < data.size(); at += 7)
    {
        const uint16_t chunk = uint16_t(std::min<size_t>(7, data.size() - at));
        ASSERT_EQ(otMessageAppend(message, &data[at], chunk), OT_ERROR_NONE);
    }
    EXPECT_EQ(otMessageGetLength(message), 50);
    EXPECT_EQ(otMessageGetOffset(message), 0);
    EXPECT_EQ(bufferInfo().mFreeBuffers, 8 - 4) << "50 bytes take four 16-byte buffers";
    EXPECT_EQ(contents(message), data);

    uint8_t tail[10] = {};
    // A read past the end returns the count actually read: 5 from offset 45, and none from 50 or
    // beyond.
    EXPECT_EQ(otMessageRead(message, 45, tail, sizeof(tail)), 5) << "reads stop at the end";
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 5), bytes(5, 45));
    EXPECT_EQ(otMessageRead(message, 50, tail, sizeof(tail)), 0);
    EXPECT_EQ(otMessageRead(message, 60, tail, sizeof(tail)), 0);
    // Across a buffer boundary.
    EXPECT_EQ(otMessageRead(message, 14, tail, 4), 4);
    // Bytes 14 and 15 come from the first buffer, 16 and 17 from the second.
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), bytes(4, 14));

    otMessageFree(message);
    // Freeing the message returns all four buffers.
    EXPECT_EQ(bufferInfo().mFreeBuffers, 8);
}

TEST_F(SmallPool, NewMessageIsNullWhenEveryBufferIsTaken)
{
    std::vector<otMessage*> held;
    for (int i = 0; i < 8; ++i)
    {
        held.push_back(otCoapNewMessage(mInstance, nullptr));
        ASSERT_NE(held.back(), nullptr);
    }
    // With all eight buffers held, a new message comes back null.
    EXPECT_EQ(otCoapNewMessage(mInstance, nullptr), nullptr);
    otMessageFree(held.back());
    held.back() = otCoapNewMessage(mInstance, nullptr);
    EXPECT_NE(held.back(), nullptr) << "a freed buffer serves again";
    for (otMessage* message : held)
    {
        otMessageFree(message);
    }
}

TEST_F(SmallPool, AnAppendThatCannotGrowLeavesTheMessageAsItWas)
{
    otMessage* message = otCoapNewMessage(mInstance, nullptr);
    ASSERT_NE(message, nullptr);
    std::vector<otMessage*> hogs;
    for (int i = 0; i < 5; ++i)
    {
        hogs.push_back(otCoapNewMessage(mInstance, nullptr));
    }
    // The message and five hogs hold six of the eight buffers.
    ASSERT_EQ(bufferInfo().mFreeBuffers, 2);
    // 10 bytes fit the message's one buffer.
    ASSERT_EQ(otMessageAppend(message, bytes(10).data(), 10), OT_ERROR_NONE);

    // 50 bytes need four buffers: three more than it has, one more than free.
    EXPECT_EQ(otMessageAppend(message, bytes(40, 100).data(), 40), OT_ERROR_NO_BUFS);
    // Length and contents are those from before the failed append.
    EXPECT_EQ(otMessageGetLength(message), 10);
    EXPECT_EQ(contents(message), bytes(10));
    EXPECT_EQ(bufferInfo().mFreeBuffers, 2) << "buffers taken for a failed append stay free";

    // 32 bytes need two buffers, one more than the message holds, so one of the two free buffers
    // is taken.
    EXPECT_EQ(otMessageAppend(message, bytes(22, 10).data(), 22), OT_ERROR_NONE);
    EXPECT_EQ(contents(message), bytes(32));
    EXPECT_EQ(bufferInfo().mFreeBuffers, 1);

    otMessageFree(message);
    for (otMessage* hog : hogs)
    {
        otMessageFree(hog);
    }
}

TEST_F(SmallPool, CoapHeaderAndToken)
{
    otMessage* message = otCoapNewMessage(mInstance, nullptr);
    ASSERT_NE(message, nullptr);
    otCoapMessageInit(message, OT_COAP_TYPE_NON_CONFIRMABLE, OT_COAP_CODE_CONTENT);
    otCoapMessageSetMessageId(message, 0xbeef);
    const uint8_t token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A token has at most 8 bytes, so 9 is refused.
    EXPECT_EQ(otCoapMessageSetToken(message, token, 9), OT_ERROR_INVALID_ARGS);
    EXPECT_EQ(otCoapMessageSetToken(message, token, 8), OT_ERROR_NONE);
    EXPECT_EQ(otCoapMessageSetPayloadMarker(message), OT_ERROR_NONE);
    // 0x58 is version 1, non-confirmable, token length 8, and 0x45 is 2.05; then come the id, the
    // token and the 0xff payload marker.
    EXPECT_EQ(contents(message),
              (std::vector<uint8_t>{0x58, 0x45, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 0xff}));
    EXPECT_EQ(otCoapMessageGetType(message), OT_COAP_TYPE_NON_CONFIRMABLE);
    EXPECT_EQ(otCoapMessageGetCode(message), OT_COAP_CODE_CONTENT);
    EXPECT_EQ(otCoapMessageGetMessageId(message), 0xbeef);
    EXPECT_EQ(otCoapMessageGetTokenLength(message), 8);
    EXPECT_EQ(
        std::vector<uint8_t>(otCoapMessageGetToken(message), otCoapMessageGetToken(message) + 8),
        std::vector<uint8_t>(token, token + 8));
    EXPECT_EQ(otCoapMessageSetToken(message, token, 2), OT_ERROR_INVALID_STATE)
        << "the token stands in front of the marker";

    // Init starts the message over, and gives back what it no longer needs.
    otCoapMessageInit(message, OT_COAP_TYPE_ACKNOWLEDGMENT, OT_COAP_CODE_VALID);
    // The header is rewritten as an acknowledgement with code 2.03, token length 0 and id 0,
    // leaving 4 bytes in the one buffer the message holds.
    EXPECT_EQ(contents(message), (std::vector<uint8_t>{0x60, 0x43, 0, 0}));
    EXPECT_EQ(bufferInfo().mFreeBuffers, 7);
    otMessageFree(message);
}

TEST_F(SmallPool, MessageLengthStopsAt65535)
{
    // 600 buffers of 128 bytes hold 76800 bytes, so the pool cannot be what stops the append.
    mBufferCount = 600;
    mBufferSize = 128;
    restart();
    otMessage* message = otCoapNewMessage(mInstance, nullptr);
    ASSERT_NE(message, nullptr);
    const std::vector<uint8_t> big(65535, 0x5a);
    ASSERT_EQ(otMessageAppend(message, big.data(), uint16_t(big.size())), OT_ERROR_NONE);
    const uint8_t one = 1;
    // One more byte would pass 65535, so the append fails with NO_BUFS and the length stays as it
    // was.
    EXPECT_EQ(otMessageAppend(message, &one, 1), OT_ERROR_NO_BUFS);
    EXPECT_EQ(otMessageGetLength(message), 65535);
    otMessageFree(message);
}

TEST_F(SmallPool, ASendThatCannotReserveHeaderRoomLeavesTheMessageTheCallers)
{
    ASSERT_EQ(otIp6SetEnabled(mInstance, true), OT_ERROR_NONE);
    ASSERT_EQ(otCoapStart(mInstance, OT_DEFAULT_COAP_PORT), OT_ERROR_NONE);
    otMessageInfo info{};
    info.mPeerAddr = OtTestPlatform::address("fd00::1");
    info.mPeerPort = 1000;

    std::vector<otMessage*> hogs;
    for (int i = 0; i < 5; ++i)
    {
        hogs.push_back(otCoapNewMessage(mInstance, nullptr));
    }
    // The reply plus five hogs hold six buffers, leaving two.
    otMessage* reply = otCoapNewMessage(mInstance, nullptr);
    ASSERT_NE(reply, nullptr);
    otCoapMessageInit(reply, OT_COAP_TYPE_ACKNOWLEDGMENT, OT_COAP_CODE_VALID);
    otCoapMessageSetMessageId(reply, 7);
    const std::vector<uint8_t> before = contents(reply);

    // 4 + 48 bytes need four buffers; it has one and two are free.
    EXPECT_EQ(otCoapSendResponse(mInstance, reply, &info), OT_ERROR_NO_BUFS);
    // The failed send leaves the message unchanged and still the caller's; the test sends the same
    // message again below.
    EXPECT_EQ(contents(reply), before);
    EXPECT_EQ(bufferInfo().mFreeBuffers, 2);
    otTaskletsProcess(mInstance);
    EXPECT_TRUE(OtTestPlatform::sent().empty());

    otMessageFree(hogs.back());
    hogs.pop_back();
    // With one hog freed, three buffers are free, enough for the header room. The test does not
    // free the reply after this successful send.
    EXPECT_EQ(otCoapSendResponse(mInstance, reply, &info), OT_ERROR_NONE);
    otTaskletsProcess(mInstance);
    ASSERT_EQ(OtTestPlatform::sent().size(), 1u);
    // The reserved header room is not part of the datagram: only the 4 CoAP bytes are sent.
    EXPECT_EQ(OtTestPlatform::sent()[0].bytes, before);
    for (otMessage* hog : hogs)
    {
        otMessageFree(hog);
    }
}

// The receive path and a handler's reply under a pool sized as TestPlatform.h
// describes.
class PoolSizedCoap : public CoapFixture
{
protected:
    // Rebuilds the stack with aCount buffers of 16 bytes.
    void resize(uint16_t aCount)
    {
        mBufferCount = aCount;
        mBufferSize = 16;
        restart();
    }

    // Allocates messages until the pool refuses; each holds one buffer, so the vector's size is
    // the number of buffers that were free.
    std::vector<otMessage*> takeAllBuffers()
    {
        std::vector<otMessage*> held;
        while (otMessage* message = otCoapNewMessage(mInstance, nullptr))
        {
            held.push_back(message);
        }
        return held;
    }
};

TEST_F(PoolSizedCoap, AFullPoolDropsWhatArrives)
{
    resize(8);
    std::vector<otMessage*> held = takeAllBuffers();
    ASSERT_EQ(held.size(), 8u);
    receive(coapRequest(kConfirmable, 1, {"ca", "di"}));
    receive(coapRequest(kConfirmable, 1, {"no", "where"}));
    EXPECT_TRUE(mDiscover->calls.empty());
    // A request is dropped when no buffer can hold it, so an unknown path gets no reply either.
    EXPECT_TRUE(flush().empty()) << "not even a 4.04 without a buffer";

    otMessageFree(held.back());
    held.pop_back();
    receive(coapRequest(kConfirmable, 1, {"ca", "di"}));
    EXPECT_EQ(mDiscover->calls.size(), 1u) << "one buffer holds the 10-byte request";
    for (otMessage* message : held)
    {
        otMessageFree(message);
    }
}

TEST_F(PoolSizedCoap, ADatagramLargerThanThePoolIsDropped)
{
    resize(8);
    CoapRequest big = coapRequest(kConfirmable, 2, {"ca", "te"});
    // A 128-byte payload alone fills all eight buffers; with the header added the datagram cannot
    // fit and is dropped before any handler runs.
    big.payload.assign(8 * 16, 0x11);
    receive(big);
    EXPECT_TRUE(mTemperature->calls.empty());
    EXPECT_TRUE(flush().empty());
}

TEST_F(PoolSizedCoap, DiscoveryReplyFailsAtEachStepAsDocumented)
{
    // GET "ca/di" without token: 10 bytes, one buffer while handled.
    const struct
    {
        // With 16-byte buffers the request holds 1. The reply (4 header bytes, a marker and the
        // 16-byte EID, 21 bytes) takes 2, and sending adds 48 bytes of header room: 69 bytes, 5
        // buffers. So with 1 buffer there is none for the reply, 2 fails the append, 3 and 5 fail
        // the send, and 6 succeeds.
        uint16_t buffers;
        bool newMessageNull;
        otError append;
        otError send;
    } cases[] = {
        {1, true, OT_ERROR_NONE, OT_ERROR_NONE},     {2, false, OT_ERROR_NO_BUFS, OT_ERROR_NONE},
        {3, false, OT_ERROR_NONE, OT_ERROR_NO_BUFS}, {5, false, OT_ERROR_NONE, OT_ERROR_NO_BUFS},
        {6, false, OT_ERROR_NONE, OT_ERROR_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.buffers);
        resize(c.buffers);
        mDiscover->reply = Reply::Non205Eid;
        receive(coapRequest(kNonConfirmable, 1, {"ca", "di"}));
        ASSERT_EQ(mDiscover->calls.size(), 1u);
        EXPECT_EQ(mDiscover->newMessageNull, c.newMessageNull);
        EXPECT_EQ(mDiscover->appendError, c.append);
        EXPECT_EQ(mDiscover->sendError, c.send);
        const bool sends =
            !c.newMessageNull && c.append == OT_ERROR_NONE && c.send == OT_ERROR_NONE;
        EXPECT_EQ(flush().size(), sends ? 1u : 0u);
        // Every failure path gives its buffers back: after the flush the free count equals the
        // pool size.
        EXPECT_EQ(bufferInfo().mFreeBuffers, c.buffers);
    }
}

TEST_F(PoolSizedCoap, ReadingAcknowledgementFailsAsDocumented)
{
    // POST "ca/te" with an 8-byte token and a 14-byte payload: 33 bytes, three
    // buffers; its 12-byte acknowledgement needs four to be sent.
    const struct
    {
        // The acknowledgement's 60 bytes with header room take 4 buffers beside the request's 3,
        // so the send needs 7. With exactly 3 the handler gets no message at all, and with 4 or 6
        // the send fails.
        uint16_t buffers;
        bool newMessageNull;
        otError send;
    } cases[] = {
        {3, true, OT_ERROR_NONE},
        {4, false, OT_ERROR_NO_BUFS},
        {6, false, OT_ERROR_NO_BUFS},
        {7, false, OT_ERROR_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.buffers);
        resize(c.buffers);
        mTemperature->reply = Reply::Ack203;
        CoapRequest post =
            coapRequest(kConfirmable, 2, {"ca", "te"}, 0x0101, {1, 2, 3, 4, 5, 6, 7, 8});
        post.payload.assign(14, 0x22);
        // 4 header + 8 token + two 3-byte path options + marker + 14 payload = 33.
        ASSERT_EQ(post.encode().size(), 33u);
        receive(post);
        ASSERT_EQ(mTemperature->calls.size(), 1u);
        EXPECT_EQ(mTemperature->newMessageNull, c.newMessageNull);
        EXPECT_EQ(mTemperature->sendError, c.send);
        const bool sends = !c.newMessageNull && c.send == OT_ERROR_NONE;
        EXPECT_EQ(flush().size(), sends ? 1u : 0u);
    }
}

} // namespace
