#ifndef OPENTHREAD_COAP_H_
#define OPENTHREAD_COAP_H_

#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/message.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OT_DEFAULT_COAP_PORT 5683
#define OT_COAP_MAX_TOKEN_LENGTH 8

// Types already shifted into bits 5-4 of the first header byte.
typedef enum otCoapType
{
    OT_COAP_TYPE_CONFIRMABLE = 0x00,
    OT_COAP_TYPE_NON_CONFIRMABLE = 0x10,
    OT_COAP_TYPE_ACKNOWLEDGMENT = 0x20,
    OT_COAP_TYPE_RESET = 0x30,
} otCoapType;

#define OT_COAP_CODE(aClass, aDetail) ((((aClass)&0x7) << 5) | ((aDetail)&0x1f))

// Codes as class * 32 + detail.
typedef enum otCoapCode
{
    OT_COAP_CODE_EMPTY = OT_COAP_CODE(0, 0),
    OT_COAP_CODE_GET = OT_COAP_CODE(0, 1),
    OT_COAP_CODE_POST = OT_COAP_CODE(0, 2),
    OT_COAP_CODE_PUT = OT_COAP_CODE(0, 3),
    OT_COAP_CODE_DELETE = OT_COAP_CODE(0, 4),
    OT_COAP_CODE_RESPONSE_MIN = OT_COAP_CODE(2, 0),
    OT_COAP_CODE_CREATED = OT_COAP_CODE(2, 1),
    OT_COAP_CODE_DELETED = OT_COAP_CODE(2, 2),
    OT_COAP_CODE_VALID = OT_COAP_CODE(2, 3),
    OT_COAP_CODE_CHANGED = OT_COAP_CODE(2, 4),
    OT_COAP_CODE_CONTENT = OT_COAP_CODE(2, 5),
    OT_COAP_CODE_BAD_REQUEST = OT_COAP_CODE(4, 0),
    OT_COAP_CODE_NOT_FOUND = OT_COAP_CODE(4, 4),
    OT_COAP_CODE_METHOD_NOT_ALLOWED = OT_COAP_CODE(4, 5),
    OT_COAP_CODE_INTERNAL_ERROR = OT_COAP_CODE(5, 0),
} otCoapCode;

typedef void (*otCoapRequestHandler)(void* aContext, otMessage* aMessage,
                                     const otMessageInfo* aMessageInfo);

typedef struct otCoapResource
{
    const char* mUriPath;
    otCoapRequestHandler mHandler;
    void* mContext;
    struct otCoapResource* mNext;
} otCoapResource;

otError otCoapStart(otInstance* aInstance, uint16_t aPort);
// OT_ERROR_ALREADY when a record at that address is already registered.
otError otCoapAddResource(otInstance* aInstance, otCoapResource* aResource);

// Null when the message pool has no free buffer.
otMessage* otCoapNewMessage(otInstance* aInstance, const otMessageSettings* aSettings);
void otCoapMessageInit(otMessage* aMessage, otCoapType aType, otCoapCode aCode);
otCoapCode otCoapMessageGetCode(const otMessage* aMessage);
otCoapType otCoapMessageGetType(const otMessage* aMessage);
uint16_t otCoapMessageGetMessageId(const otMessage* aMessage);
void otCoapMessageSetMessageId(otMessage* aMessage, uint16_t aMessageId);
const uint8_t* otCoapMessageGetToken(const otMessage* aMessage);
uint8_t otCoapMessageGetTokenLength(const otMessage* aMessage);
otError otCoapMessageSetToken(otMessage* aMessage, const uint8_t* aToken, uint8_t aTokenLength);
otError otCoapMessageSetPayloadMarker(otMessage* aMessage);

// On success the stack owns the message and sends it at its next tasklet run,
// from the CoAP port to the peer of aMessageInfo; otherwise it stays the caller's.
otError otCoapSendResponse(otInstance* aInstance, otMessage* aMessage,
                           const otMessageInfo* aMessageInfo);

#ifdef __cplusplus
}
#endif

#endif
