/*
 * Drives the stack's CoAP dispatch end to end through CoapFixture. Datagrams are injected through
 * the test platform, the two recording records show which handler ran and with what, and flush
 * returns what the stack sent itself. The tests cover exact path matching over unicast and two
 * multicast groups, the shape of the stack's own 4.04 answers, handler arguments, a ping, silent
 * drops of datagrams that are no request, another port, a disabled IP6 layer, duplicate
 * registration, and a node without CoAP started.
 */
#include "StackFixture.h"
#include "support/StreamCapture.h"

#include <unistd.h>

#include <cstring>

namespace
{

using namespace StackTest;

using CoapDispatch = CoapFixture;

// Compares all OT_IP6_ADDRESS_SIZE bytes of the two addresses.
bool sameAddress(const otIp6Address& a, const otIp6Address& b)
{
    return std::memcmp(a.mFields.m8, b.mFields.m8, OT_IP6_ADDRESS_SIZE) == 0;
}

TEST_F(CoapDispatch, OnlyTheExactWholePathReachesARecord)
{
    struct Case
    {
        const char* name;
        CoapRequest datagram;
        const char* handledBy; // null: no record
    };
    // "one segment holding the slash" reaching ca/te shows that segments are compared as one
    // slash-joined string, case-sensitively. Query, host, format and method leave matching alone.
    const std::vector<Case> cases = {
        {"ca/te", coapRequest(kConfirmable, 2, {"ca", "te"}), "ca/te"},
        {"ca/di", coapRequest(kConfirmable, 1, {"ca", "di"}), "ca/di"},
        {"with a query", coapRequest(kConfirmable, 2, {"ca", "te"}).option(kUriQuery, "id=3"),
         "ca/te"},
        {"with host and format",
         coapRequest(kConfirmable, 2, {"ca", "te"})
             .option(kUriHost, "gw")
             .option(kContentFormat, "*"),
         "ca/te"},
        {"one segment holding the slash", coapRequest(kConfirmable, 2, {"ca/te"}), "ca/te"},
        {"PUT reaches the record too", coapRequest(kConfirmable, 3, {"ca", "te"}), "ca/te"},
        {"DELETE reaches the record too", coapRequest(kNonConfirmable, 4, {"ca", "di"}), "ca/di"},
        {"prefix only", coapRequest(kConfirmable, 2, {"ca"}), nullptr},
        {"upper case", coapRequest(kConfirmable, 2, {"CA", "TE"}), nullptr},
        {"further segment", coapRequest(kConfirmable, 2, {"ca", "te", "x"}), nullptr},
        {"trailing empty segment", coapRequest(kConfirmable, 2, {"ca", "te", ""}), nullptr},
        {"leading empty segment", coapRequest(kConfirmable, 2, {"", "ca", "te"}), nullptr},
        {"no path", coapRequest(kConfirmable, 2, {}), nullptr},
        {"path in a query", coapRequest(kConfirmable, 2, {}).option(kUriQuery, "ca/te"), nullptr},
        {"shorter last segment", coapRequest(kConfirmable, 2, {"ca", "t"}), nullptr},
    };
    const otIp6Address groups[] = {OtTestPlatform::address("ff02::1"),
                                   OtTestPlatform::address("ff03::1")};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Round 0 sends to the node's EID, and rounds 1 and 2 send to groups[0] and groups[1], so
        // every case is tried three times.
        for (int multicast = 0; multicast < 3; ++multicast)
        {
            SCOPED_TRACE(multicast == 0 ? "unicast" : "multicast");
            // Cleared each round, so the counts below refer only to this delivery.
            mTemperature->calls.clear();
            mDiscover->calls.clear();
            receive(c.datagram.encode(), multicast == 0 ? nodeAddress() : groups[multicast - 1]);
            const std::vector<OtTestPlatform::SentDatagram> sent = flush();

            const char* handledBy = nullptr;
            if (!mTemperature->calls.empty())
            {
                handledBy = "ca/te";
            }
            if (!mDiscover->calls.empty())
            {
                EXPECT_EQ(handledBy, nullptr) << "two records got one request";
                handledBy = "ca/di";
            }
            EXPECT_STREQ(handledBy, c.handledBy);
            EXPECT_EQ(mTemperature->calls.size() + mDiscover->calls.size(), c.handledBy ? 1u : 0u);
            // Only a unicast miss gets an answer from the stack. A hit is left to its record,
            // which has reply None here, and a multicast miss gets nothing.
            if (c.handledBy != nullptr || multicast != 0)
            {
                EXPECT_TRUE(sent.empty()) << "the stack answers nothing itself here";
            }
            else
            {
                ASSERT_EQ(sent.size(), 1u);
                const LibcoapDecoded reply = decodeWithLibcoap(sent[0].bytes);
                // 0x84 is the 4.04 code.
                EXPECT_EQ(reply.code, 0x84);
            }
        }
    }
}

