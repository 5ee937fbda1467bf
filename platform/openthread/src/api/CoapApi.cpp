/*
 * Implements the OpenThread CoAP C API on the host instance. Each function converts the opaque
 * handles with Instance::from or Message::from and forwards to the instance's CoAP service, its
 * message pool or the coap header helpers. Only resources, responses and their message info are
 * checked for null here; the other calls pass handles on as given.
 */
#include <openthread/coap.h>

#include "CoapHeader.hpp"
#include "Instance.hpp"

using ot::host::Instance;
using ot::host::Message;
namespace coap = ot::host::coap;

otError otCoapStart(otInstance* aInstance, uint16_t aPort)
{
    return Instance::from(aInstance).coap().start(aPort);
}

otError otCoapAddResource(otInstance* aInstance, otCoapResource* aResource)
{
    // addResource takes a reference, so a null resource must be rejected before dereferencing.
    if (aResource == nullptr)
    {
        return OT_ERROR_INVALID_ARGS;
    }
    return Instance::from(aInstance).coap().addResource(*aResource);
}

// The settings argument is ignored; whatever the instance's pool returns, null included, is handed
// back.
otMessage* otCoapNewMessage(otInstance* aInstance, const otMessageSettings*)
{
    return Instance::from(aInstance).messagePool().newMessage();
}

void otCoapMessageInit(otMessage* aMessage, otCoapType aType, otCoapCode aCode)
{
    coap::init(Message::from(aMessage), aType, aCode);
}

otCoapCode otCoapMessageGetCode(const otMessage* aMessage)
{
    return coap::code(Message::from(aMessage));
}

otCoapType otCoapMessageGetType(const otMessage* aMessage)
{
    return coap::type(Message::from(aMessage));
}

uint16_t otCoapMessageGetMessageId(const otMessage* aMessage)
{
    return coap::messageId(Message::from(aMessage));
}

void otCoapMessageSetMessageId(otMessage* aMessage, uint16_t aMessageId)
{
    coap::setMessageId(Message::from(aMessage), aMessageId);
}

const uint8_t* otCoapMessageGetToken(const otMessage* aMessage)
{
    return coap::token(Message::from(aMessage));
}

uint8_t otCoapMessageGetTokenLength(const otMessage* aMessage)
{
    return coap::tokenLength(Message::from(aMessage));
}

otError otCoapMessageSetToken(otMessage* aMessage, const uint8_t* aToken, uint8_t aTokenLength)
{
    return coap::setToken(Message::from(aMessage), aToken, aTokenLength);
}

// The marker is appended to the message like any other bytes, so it can fail for lack of buffers;
// payload bytes follow with otMessageAppend.
otError otCoapMessageSetPayloadMarker(otMessage* aMessage)
{
    return coap::appendPayloadMarker(Message::from(aMessage));
}

otError otCoapSendResponse(otInstance* aInstance, otMessage* aMessage,
                           const otMessageInfo* aMessageInfo)
{
    // Both are dereferenced on the next line.
    if (aMessage == nullptr || aMessageInfo == nullptr)
    {
        return OT_ERROR_INVALID_ARGS;
    }
    return Instance::from(aInstance).coap().sendResponse(Message::from(aMessage), *aMessageInfo);
}
