/*
 * Drives the stack's CoAP server through a fixture with two recording resources, "ca/te" and
 * "ca/di", and checks what leaves the test platform. A handler's reply is queued and sent at the
 * next tasklet run. A confirmable request answered by an acknowledgement that carries a code has
 * its reply kept in a cache keyed by peer address, peer port and message id. A retransmission that
 * hits the cache is answered with the kept bytes and never reaches the handler. Kept replies
 * expire after OT_HOST_EXCHANGE_LIFETIME_MS, also across the 32-bit clock wrap, and a full cache
 * lets its oldest entry go. The tests set a resource's reply kind, call receive(), then take what
 * was sent with flush().
 */
#include "StackFixture.h"

#include <cstring>

#include <openthread/tasklet.h>

namespace
{

using namespace StackTest;

constexpr uint32_t kLifetimeMs = OT_HOST_EXCHANGE_LIFETIME_MS;

// Compares all 16 address bytes, so two addresses match only when every byte does.
bool sameAddress(const otIp6Address& a, const otIp6Address& b)
{
    return std::memcmp(a.mFields.m8, b.mFields.m8, OT_IP6_ADDRESS_SIZE) == 0;
}

using CoapReply = CoapFixture;

TEST_F(CoapReply, AReplyLeavesAtTheNextTaskletRunToThePeersPort)
{
    mTemperature->reply = Reply::Ack203;
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 0x0102, {0xee}));
    ASSERT_EQ(mTemperature->sendError, OT_ERROR_NONE);
    // The handler's send only queues the reply: nothing reaches the platform until the tasklets
    // run, which is why a tasklet is pending here.
    EXPECT_TRUE(OtTestPlatform::sent().empty()) << "sent inside the handler";
    EXPECT_TRUE(otTaskletsArePending(mInstance));

    otTaskletsProcess(mInstance);
    EXPECT_FALSE(otTaskletsArePending(mInstance));
    const std::vector<OtTestPlatform::SentDatagram> sent = OtTestPlatform::takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Read as CoAP: 0x61 is version 1, type acknowledgement, token length 1, and 0x43 is code
    // 2.03. Then come the request's message id 0x0102 and its one-byte token 0xee.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x61, 0x43, 0x01, 0x02, 0xee}));
    EXPECT_TRUE(sameAddress(sent[0].info.mPeerAddr, mPeer));
    EXPECT_EQ(sent[0].info.mPeerPort, mPeerPort);
    // The reply leaves from the node's own address and the default CoAP port, and goes back to the
    // port the request came from.
    EXPECT_TRUE(sameAddress(sent[0].info.mSockAddr, nodeAddress()));
    EXPECT_EQ(sent[0].info.mSockPort, OT_DEFAULT_COAP_PORT);
    // A second flush finds nothing, so the queued reply went out exactly once.
    EXPECT_TRUE(flush().empty()) << "sent once";
}

TEST_F(CoapReply, MessageIdZeroStaysZero)
{
    mTemperature->reply = Reply::Ack203;
    mDiscover->reply = Reply::Non205Eid;
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 0));
    receive(coapRequest(kConfirmable, 1, {"ca", "di"}, 0));
    // The stack puts no id of its own in place of a request id of 0: the acknowledgement and the
    // non-confirmable reply both decode with id 0.
    const std::vector<OtTestPlatform::SentDatagram> sent = flush();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& datagram : sent)
    {
        EXPECT_EQ(decodeWithLibcoap(datagram.bytes).messageId, 0);
    }
}

TEST_F(CoapReply, RepliesQueuedWhenIp6GoesDownAreDroppedNotSent)
{
    mTemperature->reply = Reply::Ack203;
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}));
    // Disabling IPv6 while the reply still waits for its tasklet discards it, and the free count
    // equal to the total shows that its buffers came back too.
    ASSERT_EQ(otIp6SetEnabled(mInstance, false), OT_ERROR_NONE);
    EXPECT_TRUE(flush().empty());
    EXPECT_EQ(bufferInfo().mFreeBuffers, bufferInfo().mTotalBuffers);
}