TEST_F(CoapDispatch, NotFoundTakesTheShapeOfTheRequest)
{
    const std::vector<uint8_t> token = {0xa1, 0xb2, 0xc3};
    // All three arrive before one flush, and the answers come out in arrival order.
    receive(coapRequest(kConfirmable, 2, {"ca", "xx"}, 0x1234, token));
    receive(coapRequest(kNonConfirmable, 2, {"ca", "xx"}, 0x2222, token));
    receive(coapRequest(kNonConfirmable, 1, {"ca", "yy"}, 0x2223, {}));
    const std::vector<OtTestPlatform::SentDatagram> sent = flush();
    ASSERT_EQ(sent.size(), 3u);

    // Confirmable: piggybacked in an acknowledgement.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x63, 0x84, 0x12, 0x34, 0xa1, 0xb2, 0xc3}));
    // Non-confirmable: a non-confirmable answer with an id of the stack's own.
    const LibcoapDecoded second = decodeWithLibcoap(sent[1].bytes);
    const LibcoapDecoded third = decodeWithLibcoap(sent[2].bytes);
    ASSERT_TRUE(second.parsed);
    ASSERT_TRUE(third.parsed);
    EXPECT_EQ(second.type, kNonConfirmable);
    EXPECT_EQ(second.code, 0x84);
    EXPECT_EQ(second.token, token);
    EXPECT_TRUE(second.payload.empty());
    EXPECT_TRUE(second.options.empty());
    EXPECT_EQ(third.type, kNonConfirmable);
    EXPECT_TRUE(third.token.empty());
    // Both requests are non-confirmable, so both answers carry ids that the stack picks, and these
    // must differ.
    EXPECT_NE(second.messageId, third.messageId) << "each non-confirmable answer has a fresh id";

    // Each answer goes back to the sender's address and port, from the CoAP port on the address
    // that the request was sent to.
    for (const auto& datagram : sent)
    {
        EXPECT_TRUE(sameAddress(datagram.info.mPeerAddr, mPeer));
        EXPECT_EQ(datagram.info.mPeerPort, mPeerPort);
        EXPECT_EQ(datagram.info.mSockPort, OT_DEFAULT_COAP_PORT);
        EXPECT_TRUE(sameAddress(datagram.info.mSockAddr, nodeAddress()));
    }
}

