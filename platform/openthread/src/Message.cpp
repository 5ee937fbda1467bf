/*
 * Keeps a message's bytes across a chain of fixed-size pool buffers, linked through the pool's
 * next-index table. forEachChunk finds the buffer holding an offset and hands each contiguous
 * piece to a callback; read, write and append build on it. Capacity grows by splicing chains from
 * the pool and shrinks in truncate. The length may be less than what the buffers hold.
 */
#include "Message.hpp"

#include <cstring>

#include "MessagePool.hpp"

namespace ot::host
{

template <typename Visit>
void Message::forEachChunk(uint16_t aOffset, uint16_t aLength, Visit aVisit) const
{
    if (aLength == 0)
    {
        return;
    }
    const uint16_t size = mPool->bufferSize();
    uint16_t buffer = mHead;
    // With 16-byte buffers and offset 40, two buffers are skipped and copying starts 8 bytes into
    // the third.
    for (uint16_t skip = aOffset / size; skip > 0; --skip)
    {
        buffer = mPool->mNext[buffer];
    }
    uint16_t within = uint16_t(aOffset % size);
    while (aLength > 0)
    {
        // Each piece is the shorter of the rest of the buffer and the rest of the request. For
        // example, 30 bytes from offset 8 in 16-byte buffers gives pieces of 8, 16 and 6.
        const uint16_t chunk = aLength < size - within ? aLength : uint16_t(size - within);
        aVisit(mPool->data(buffer) + within, chunk);
        aLength = uint16_t(aLength - chunk);
        within = 0;
        buffer = mPool->mNext[buffer];
    }
}

const uint8_t* Message::head() const
{
    return mPool->data(mHead);
}

uint8_t* Message::head()
{
    return mPool->data(mHead);
}

uint16_t Message::read(uint16_t aOffset, void* aBuf, uint16_t aLength) const
{
    if (aOffset >= mLength)
    {
        return 0;
    }
    // Reading 10 bytes at offset 95 of a 100-byte message copies 5 and returns 5.
    const uint16_t count = aLength < mLength - aOffset ? aLength : uint16_t(mLength - aOffset);
    uint8_t* out = static_cast<uint8_t*>(aBuf);
    forEachChunk(aOffset, count,
                 [&out](const uint8_t* aBytes, uint16_t aCount)
                 {
                     std::memcpy(out, aBytes, aCount);
                     out += aCount;
                 });
    return count;
}

otError Message::append(const void* aBuf, uint16_t aLength)
{
    const uint32_t newLength = uint32_t(mLength) + aLength;
    // The sum is taken in 32 bits, so totals above 65535 are refused instead of wrapping. Capacity
    // is secured before any field changes.
    if (newLength > UINT16_MAX || ensureCapacity(newLength) != OT_ERROR_NONE)
    {
        return OT_ERROR_NO_BUFS;
    }
    const uint16_t oldLength = mLength;
    mLength = uint16_t(newLength);
    // write only accepts ranges inside mLength, so the length must be raised first.
    write(oldLength, aBuf, aLength);
    return OT_ERROR_NONE;
}

void Message::write(uint16_t aOffset, const void* aBuf, uint16_t aLength)
{
    // An out-of-range request is dropped whole, never partly written.
    if (aOffset > mLength || aLength > mLength - aOffset)
    {
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(aBuf);
    forEachChunk(aOffset, aLength,
                 [&in](uint8_t* aBytes, uint16_t aCount)
                 {
                     std::memcpy(aBytes, in, aCount);
                     in += aCount;
                 });
}

void Message::truncate(uint16_t aLength)
{
    if (aLength >= mLength)
    {
        return;
    }
    const uint16_t size = mPool->bufferSize();
    // Buffers kept are the rounded-up quotient, at least one: 33 bytes in 16-byte buffers keeps 3,
    // and 0 bytes keeps 1.
    uint16_t keep = uint16_t((aLength + size - 1) / size);
    if (keep == 0)
    {
        keep = 1;
    }
    if (keep < mBufferCount)
    {
        uint16_t last = mHead;
        for (uint16_t i = 1; i < keep; ++i)
        {
            last = mPool->mNext[last];
        }
        // The spare chain is returned before the link is cut, because giveBackChain walks from its
        // first index to the end.
        mPool->giveBackChain(mPool->mNext[last]);
        mPool->mNext[last] = MessagePool::kNoBuffer;
        mTail = last;
        mBufferCount = keep;
    }
    mLength = aLength;
    if (mOffset > mLength)
    {
        mOffset = mLength;
    }
}

otError Message::reserveRoom(uint16_t aRoom)
{
    return ensureCapacity(uint32_t(mLength) + aRoom);
}

otError Message::ensureCapacity(uint32_t aBytes)
{
    const uint16_t size = mPool->bufferSize();
    // A rounded-up division: 17 bytes in 16-byte buffers need 2.
    const uint32_t needed = (aBytes + size - 1) / size;
    if (needed <= mBufferCount)
    {
        return OT_ERROR_NONE;
    }
    uint16_t first;
    uint16_t last;
    if (needed > MessagePool::kMaxBufferCount ||
        !mPool->takeChain(uint16_t(needed - mBufferCount), first, last))
    {
        return OT_ERROR_NO_BUFS;
    }
    // The new chain is linked after the current tail, so existing bytes keep their positions.
    mPool->mNext[mTail] = first;
    mTail = last;
    mBufferCount = uint16_t(needed);
    return OT_ERROR_NONE;
}

} // namespace ot::host
