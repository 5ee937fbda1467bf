/*
 * Splits one byte array into equal buffers and keeps the free ones as a list threaded through
 * mNext, the same table that links each message's chain. A message record sits at its head
 * buffer's index, so messages need no other allocation. Whole chains move between the free list
 * and messages through takeChain and giveBackChain.
 */
#include "MessagePool.hpp"

namespace ot::host
{

void MessagePool::init(uint16_t aCount, uint16_t aSize)
{
    // The count is kept below kNoBuffer so no real index equals the end marker; a request for
    // 65535 becomes 65534.
    mCount = aCount < kMaxBufferCount ? aCount : kMaxBufferCount - 1;
    mSize = aSize < kMinBufferSize ? kMinBufferSize : aSize;
    mStorage.assign(size_t(mCount) * mSize, 0);
    mNext.assign(mCount, kNoBuffer);
    mMessages.assign(mCount, Message());
    // Links 0 to 1 up to count−1. The last buffer keeps kNoBuffer as its end marker.
    for (uint16_t i = 0; i + 1 < mCount; ++i)
    {
        mNext[i] = uint16_t(i + 1);
    }
    mFreeHead = mCount > 0 ? 0 : kNoBuffer;
    mFreeCount = mCount;
}

void MessagePool::release()
{
    mStorage = std::vector<uint8_t>();
    mNext = std::vector<uint16_t>();
    mMessages = std::vector<Message>();
    mCount = 0;
    mFreeHead = kNoBuffer;
    mFreeCount = 0;
}

Message* MessagePool::newMessage()
{
    uint16_t first;
    uint16_t last;
    if (!takeChain(1, first, last))
    {
        return nullptr;
    }
    Message& message = mMessages[first];
    // The record is reset because the slot may still hold fields from an earlier message headed at
    // this buffer.
    message = Message();
    message.mPool = this;
    message.mHead = first;
    message.mTail = last;
    message.mBufferCount = 1;
    return &message;
}

void MessagePool::freeMessage(Message& aMessage)
{
    giveBackChain(aMessage.mHead);
    aMessage = Message();
}

bool MessagePool::takeChain(uint16_t aCount, uint16_t& aFirst, uint16_t& aLast)
{
    // It is all or none: a count of zero or more than the free count leaves the free list
    // untouched.
    if (aCount == 0 || aCount > mFreeCount)
    {
        return false;
    }
    aFirst = mFreeHead;
    uint16_t last = mFreeHead;
    for (uint16_t i = 1; i < aCount; ++i)
    {
        last = mNext[last];
    }
    mFreeHead = mNext[last];
    mNext[last] = kNoBuffer;
    mFreeCount = uint16_t(mFreeCount - aCount);
    aLast = last;
    return true;
}

void MessagePool::giveBackChain(uint16_t aFirst)
{
    if (aFirst == kNoBuffer)
    {
        return;
    }
    uint16_t last = aFirst;
    uint16_t count = 1;
    // The chain is walked to find its end and length, so the cost grows with the chain.
    while (mNext[last] != kNoBuffer)
    {
        last = mNext[last];
        ++count;
    }
    // The whole chain is spliced onto the front of the free list.
    mNext[last] = mFreeHead;
    mFreeHead = aFirst;
    mFreeCount = uint16_t(mFreeCount + count);
}

} // namespace ot::host