TEST_F(CoapReply, TheCacheAnswersARetransmissionFromTheSamePeerAndId)
{
    mTemperature->reply = Reply::Ack203;
    const CoapRequest post = coapRequest(kConfirmable, 2, {"ca", "te"}, 0x0a0b, {1, 2, 3, 4});
    receive(post);
    const std::vector<OtTestPlatform::SentDatagram> first = flush();
    ASSERT_EQ(first.size(), 1u);

    // The same bytes from the same address and port must be answered by the cache.
    receive(post);
    const std::vector<OtTestPlatform::SentDatagram> again = flush();
    EXPECT_EQ(mTemperature->calls.size(), 1u) << "a retransmission reached the handler";
    ASSERT_EQ(again.size(), 1u);
    // The kept copy matches the first reply byte for byte, token and id included.
    EXPECT_EQ(again[0].bytes, first[0].bytes);
    EXPECT_EQ(again[0].info.mPeerPort, mPeerPort);

    // Another port, another address or another id is another request.
    receiveFrom(post, mPeer, uint16_t(mPeerPort + 1));
    receiveFrom(post, OtTestPlatform::address("fd00::212:4b00:1a23:c4e"), mPeerPort);
    CoapRequest next = post;
    next.messageId = 0x0a0c;
    receive(next);
    // One handled call for the first request plus one for each of the three variants makes 4. The
    // first request's copy is not resent here, so three datagrams leave.
    EXPECT_EQ(mTemperature->calls.size(), 4u);
    EXPECT_EQ(flush().size(), 3u);
}

TEST_F(CoapReply, InATinyCacheEveryPartOfTheKeyStillCounts)
{
    // With one entry the lookup has almost no buckets to tell keys apart.
    // Each request differs from the one kept before it in one respect only.
    mCacheCapacity = 1;
    // The capacity is set before restart() so that the restarted stack uses a one-entry cache.
    restart();
    mTemperature->reply = Reply::Ack203;
    size_t expectedCalls = 0;
    for (uint16_t step = 0; step < 16; ++step)
    {
        SCOPED_TRACE(step);
        // Ports and ids advance by 2 per step, so the port + 1 and id + 1 used inside a step never
        // equal another step's values. The last address byte gets 1 + step added, so each step's
        // other address is new as well.
        const uint16_t port = uint16_t(mPeerPort + 2 * step);
        CoapRequest post = coapRequest(kConfirmable, 2, {"ca", "te"}, uint16_t(0x0500 + 2 * step));
        otIp6Address other = mPeer;
        other.mFields.m8[15] = uint8_t(other.mFields.m8[15] + 1 + step);

        // Within a step, each of the first four receives differs from the one before it in port,
        // then address, then id, and each reaches the handler. Only the fifth, an exact repeat of
        // the fourth, is answered from the single kept entry, so calls grow by 4 a step.
        receiveFrom(post, mPeer, port);
        EXPECT_EQ(mTemperature->calls.size(), ++expectedCalls);
        receiveFrom(post, mPeer, uint16_t(port + 1));
        EXPECT_EQ(mTemperature->calls.size(), ++expectedCalls) << "another port";
        receiveFrom(post, other, uint16_t(port + 1));
        EXPECT_EQ(mTemperature->calls.size(), ++expectedCalls) << "another address";
        post.messageId = uint16_t(post.messageId + 1);
        receiveFrom(post, other, uint16_t(port + 1));
        EXPECT_EQ(mTemperature->calls.size(), ++expectedCalls) << "another id";
        receiveFrom(post, other, uint16_t(port + 1));
        EXPECT_EQ(mTemperature->calls.size(), expectedCalls) << "the same request again";
        // Emptying the send queue between steps keeps replies from piling up.
        flush();
    }
}

TEST_F(CoapReply, ARetransmissionBeforeTheReplyLeftIsAnsweredNotHandled)
{
    mTemperature->reply = Reply::Ack203;
    const CoapRequest post = coapRequest(kConfirmable, 2, {"ca", "te"}, 0x0a0b);
    receive(post);
    // The second copy arrives before any tasklet has run, so the reply is kept as soon as the
    // handler sends it, not when it leaves. Both the handled reply and the cached answer are sent.
    receive(post);
    EXPECT_EQ(mTemperature->calls.size(), 1u);
    EXPECT_EQ(flush().size(), 2u);
}

