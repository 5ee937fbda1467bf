/*
 * Takes datagrams sent to the CoAP port, copies each into a pool message and parses it with
 * libcoap into one reused PDU. Pings get a reset. Retransmitted requests get their cached reply
 * again. Requests matching a resource's Uri-Path go to its handler, and other unicast requests get
 * 4.04. Replies built here pass through queueOwnReply and handler replies through sendResponse;
 * both reserve frame room and enqueue with addresses from replyInfo. init must run before start,
 * and receive takes nothing until start has succeeded.
 */
#include "CoapService.hpp"

#include "CoapHeader.hpp"
#include "UriPath.hpp"

namespace ot::host
{

namespace
{

bool isMulticast(const otIp6Address& aAddress)
{
    return aAddress.mFields.m8[0] == 0xff;
}

void discardLibcoapLine(coap_log_t, const char*) {}

// libcoap logs each malformed datagram it parses; on the device a datagram
// the stack drops leaves no trace, and a sender must not be able to fill
// the log. Set once, before the first parse.
void silenceLibcoap()
{
    // The static's initializer runs once per process, however often init is called.
    static const bool sSilenced = []
    {
        coap_set_log_handler(&discardLibcoapLine);
        coap_set_log_level(LOG_EMERG);
        return true;
    }();
    (void)sSilenced;
}

} // namespace

void CoapService::init(otInstance* aInstance, MessagePool& aPool, SendQueue& aSendQueue,
                       ResponseCache& aCache, Random& aRandom)
{
    mInstance = aInstance;
    mPool = &aPool;
    mSendQueue = &aSendQueue;
    mCache = &aCache;
    mRandom = &aRandom;
    silenceLibcoap();
    // Size 0: no upper bound on what the PDU may take.
    mPdu = coap_pdu_init(COAP_MESSAGE_CON, COAP_EMPTY_CODE, 0, 0);
    mResources = nullptr;
    mPort = 0;
    mStarted = false;
    // This random starting id is used only for non-confirmable 4.04 replies. It wraps after 65535.
    mNextMessageId = aRandom.nextU16();
}

void CoapService::release()
{
    if (mPdu != nullptr)
    {
        coap_delete_pdu(mPdu);
        mPdu = nullptr;
    }
    // The records belong to the caller; clearing the head only forgets them.
    mResources = nullptr;
    mStarted = false;
}

otError CoapService::start(uint16_t aPort)
{
    if (mStarted)
    {
        return OT_ERROR_ALREADY;
    }
    if (mPdu == nullptr)
    {
        // coap_pdu_init in init gives null on failure, and without a PDU nothing could be parsed.
        return OT_ERROR_NO_BUFS;
    }
    mPort = aPort;
    mStarted = true;
    return OT_ERROR_NONE;
}

otError CoapService::addResource(otCoapResource& aResource)
{
    // Duplicates are found by record address, not by path. Two records with the same Uri-Path both
    // go in, and the later one, at the head, is matched first.
    for (const otCoapResource* resource = mResources; resource != nullptr;
         resource = resource->mNext)
    {
        if (resource == &aResource)
        {
            return OT_ERROR_ALREADY;
        }
    }
    aResource.mNext = mResources;
    mResources = &aResource;
    return OT_ERROR_NONE;
}

void CoapService::receive(const uint8_t* aData, uint16_t aLength, const otMessageInfo& aInfo)
{
    if (!mStarted || aInfo.mSockPort != mPort)
    {
        return;
    }
    // The datagram lives in pool buffers while it is handled, as on the device.
    Message* request = mPool->newMessage();
    // When no buffer is free, the datagram is dropped unanswered.
    if (request == nullptr)
    {
        return;
    }
    // A datagram the pool cannot hold whole is dropped as well. Either way the request is freed
    // once handle returns, so a handler's message lives only during its call.
    if (request->append(aData, aLength) == OT_ERROR_NONE)
    {
        handle(*request, aData, aLength, aInfo);
    }
    mPool->freeMessage(*request);
}

void CoapService::handle(Message& aRequest, const uint8_t* aData, uint16_t aLength,
                         const otMessageInfo& aInfo)
{
    // A datagram that libcoap cannot parse is dropped unanswered.
    if (coap_pdu_parse(COAP_PROTO_UDP, aData, aLength, mPdu) == 0)
    {
        return;
    }
    const coap_pdu_type_t type = coap_pdu_get_type(mPdu);
    const coap_pdu_code_t code = coap_pdu_get_code(mPdu);
    const uint16_t messageId = uint16_t(coap_pdu_get_mid(mPdu));
    const coap_bin_const_t token = coap_pdu_get_token(mPdu);

    if (code == COAP_EMPTY_CODE)
    {
        // A ping: a confirmable message with nothing behind the header.
        if (type == COAP_MESSAGE_CON && aLength == coap::kHeaderLength)
        {
            // The reset echoes the ping's message id and token.
            answer(OT_COAP_TYPE_RESET, OT_COAP_CODE_EMPTY, messageId, token, aInfo);
        }
        return;
    }
    // Only codes 0.01 to 0.04 in a confirmable or non-confirmable message count. Responses, acks
    // and resets are dropped.
    const bool isRequest = code >= COAP_REQUEST_CODE_GET && code <= COAP_REQUEST_CODE_DELETE &&
                           (type == COAP_MESSAGE_CON || type == COAP_MESSAGE_NON);
    if (!isRequest)
    {
        return;
    }

    ResponseCache::Reply cached;
    // The lookup by sender address, port and message id comes before dispatch. A retransmitted
    // request that was already answered then gets the same reply and never reaches a handler a
    // second time.
    if (mCache->find(aInfo.mPeerAddr, aInfo.mPeerPort, messageId, cached))
    {
        resend(cached, aInfo);
        return;
    }
    if (dispatch(aRequest, aLength, aInfo))
    {
        return;
    }
    // A multicast request that nothing serves gets no answer (RFC 7252, 8.2).
    if (isMulticast(aInfo.mSockAddr))
    {
        return;
    }
    // A confirmable request gets a piggybacked ack with its own id. A non-confirmable one gets a
    // separate non-confirmable reply with a fresh id.
    if (type == COAP_MESSAGE_CON)
    {
        answer(OT_COAP_TYPE_ACKNOWLEDGMENT, OT_COAP_CODE_NOT_FOUND, messageId, token, aInfo);
    }
    else
    {
        answer(OT_COAP_TYPE_NON_CONFIRMABLE, OT_COAP_CODE_NOT_FOUND, mNextMessageId++, token,
               aInfo);
    }
}

bool CoapService::dispatch(Message& aRequest, uint16_t aLength, const otMessageInfo& aInfo)
{
    for (otCoapResource* resource = mResources; resource != nullptr; resource = resource->mNext)
    {
        if (!coap::uriPathMatches(mPdu, resource->mUriPath))
        {
            continue;
        }
        size_t payloadLength = 0;
        const uint8_t* payload = nullptr;
        // The message holds the same bytes as the parsed datagram, so the offset lands on the
        // payload. Example: a 20-byte datagram with 6 payload bytes gets offset 14. With no
        // payload, the offset is the datagram's length.
        if (coap_get_data(mPdu, &payloadLength, &payload) == 0)
        {
            payloadLength = 0;
        }
        aRequest.setOffset(uint16_t(aLength - payloadLength));
        if (resource->mHandler != nullptr)
        {
            resource->mHandler(resource->mContext, &aRequest, &aInfo);
        }
        // A matched resource without a handler still counts as served, so it gets no 4.04.
        return true;
    }
    return false;
}

void CoapService::answer(otCoapType aType, otCoapCode aCode, uint16_t aMessageId,
                         const coap_bin_const_t& aToken, const otMessageInfo& aRequestInfo)
{
    Message* reply = mPool->newMessage();
    if (reply == nullptr)
    {
        return;
    }
    coap::init(*reply, aType, aCode);
    coap::setMessageId(*reply, aMessageId);
    // An error from setToken is passed on, and queueOwnReply then frees the reply.
    const otError error = coap::setToken(*reply, aToken.s, uint8_t(aToken.length));
    queueOwnReply(*reply, error, aRequestInfo);
}

void CoapService::resend(const ResponseCache::Reply& aReply, const otMessageInfo& aRequestInfo)
{
    Message* reply = mPool->newMessage();
    if (reply == nullptr)
    {
        return;
    }
    // The cached bytes carry the original reply's id and token, which match the retransmission.
    const otError error = reply->append(aReply.bytes, aReply.length);
    queueOwnReply(*reply, error, aRequestInfo);
}

void CoapService::queueOwnReply(Message& aReply, otError aBuildError,
                                const otMessageInfo& aRequestInfo)
{
    // Freeing here keeps a failed build or reservation from holding pool buffers when the pool
    // runs short.
    if (aBuildError != OT_ERROR_NONE || aReply.reserveRoom(kFrameHeaderRoom) != OT_ERROR_NONE)
    {
        mPool->freeMessage(aReply);
        return;
    }
    mSendQueue->enqueue(aReply, replyInfo(aRequestInfo));
}

otError CoapService::sendResponse(Message& aReply, const otMessageInfo& aRequestInfo)
{
    if (!mStarted)
    {
        return OT_ERROR_INVALID_STATE;
    }
    if (aReply.length() < coap::kHeaderLength)
    {
        return OT_ERROR_INVALID_ARGS;
    }
    if (aReply.reserveRoom(kFrameHeaderRoom) != OT_ERROR_NONE)
    {
        return OT_ERROR_NO_BUFS;
    }
    // Kept from now, so that a retransmission arriving before the reply has
    // left is answered too, and not handled a second time.
    if (coap::type(aReply) == OT_COAP_TYPE_ACKNOWLEDGMENT &&
        coap::code(aReply) != OT_COAP_CODE_EMPTY)
    {
        // Only piggybacked responses, acks with a non-empty code, are kept. Empty acks and
        // non-confirmable replies are not.
        mCache->add(aRequestInfo.mPeerAddr, aRequestInfo.mPeerPort, aReply);
    }
    mSendQueue->enqueue(aReply, replyInfo(aRequestInfo));
    return OT_ERROR_NONE;
}

otMessageInfo CoapService::replyInfo(const otMessageInfo& aRequestInfo) const
{
    // Zeroing first leaves the socket address unspecified for a request sent to a group, so the
    // platform chooses the source.
    otMessageInfo info{};
    // From the address the request came to, unless that was a group.
    if (!isMulticast(aRequestInfo.mSockAddr))
    {
        info.mSockAddr = aRequestInfo.mSockAddr;
    }
    info.mSockPort = mPort;
    info.mPeerAddr = aRequestInfo.mPeerAddr;
    info.mPeerPort = aRequestInfo.mPeerPort;
    return info;
}

} // namespace ot::host
