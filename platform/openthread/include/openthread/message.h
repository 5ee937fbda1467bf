#ifndef OPENTHREAD_MESSAGE_H_
#define OPENTHREAD_MESSAGE_H_

#include <stdbool.h>
#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct otMessage otMessage;

typedef struct otMessageSettings
{
    bool mLinkSecurityEnabled;
    uint8_t mPriority;
} otMessageSettings;

typedef struct otBufferInfo
{
    uint16_t mTotalBuffers;
    uint16_t mFreeBuffers;
} otBufferInfo;

uint16_t otMessageGetLength(const otMessage* aMessage);
uint16_t otMessageGetOffset(const otMessage* aMessage);
// Copies up to aLength bytes from aOffset on; returns the count copied.
int otMessageRead(const otMessage* aMessage, uint16_t aOffset, void* aBuf, uint16_t aLength);
// OT_ERROR_NO_BUFS when the pool cannot supply the room.
otError otMessageAppend(otMessage* aMessage, const void* aBuf, uint16_t aLength);
void otMessageFree(otMessage* aMessage);

void otMessageGetBufferInfo(otInstance* aInstance, otBufferInfo* aBufferInfo);

#ifdef __cplusplus
}
#endif

#endif