TEST_F(CoapReply, OnlyAcknowledgementsWithACodeAreKept)
{
    mDiscover->reply = Reply::Non205Eid;
    const CoapRequest get = coapRequest(kConfirmable, 1, {"ca", "di"}, 0x0033);
    receive(get);
    receive(get);
    // Non205Eid answers the confirmable GET with a non-confirmable 2.05, which is not kept, so the
    // repeat reaches the handler again.
    EXPECT_EQ(mDiscover->calls.size(), 2u) << "a non-confirmable reply is not kept";
    EXPECT_EQ(flush().size(), 2u);
    // Nothing is kept, so no expiry alarm runs.
    EXPECT_FALSE(OtTestPlatform::alarmRunning());

    // The stack's own 4.04 is not kept either: it needs no handler to repeat.
    receive(coapRequest(kConfirmable, 2, {"ca", "zz"}, 0x0034));
    // No resource answers "ca/zz", so the stack's own 4.04 goes out, and it leaves no alarm
    // running either.
    EXPECT_EQ(flush().size(), 1u);
    EXPECT_FALSE(OtTestPlatform::alarmRunning());
}

TEST_F(CoapReply, AKeptReplyExpiresAfterTheExchangeLifetime)
{
    mTemperature->reply = Reply::Ack203;
    const CoapRequest post = coapRequest(kConfirmable, 2, {"ca", "te"}, 0x0101);
    receive(post);
    flush();
    // Keeping a reply starts the alarm that later expires it.
    EXPECT_TRUE(OtTestPlatform::alarmRunning());

    // At lifetime − 1 ms the entry still answers. One more millisecond reaches the lifetime, the
    // entry expires and, with the cache now empty, the alarm stops.
    OtTestPlatform::advanceClock(kLifetimeMs - 1);
    receive(post);
    EXPECT_EQ(mTemperature->calls.size(), 1u) << "still kept 1 ms before expiry";
    EXPECT_EQ(flush().size(), 1u);

    OtTestPlatform::advanceClock(1);
    EXPECT_FALSE(OtTestPlatform::alarmRunning()) << "nothing kept, no alarm";
    receive(post);
    // After expiry the same request counts as a new one, and the handler runs a second time.
    EXPECT_EQ(mTemperature->calls.size(), 2u);
    EXPECT_EQ(flush().size(), 1u);
}

TEST_F(CoapReply, ExpiryWorksAcrossTheClockWrap)
{
    // The clock starts 1000 ms short of the 32-bit wrap. The first request is kept at UINT32_MAX −
    // 1000 and the second, 2000 ms later, at 999 after the wrap.
    OtTestPlatform::reset(UINT32_MAX - 1000);
    restart();
    bringUpNetwork();
    mTemperature->reply = Reply::Ack203;
    const CoapRequest first = coapRequest(kConfirmable, 2, {"ca", "te"}, 1);
    const CoapRequest second = coapRequest(kConfirmable, 2, {"ca", "te"}, 2);
    receive(first);
    OtTestPlatform::advanceClock(2000);
    receive(second);
    flush();

    // Now the first request is exactly one lifetime old and the second is 2000 ms younger. The
    // first reaches the handler again (3 calls), and the second is still answered from the cache.
    OtTestPlatform::advanceClock(kLifetimeMs - 2000);
    receive(first);
    receive(second);
    EXPECT_EQ(mTemperature->calls.size(), 3u) << "only the first one has expired";
    flush();

    // Another 2000 ms brings the second to its lifetime, so it is handled again, for 4 calls.
    OtTestPlatform::advanceClock(2000);
    receive(second);
    EXPECT_EQ(mTemperature->calls.size(), 4u);
}