TEST_F(CoapDispatch, TheHandlerGetsPayloadContextAndAddresses)
{
    CoapRequest post =
        coapRequest(kNonConfirmable, 2, {"ca", "te"}, 0x0007, {9, 8, 7, 6, 5, 4, 3, 2});
    post.option(kUriQuery, "a=b");
    post.payload = {0xd7, 0, 0, 0, 0x2d, 0, 0, 0, 3, 0, 0, 0, 0x78, 0};
    const std::vector<uint8_t> bytes = post.encode();
    receive(post);

    ASSERT_EQ(mTemperature->calls.size(), 1u);
    const HandledRequest& call = mTemperature->calls[0];
    EXPECT_EQ(call.context, mTemperature.get());
    EXPECT_EQ(call.code, OT_COAP_CODE_POST);
    EXPECT_EQ(call.type, OT_COAP_TYPE_NON_CONFIRMABLE);
    EXPECT_EQ(call.messageId, 0x0007);
    EXPECT_EQ(call.token, post.token);
    EXPECT_EQ(call.length, bytes.size());
    // The offset points just behind the marker, so it equals the datagram length minus the payload
    // size.
    EXPECT_EQ(call.offset, bytes.size() - post.payload.size()) << "offset behind the marker";
    EXPECT_EQ(call.payload, post.payload);
    EXPECT_TRUE(sameAddress(call.info.mPeerAddr, mPeer));
    EXPECT_EQ(call.info.mPeerPort, mPeerPort);
    EXPECT_TRUE(sameAddress(call.info.mSockAddr, nodeAddress()));
    EXPECT_EQ(call.info.mSockPort, OT_DEFAULT_COAP_PORT);

    // Without a marker the payload is empty: offset and length meet at the end.
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}));
    ASSERT_EQ(mTemperature->calls.size(), 2u);
    EXPECT_EQ(mTemperature->calls[1].offset, mTemperature->calls[1].length);
    // With reply None, not even the confirmable request gets an acknowledgement.
    EXPECT_TRUE(flush().empty()) << "no acknowledgement of the stack's own";
}

TEST_F(CoapDispatch, AMulticastRequestReachesItsRecordWithTheGroupAsSocket)
{
    const otIp6Address group = OtTestPlatform::address("ff03::1");
    mDiscover->reply = Reply::Non205Eid;
    receive(coapRequest(kNonConfirmable, 1, {"ca", "di"}).encode(), group);
    ASSERT_EQ(mDiscover->calls.size(), 1u);
    EXPECT_TRUE(sameAddress(mDiscover->calls[0].info.mSockAddr, group));

    const std::vector<OtTestPlatform::SentDatagram> sent = flush();
    ASSERT_EQ(sent.size(), 1u);
    // The socket address of the reply is left all zero instead of carrying the group.
    EXPECT_TRUE(sameAddress(sent[0].info.mSockAddr, otIp6Address{}))
        << "a reply to a group request leaves from an address the platform picks";
    EXPECT_TRUE(sameAddress(sent[0].info.mPeerAddr, mPeer));
    EXPECT_EQ(sent[0].info.mPeerPort, mPeerPort);
}

TEST_F(CoapDispatch, APingGetsAReset)
{
    // An empty confirmable message, handled by the stack without any record, is answered with a
    // reset to the sender's port.
    receive(std::vector<uint8_t>{0x40, 0x00, 0x42, 0x43}, nodeAddress());
    const std::vector<OtTestPlatform::SentDatagram> sent = flush();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x70, 0x00, 0x42, 0x43}));
    EXPECT_EQ(sent[0].info.mPeerPort, mPeerPort);
}

TEST_F(CoapDispatch, WhatIsNoRequestIsDroppedWithoutATrace)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"three bytes", {0x40, 0x01, 0x00}},
        {"version 2", {0x80, 0x01, 0x00, 0x01, 0xb2, 'c', 'a'}},
        {"version 0", {0x00, 0x01, 0x00, 0x01}},
        {"token length 9", {0x49, 0x01, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"token cut short", {0x44, 0x01, 0x00, 0x01, 1, 2}},
        {"marker without payload", {0x40, 0x02, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 't', 'e', 0xff}},
        {"option longer than the datagram", {0x40, 0x02, 0x00, 0x01, 0xb5, 'c', 'a'}},
        {"option delta 15", {0x40, 0x02, 0x00, 0x01, 0xf1, 'x'}},
        {"option length byte missing", {0x40, 0x01, 0x00, 0x01, 0xbd}},
        {"Content-Format of 3 bytes", {0x40, 0x02, 0x00, 0x01, 0xc3, 1, 2, 3}},
        {"Uri-Host of 0 bytes", {0x40, 0x02, 0x00, 0x01, 0x30}},
        {"empty with a token", {0x41, 0x00, 0x00, 0x01, 0x55}},
        {"empty with bytes behind", {0x40, 0x00, 0x00, 0x01, 0xff, 0x01}},
        {"empty non-confirmable", {0x50, 0x00, 0x00, 0x01}},
        {"empty acknowledgement", {0x60, 0x00, 0x00, 0x01}},
        {"reset", {0x70, 0x00, 0x00, 0x01}},
        {"response 2.05", {0x60, 0x45, 0x00, 0x01}},
        {"non-confirmable 4.04", {0x50, 0x84, 0x00, 0x01}},
        {"FETCH 0.05", {0x40, 0x05, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 't', 'e'}},
        {"GET in an acknowledgement", {0x60, 0x01, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 'd', 'i'}},
        {"GET in a reset", {0x70, 0x01, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 'd', 'i'}},
        {"class 7", {0x40, 0xe1, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 't', 'e'}},
    };
    // Nor a line on either stream: a sender must not be able to grow the log.
    StreamCapture out(STDOUT_FILENO);
    // Both captures cover the whole loop, so any line that the stack logs for any case is caught;
    // take restores each stream before its content is compared.
    StreamCapture err(STDERR_FILENO);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        receive(c.bytes, nodeAddress());
        EXPECT_TRUE(flush().empty());
    }
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(err.take(), "");
    EXPECT_TRUE(mTemperature->calls.empty());
    EXPECT_TRUE(mDiscover->calls.empty());
}

