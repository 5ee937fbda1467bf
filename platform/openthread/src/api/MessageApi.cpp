/*
 * Implements the OpenThread message C API by forwarding each call to the host Message object or to
 * its pool.
 */
#include <openthread/message.h>

#include "Instance.hpp"

using ot::host::Instance;
using ot::host::Message;

uint16_t otMessageGetLength(const otMessage* aMessage)
{
    return Message::from(aMessage).length();
}

uint16_t otMessageGetOffset(const otMessage* aMessage)
{
    return Message::from(aMessage).offset();
}

int otMessageRead(const otMessage* aMessage, uint16_t aOffset, void* aBuf, uint16_t aLength)
{
    return Message::from(aMessage).read(aOffset, aBuf, aLength);
}

otError otMessageAppend(otMessage* aMessage, const void* aBuf, uint16_t aLength)
{
    return Message::from(aMessage).append(aBuf, aLength);
}

void otMessageFree(otMessage* aMessage)
{
    // Freeing null is a no-op; the message goes back to the pool it records, not to one looked up
    // through an instance.
    if (aMessage == nullptr)
    {
        return;
    }
    Message& message = Message::from(aMessage);
    message.pool().freeMessage(message);
}

void otMessageGetBufferInfo(otInstance* aInstance, otBufferInfo* aBufferInfo)
{
    const ot::host::MessagePool& pool = Instance::from(aInstance).messagePool();
    // Only the total and free buffer counts are filled in; the other fields of otBufferInfo keep
    // what the caller put there.
    aBufferInfo->mTotalBuffers = pool.totalBuffers();
    aBufferInfo->mFreeBuffers = pool.freeBuffers();
}
