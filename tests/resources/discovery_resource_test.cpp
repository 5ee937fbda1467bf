/*
 * Checks the "ca/di" handler. A GET is answered with a non-confirmable 2.05 Content reply whose
 * payload is the node's 16-byte mesh-local EID. The handler also writes a console line naming the
 * requester, with each IPv6 group in decimal. Each reply is checked twice, against hand-built
 * bytes and through libcoap's parser, so an error in either decoding shows up. Methods other than
 * GET get no reply and no line.
 */
#include "ResourceFixture.h"
#include "support/LibcoapDecoding.h"

#include <gtest/gtest.h>

#include <coap3/coap.h>

#include <string>
#include <vector>

namespace
{

using namespace PellworthTest;
using OtTestPlatform::SentDatagram;

using DiscoveryResourceTest = ResourceTest;

// The expected console line; takeOutput has already replaced its timestamp with "<ts>", so the
// comparison is exact.
std::string discoveryLine(const std::string& console)
{
    return "\n\r<ts> Server received discover from [" + console + "]\n";
}

// One request shape: the message type, the message id and the token to send with the discovery
// GET.
struct DiscoveryCase
{
    const char* name;
    uint8_t type;
    uint16_t messageId;
    std::vector<uint8_t> token;
};

TEST_F(DiscoveryResourceTest, ReplyIsNonConfirmableContentWithTheMeshLocalEid)
{
    const std::vector<DiscoveryCase> cases = {
        {"no token", kConfirmable, 0x4321, {}},
        {"8-byte token", kConfirmable, 0x0102, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"non-confirmable", kNonConfirmable, 0x0a0b, {0x5a}},
        {"message id 0", kConfirmable, 0, {0x11, 0x22}},
    };
    const std::vector<uint8_t> eid = meshLocalEid();
    for (const DiscoveryCase& discover : cases)
    {
        SCOPED_TRACE(discover.name);
        CoapRequest request = discovery(discover.messageId);
        request.type = discover.type;
        request.token = discover.token;
        const std::vector<SentDatagram> sent = exchange(request, "fd00::1", 50000);
        ASSERT_EQ(sent.size(), 1u);

        // 0x50 is version 1 and type Non-confirmable, with the token length in the low four bits.
        // The reply is non-confirmable even when the request was confirmable.
        std::vector<uint8_t> expected = {static_cast<uint8_t>(0x50 | discover.token.size()), 0x45,
                                         static_cast<uint8_t>(discover.messageId >> 8),
                                         static_cast<uint8_t>(discover.messageId)};
        expected.insert(expected.end(), discover.token.begin(), discover.token.end());
        expected.push_back(0xff);
        expected.insert(expected.end(), eid.begin(), eid.end());
        EXPECT_EQ(sent[0].bytes, expected);
        // 4 header bytes, 1 payload marker and 16 EID bytes make 21, plus the token's length.
        EXPECT_EQ(sent[0].bytes.size(), 21u + discover.token.size());
        EXPECT_EQ(sent[0].info.mSockPort, OtTestPlatform::kCoapPort);
        EXPECT_EQ(sent[0].info.mPeerPort, 50000);
        // For fd00::1, fd00 prints as 64768, the zero groups as 0 and the last group as 1.
        EXPECT_EQ(takeOutput(), discoveryLine("64768:0:0:0:0:0:0:1"));

        const LibcoapDecoded parsed = decodeWithLibcoap(sent[0].bytes);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(parsed.type, COAP_MESSAGE_NON);
        EXPECT_EQ(parsed.code, COAP_RESPONSE_CODE(205));
        EXPECT_EQ(parsed.messageId, discover.messageId);
        EXPECT_EQ(parsed.token, discover.token);
        EXPECT_EQ(parsed.payload, eid);
        // The reply carries no options at all, not even a Content-Format.
        EXPECT_EQ(parsed.options.size(), 0u);
    }
}

TEST_F(DiscoveryResourceTest, RetransmissionIsHandledAgain)
{
    const CoapRequest request = discovery(0x0909);
    const std::vector<SentDatagram> first = exchange(request);
    // The identical request is handled a second time: the reply bytes are the same, and the
    // console line appears twice.
    const std::vector<SentDatagram> again = exchange(request);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].bytes, first[0].bytes);
    const std::string line = discoveryLine(kSensorConsole);
    EXPECT_EQ(takeOutput(), line + line);
}

TEST_F(DiscoveryResourceTest, MulticastRequestIsAnsweredToTheRequester)
{
    for (const char* group : {"ff02::1", "ff03::1"})
    {
        SCOPED_TRACE(group);
        const std::vector<SentDatagram> sent =
            exchangeTo(discovery(), OtTestPlatform::address(group), "fd00::2", 40000);
        ASSERT_EQ(sent.size(), 1u);
        // 4 header bytes + 2 token bytes + 1 marker + 16 EID bytes = 23.
        EXPECT_EQ(sent[0].bytes.size(), 23u); // the default two-byte token
        EXPECT_EQ(sent[0].bytes[1], 0x45);
        const otIp6Address requester = OtTestPlatform::address("fd00::2");
        // The reply goes to the unicast sender and its port, not to the multicast group.
        EXPECT_TRUE(std::equal(requester.mFields.m8, requester.mFields.m8 + 16,
                               sent[0].info.mPeerAddr.mFields.m8));
        EXPECT_EQ(sent[0].info.mPeerPort, 40000);
        EXPECT_EQ(takeOutput(), discoveryLine("64768:0:0:0:0:0:0:2"));
    }
}

// The Uri-Query option and the request's payload are ignored; the reply payload is still just the
// EID.
TEST_F(DiscoveryResourceTest, PayloadAndFurtherOptionsAreNotRead)
{
    CoapRequest request = discovery(0x0300);
    request.option(kUriQuery, "id=7");
    request.payload = {1, 2, 3};
    const std::vector<SentDatagram> sent = exchange(request);
    ASSERT_EQ(sent.size(), 1u);
    const LibcoapDecoded parsed = decodeWithLibcoap(sent[0].bytes);
    ASSERT_TRUE(parsed.parsed);
    EXPECT_EQ(parsed.payload, meshLocalEid());
    EXPECT_EQ(takeOutput(), discoveryLine(kSensorConsole));
}

TEST_F(DiscoveryResourceTest, OtherMethodsGetNoReplyAndNoLine)
{
    uint16_t messageId = 0x600;
    for (const uint8_t method : {kCodePost, kCodePut, kCodeDelete})
    {
        SCOPED_TRACE("method " + std::to_string(method));
        CoapRequest request = discovery(messageId++);
        request.code = method;
        // Nothing is sent, neither an acknowledgement nor an error code, and no line is written.
        EXPECT_TRUE(exchange(request).empty());
        EXPECT_EQ(takeOutput(), "");
    }
}

TEST_F(DiscoveryResourceTest, RequesterGroupsAreAllWrittenInDecimal)
{
    exchange(discovery(), "fd00:8000:0:0:1:0:0:ab");
    // 0x8000 prints as 32768 and 0xab as 171; every group is decimal without padding, and zero
    // groups print as 0.
    EXPECT_EQ(takeOutput(), discoveryLine("64768:32768:0:0:1:0:0:171"));
}

} // namespace