TEST_F(CoapReply, AFullCacheLetsTheOldestGo)
{
    mCacheCapacity = 3;
    restart();
    mTemperature->reply = Reply::Ack203;
    // Ids 1 to 4 overfill a three-entry cache by one, so keeping id 4 lets id 1 go.
    for (uint16_t id = 1; id <= 4; ++id)
    {
        receive(coapRequest(kConfirmable, 2, {"ca", "te"}, id));
    }
    flush();
    ASSERT_EQ(mTemperature->calls.size(), 4u);

    // Ids 2 to 4 are still kept, so none of them reaches the handler.
    for (uint16_t id = 2; id <= 4; ++id)
    {
        receive(coapRequest(kConfirmable, 2, {"ca", "te"}, id));
    }
    EXPECT_EQ(mTemperature->calls.size(), 4u) << "the three newest are kept";
    // Id 1 was let go, so it is handled again (5 calls). With the three cached answers, four
    // datagrams leave.
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 1));
    EXPECT_EQ(mTemperature->calls.size(), 5u) << "the oldest went first";
    EXPECT_EQ(flush().size(), 4u);
}

TEST_F(CoapReply, LargeRepliesAreKeptWholeAcrossTheEndOfTheStore)
{
    mCacheCapacity = 4;
    restart();
    mTemperature->reply = Reply::AckContent;
    std::vector<std::vector<uint8_t>> sentBytes;
    // Ten replies in a four-entry store take the kept copies past the store's end several times,
    // and after each one the retransmission must still match it.
    for (uint16_t id = 1; id <= 10; ++id)
    {
        // Each reply carries 40 bytes of its own id, so an answer built from another entry would
        // not match the bytes just sent.
        mTemperature->payload.assign(40, uint8_t(id));
        receive(coapRequest(kConfirmable, 2, {"ca", "te"}, id, {uint8_t(id)}));
        const std::vector<OtTestPlatform::SentDatagram> sent = flush();
        ASSERT_EQ(sent.size(), 1u);
        sentBytes.push_back(sent[0].bytes);

        // The newest copy always answers, byte for byte.
        receive(coapRequest(kConfirmable, 2, {"ca", "te"}, id, {uint8_t(id)}));
        const std::vector<OtTestPlatform::SentDatagram> again = flush();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].bytes, sentBytes.back()) << id;
    }
    EXPECT_EQ(mTemperature->calls.size(), 10u);
    // Id 1 was displaced long ago, so it reaches the handler, for 11 calls.
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 1, {1}));
    EXPECT_EQ(mTemperature->calls.size(), 11u) << "the first is long gone";
    flush();

    // A reply larger than the whole store is sent but not kept.
    mCacheCapacity = 1;
    restart();
    mTemperature->reply = Reply::AckContent;
    mTemperature->payload.assign(60, 0x77);
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 99));
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 99));
    EXPECT_EQ(mTemperature->calls.size(), 2u);
    EXPECT_EQ(flush().size(), 2u);
}

TEST_F(CoapReply, AtTheServicesFullPaceAReplyIsKeptForItsWholeLifetime)
{
    // One request per step of the service's loop, each from another node, for
    // two lifetimes. Now and then a step carries instead a retransmission of
    // the oldest request still within its lifetime, which ends before the next
    // step; at that next step it comes once more, and its lifetime is over.
    mTemperature->reply = Reply::Ack203;
    constexpr uint32_t kStepMs = OT_HOST_SERVICE_STEP_MS;
    // The number of service steps in one exchange lifetime; the clock checks below fail unless
    // that many steps span exactly one lifetime.
    constexpr uint32_t kStepsPerLifetime = kLifetimeMs / kStepMs;
    // Writes the step number big-endian into the last four bytes of fd00::, so step 0x12345 gives
    // fd00::1:2345 and every step has a node of its own.
    auto node = [](uint32_t aStep)
    {
        otIp6Address address = OtTestPlatform::address("fd00::");
        for (int byte = 0; byte < 4; ++byte)
        {
            address.mFields.m8[12 + byte] = uint8_t(aStep >> (24 - 8 * byte));
        }
        return address;
    };
    // True when the request reached the handler, false when the cache answered.
    auto handled = [this](const otIp6Address& aNode)
    {
        // Every call sends the same id 0x0100, expects one datagram back and moves the clock one
        // step, so only the node tells the requests apart.
        const size_t before = mTemperature->calls.size();
        receiveFrom(coapRequest(kConfirmable, 2, {"ca", "te"}, 0x0100), aNode, mPeerPort);
        EXPECT_EQ(flush().size(), 1u);
        OtTestPlatform::advanceClock(kStepMs);
        return mTemperature->calls.size() != before;
    };

    int checks = 0;
    // The test passes only if the cache still holds a reply from every node of the last lifetime
    // at one request per step.
    for (uint32_t step = 0; step < 2 * kStepsPerLifetime; ++step)
    {
        // Every step in the first lifetime, and every later step that is not a multiple of 1000,
        // brings a new node, and each must reach the handler.
        if (step < kStepsPerLifetime || step % 1000 != 0)
        {
            ASSERT_TRUE(handled(node(step))) << "step " << step;
            continue;
        }
        SCOPED_TRACE("step " + std::to_string(step));
        // Sent (kStepsPerLifetime - 1) steps ago, by a node of its own.
        const uint32_t oldest = step - (kStepsPerLifetime - 1);
        // That request is one step short of a lifetime old, so its kept reply must still answer.
        ASSERT_EQ(OtTestPlatform::now() - oldest * kStepMs, kLifetimeMs - kStepMs);
        EXPECT_FALSE(handled(node(oldest))) << "forgotten before its lifetime ended";
        // The second retransmission uses up the next step; one step later the age is exactly the
        // lifetime, and the request must reach the handler.
        ++step;
        ASSERT_EQ(OtTestPlatform::now() - oldest * kStepMs, kLifetimeMs);
        EXPECT_TRUE(handled(node(oldest))) << "answered after its lifetime";
        ++checks;
    }
    // The multiples of 1000 in the second lifetime are expected to give ten checks.
    EXPECT_EQ(checks, 10);
}

