#ifndef OT_HOST_COAP_SERVICE_HPP_
#define OT_HOST_COAP_SERVICE_HPP_

#include <cstdint>

#include <coap3/coap.h>

#include <openthread/coap.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>

#include "Message.hpp"
#include "MessagePool.hpp"
#include "Random.hpp"
#include "ResponseCache.hpp"
#include "SendQueue.hpp"

namespace ot::host
{

// The application's CoAP service on one UDP port: parses what arrives with
// libcoap, hands requests to the registered resources by their Uri-Path,
// answers what matches none, and sends the replies it is given.
class CoapService
{
public:
    // Room a frame needs in front of the CoAP message: IPv6 and UDP headers.
    static constexpr uint16_t kFrameHeaderRoom = 48;

    void init(otInstance* aInstance, MessagePool& aPool, SendQueue& aSendQueue,
              ResponseCache& aCache, Random& aRandom);
    void release();

    otError start(uint16_t aPort);
    otError addResource(otCoapResource& aResource);

    // One received datagram; anything but a CoAP message to our port is dropped.
    void receive(const uint8_t* aData, uint16_t aLength, const otMessageInfo& aInfo);

    // Takes aReply for sending to the peer of aRequestInfo; on an error the
    // message stays the caller's, unchanged.
    otError sendResponse(Message& aReply, const otMessageInfo& aRequestInfo);

private:
    void handle(Message& aRequest, const uint8_t* aData, uint16_t aLength,
                const otMessageInfo& aInfo);
    bool dispatch(Message& aRequest, uint16_t aLength, const otMessageInfo& aInfo);
    // A reply of the stack's own: header and token only.
    void answer(otCoapType aType, otCoapCode aCode, uint16_t aMessageId,
                const coap_bin_const_t& aToken, const otMessageInfo& aRequestInfo);
    void resend(const ResponseCache::Reply& aReply, const otMessageInfo& aRequestInfo);
    // Queues a reply the stack built itself, or frees it when building or
    // reserving the frame's room failed.
    void queueOwnReply(Message& aReply, otError aBuildError, const otMessageInfo& aRequestInfo);
    otMessageInfo replyInfo(const otMessageInfo& aRequestInfo) const;

    otInstance* mInstance = nullptr;
    MessagePool* mPool = nullptr;
    SendQueue* mSendQueue = nullptr;
    ResponseCache* mCache = nullptr;
    Random* mRandom = nullptr;
    // Reused for every datagram, so parsing allocates only when one is larger
    // than all before it.
    coap_pdu_t* mPdu = nullptr;
    otCoapResource* mResources = nullptr;
    uint16_t mPort = 0;
    bool mStarted = false;
    uint16_t mNextMessageId = 0;
};

} // namespace ot::host

#endif
