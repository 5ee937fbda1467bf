/*
 * Counts heap allocations while the stack takes in datagrams, to show that after a first round the
 * receive path allocates nothing per datagram. A minimal handler acknowledges "ca/te". Each round
 * injects handled requests, their cached retransmissions, not-found requests, a ping and a
 * malformed message, and counts allocations only around each injection.
 */
#include "CountingAllocator.h"
#include "StackFixture.h"

#include <openthread/tasklet.h>

namespace
{

using namespace StackTest;

// Answers like the reading resource, without allocating anything itself.
void acknowledge(void* aContext, otMessage* aRequest, const otMessageInfo* aInfo)
{
    // The resource's context is the instance, given at registration.
    otInstance* instance = static_cast<otInstance*>(aContext);
    otMessage* reply = otCoapNewMessage(instance, nullptr);
    // With no buffer free, the request goes unanswered.
    if (reply == nullptr)
    {
        return;
    }
    otCoapMessageInit(reply, OT_COAP_TYPE_ACKNOWLEDGMENT, OT_COAP_CODE_VALID);
    // Echoing the id and token lets the peer match the acknowledgement to its request.
    otCoapMessageSetMessageId(reply, otCoapMessageGetMessageId(aRequest));
    otCoapMessageSetToken(reply, otCoapMessageGetToken(aRequest),
                          otCoapMessageGetTokenLength(aRequest));
    // If the send fails the reply is still the caller's and must be freed here; once the send
    // succeeds the handler no longer frees it.
    if (otCoapSendResponse(instance, reply, aInfo) != OT_ERROR_NONE)
    {
        otMessageFree(reply);
    }
}

using LeanReceive = StackFixture;

TEST_F(LeanReceive, TheStackAllocatesNothingPerDatagram)
{
    bringUpNetwork();
    otCoapResource resource{"ca/te", acknowledge, mInstance, nullptr};
    ASSERT_EQ(otCoapStart(mInstance, OT_DEFAULT_COAP_PORT), OT_ERROR_NONE);
    ASSERT_EQ(otCoapAddResource(mInstance, &resource), OT_ERROR_NONE);

    const otIp6Address node = *otThreadGetMeshLocalEid(mInstance);
    const otIp6Address group = OtTestPlatform::address("ff03::1");
    CoapRequest post = coapRequest(kConfirmable, 2, {"ca", "te"}, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    post.payload.assign(14, 0x33);
    const std::vector<uint8_t> ping = {0x40, 0x00, 0x00, 0x01};
    // Its first option header declares a five-byte option, but only one byte follows.
    const std::vector<uint8_t> malformed = {0x40, 0x02, 0x00, 0x01, 0xb5, 'c'};
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint16_t id = 0; id < 50; ++id)
    {
        post.messageId = id;
        datagrams.push_back(post.encode());
    }
    const std::vector<uint8_t> notFound = coapRequest(kNonConfirmable, 1, {"x"}).encode();
    const otIp6Address peer = OtTestPlatform::address("fd00::7");

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        size_t allocated = 0;
        size_t sent = 0;
        // Counts only inside the stack's receive path; the test platform's
        // capture of what the tasklets send allocates.
        auto receive = [&](const std::vector<uint8_t>& aDatagram, const otIp6Address& aTo)
        {
            const size_t before = allocationCount();
            OtTestPlatform::inject(aDatagram, peer, 5000, aTo);
            allocated += allocationCount() - before;
            otTaskletsProcess(mInstance);
            sent += OtTestPlatform::takeSent().size();
        };
        for (const std::vector<uint8_t>& datagram : datagrams)
        {
            receive(datagram, node); // handled, and the reply kept
            receive(datagram, node); // answered from the cache
        }
        receive(notFound, node);
        receive(notFound, group);
        receive(ping, node);
        receive(malformed, node);
        // Round 0 lets libcoap's parse buffer reach its size.
        if (round > 0)
        {
            EXPECT_EQ(allocated, 0u);
        }
        // Each POST yields two replies, the handled one and the cached one; the four other
        // datagrams yield two between them.
        EXPECT_EQ(sent, 2 * datagrams.size() + 2);
        OtTestPlatform::advanceClock(250000);
    }
}

} // namespace
