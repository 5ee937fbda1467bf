/*
 * Keeps outgoing messages in a list linked through each message's nextQueued field. process either
 * sends them in order, copying each into one shared frame, or drops them. Either way each message
 * goes back to the pool.
 */
#include "SendQueue.hpp"

#include <openthread/platform/datagram.h>

namespace ot::host
{

void SendQueue::init(otInstance* aInstance, MessagePool& aPool, uint32_t aMaxLength)
{
    mInstance = aInstance;
    mPool = &aPool;
    mHead = nullptr;
    mTail = nullptr;
    // A message length is 16 bits, so the frame never needs more than UINT16_MAX bytes.
    mFrame.assign(aMaxLength > UINT16_MAX ? UINT16_MAX : aMaxLength, 0);
}

void SendQueue::release()
{
    process(false);
    mFrame = std::vector<uint8_t>();
}

void SendQueue::enqueue(Message& aMessage, const otMessageInfo& aInfo)
{
    aMessage.sendInfo() = aInfo;
    // The link is cleared so the new tail ends the list.
    aMessage.nextQueued() = nullptr;
    if (mTail == nullptr)
    {
        mHead = &aMessage;
    }
    else
    {
        mTail->nextQueued() = &aMessage;
    }
    mTail = &aMessage;
}

void SendQueue::process(bool aSend)
{
    Message* message = mHead;
    // The list is detached before the walk, so messages enqueued during sending wait for the next
    // call.
    mHead = nullptr;
    mTail = nullptr;
    while (message != nullptr)
    {
        // The link is read before freeMessage resets the record.
        Message* next = message->nextQueued();
        if (aSend)
        {
            const uint16_t length = message->read(0, mFrame.data(), message->length());
            otPlatDatagramSend(mInstance, mFrame.data(), length, &message->sendInfo());
        }
        mPool->freeMessage(*message);
        message = next;
    }
}

} // namespace ot::host