TEST_F(CoapDispatch, OtherPortsAndAStackWithIp6DownHearNothing)
{
    // The datagram is aimed at port 5684, not at the CoAP port, so no record may see it and
    // nothing may be sent.
    ASSERT_TRUE(OtTestPlatform::inject(coapRequest(kConfirmable, 1, {"ca", "di"}).encode(), mPeer,
                                       mPeerPort, nodeAddress(), 5684));
    EXPECT_TRUE(mDiscover->calls.empty());
    EXPECT_TRUE(flush().empty());

    // With IP6 down, inject itself reports failure.
    ASSERT_EQ(otIp6SetEnabled(mInstance, false), OT_ERROR_NONE);
    EXPECT_FALSE(OtTestPlatform::inject(coapRequest(kConfirmable, 1, {"ca", "di"}).encode(), mPeer,
                                        mPeerPort, nodeAddress()));
    EXPECT_TRUE(mDiscover->calls.empty());
}

TEST_F(CoapDispatch, ARecordRegisteredTwiceIsRefusedAndTheListKeepsItsOrder)
{
    EXPECT_EQ(otCoapAddResource(mInstance, &mTemperature->record), OT_ERROR_ALREADY);
    EXPECT_EQ(otCoapAddResource(mInstance, &mDiscover->record), OT_ERROR_ALREADY);
    // Records are chained through mNext with the newest first, and a refused duplicate leaves the
    // chain as it was.
    EXPECT_EQ(mDiscover->record.mNext, &mTemperature->record) << "the latest stands first";
    EXPECT_EQ(mTemperature->record.mNext, nullptr);
    EXPECT_EQ(otCoapStart(mInstance, OT_DEFAULT_COAP_PORT), OT_ERROR_ALREADY);

    // Of two records with one path, the one registered last serves it.
    RecordingResource shadow("ca/te", mInstance);
    // shadow lives on the test's stack and now stands first in the chain, which is why it serves
    // "ca/te" ahead of mTemperature.
    ASSERT_EQ(otCoapAddResource(mInstance, &shadow.record), OT_ERROR_NONE);
    receive(coapRequest(kConfirmable, 2, {"ca", "te"}));
    EXPECT_EQ(shadow.calls.size(), 1u);
    EXPECT_TRUE(mTemperature->calls.empty());
}

TEST_F(CoapDispatch, NothingIsServedBeforeCoapStarts)
{
    // StackFixture::restart is called, not CoapFixture's, so the new instance has a network but
    // CoAP is never started and no record is registered.
    OtTestPlatform::clearSettings();
    StackFixture::restart();
    bringUpNetwork();
    receive(coapRequest(kConfirmable, 1, {"ca", "di"}));
    EXPECT_TRUE(flush().empty()) << "no CoAP service, no 4.04";
}

} // namespace
