#pragma once

#include <openthread/coap.h>
#include <openthread/message.h>

namespace Pellworth
{

// A reply that carries its request's message id and token, owned here and
// freed unless the stack has taken it.
class CoapReply
{
public:
    // No message when the stack has no free buffer.
    CoapReply(otInstance* instance, const otMessage* request, otCoapType type, otCoapCode code)
        : mInstance(instance), mMessage(otCoapNewMessage(instance, nullptr))
    {
        if (mMessage == nullptr)
            return;
        otCoapMessageInit(mMessage, type, code);
        otCoapMessageSetMessageId(mMessage, otCoapMessageGetMessageId(request));
        otCoapMessageSetToken(mMessage, otCoapMessageGetToken(request),
                              otCoapMessageGetTokenLength(request));
    }

    ~CoapReply()
    {
        if (mMessage != nullptr)
            otMessageFree(mMessage);
    }

    CoapReply(const CoapReply&) = delete;
    CoapReply& operator=(const CoapReply&) = delete;

    otMessage* message() const { return mMessage; }

    // On success the message belongs to the stack.
    otError send(const otMessageInfo* requestInfo)
    {
        const otError error = otCoapSendResponse(mInstance, mMessage, requestInfo);
        if (error == OT_ERROR_NONE)
            mMessage = nullptr;
        return error;
    }

private:
    otInstance* mInstance;
    otMessage* mMessage;
};

} // namespace Pellworth