TEST_F(CoapReply, LibcoapReadsWhatTheStackSends)
{
    mTemperature->reply = Reply::Ack203;
    mDiscover->reply = Reply::Non205Eid;
    const std::vector<uint8_t> token = {1, 2, 3, 4, 5, 6, 7, 8};
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}, 0xfedc, token));
    receive(coapRequest(kConfirmable, 1, {"ca", "di"}, 0x0001, token));
    // Code 4 to "ca/xx", a path with no resource, is answered by the stack's own 4.04.
    receive(coapRequest(kConfirmable, 4, {"ca", "xx"}, 0x8000, {0x42}));
    // The bare header 0x40 0x00 with id 0x7766 is a confirmable empty message, a ping, which the
    // stack answers with a reset.
    receive(std::vector<uint8_t>{0x40, 0x00, 0x77, 0x66}, nodeAddress());
    const std::vector<OtTestPlatform::SentDatagram> sent = flush();
    ASSERT_EQ(sent.size(), 4u);

    const otIp6Address* eid = otThreadGetMeshLocalEid(mInstance);
    // Each length is the 4-byte header plus the token. The discovery reply also has the 0xff
    // marker and the 16-byte EID: 4 + 8 + 1 + 16 = 29. Codes 0x43, 0x45 and 0x84 are 2.03, 2.05
    // and 4.04.
    const struct
    {
        int type;
        int code;
        int messageId;
        std::vector<uint8_t> token;
        std::vector<uint8_t> payload;
        size_t length;
    } expected[] = {
        {kAcknowledgement, 0x43, 0xfedc, token, {}, 12},
        {kNonConfirmable, 0x45, 0x0001, token, {eid->mFields.m8, eid->mFields.m8 + 16}, 29},
        {kAcknowledgement, 0x84, 0x8000, {0x42}, {}, 5},
        {kReset, 0x00, 0x7766, {}, {}, 4},
    };
    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Each datagram is parsed by libcoap, not by the stack's own code, and none of them may
        // carry an option.
        const LibcoapDecoded decoded = decodeWithLibcoap(sent[i].bytes);
        ASSERT_TRUE(decoded.parsed);
        EXPECT_EQ(decoded.type, expected[i].type);
        EXPECT_EQ(decoded.code, expected[i].code);
        EXPECT_EQ(decoded.messageId, expected[i].messageId);
        EXPECT_EQ(decoded.token, expected[i].token);
        EXPECT_EQ(decoded.payload, expected[i].payload);
        EXPECT_TRUE(decoded.options.empty());
        EXPECT_EQ(sent[i].bytes.size(), expected[i].length);
    }
}

} // namespace
