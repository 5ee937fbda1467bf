#include "ResponseCache.hpp"

#include <cstring>

#include <openthread/platform/alarm-milli.h>

#include "CoapHeader.hpp"

namespace ot::host
{

void ResponseCache::init(otInstance* aInstance, uint16_t aCapacity)
{
    mInstance = aInstance;
    mEntries.assign(aCapacity, Entry{});
    // At least one bucket per entry keeps the chains short.
    mBucketBits = 1;
    while ((1u << mBucketBits) < aCapacity)
    {
        ++mBucketBits;
    }
    mBuckets.assign(size_t(1) << mBucketBits, kNoEntry);
    // Fixed from here on; a power of two, so that 32-bit positions can wrap.
    mBytes.assign(aCapacity == 0 ? 0 : powerOfTwoFrom(uint32_t(aCapacity) * kBytesPerEntry), 0);
    mOldest = 0;
    mCount = 0;
    mWritePosition = 0;
    mAlarmSet = false;
}

void ResponseCache::release()
{
    if (mAlarmSet)
    {
        otPlatAlarmMilliStop(mInstance);
        mAlarmSet = false;
    }
    mEntries = std::vector<Entry>();
    mBuckets = std::vector<uint16_t>();
    mBytes = std::vector<uint8_t>();
    mCount = 0;
}

void ResponseCache::add(const otIp6Address& aPeer, uint16_t aPeerPort, const Message& aReply)
{
    const uint16_t length = aReply.length();
    const uint32_t ringSize = uint32_t(mBytes.size());
    if (mEntries.empty() || length > ringSize)
    {
        return;
    }
    // A copy never wraps round the end of the ring.
    uint32_t start = mWritePosition;
    if (ringOffset(start) + length > ringSize)
    {
        start += ringSize - ringOffset(start);
    }
    // Differences of positions are right modulo 2^32, and never larger.
    while (mCount == mEntries.size() ||
           (mCount > 0 && start + length - mEntries[mOldest].start > ringSize))
    {
        dropOldest();
    }

    const uint16_t slot = uint16_t((mOldest + mCount) % mEntries.size());
    Entry& entry = mEntries[slot];
    entry.peer = aPeer;
    entry.peerPort = aPeerPort;
    entry.messageId = coap::messageId(aReply);
    entry.length = length;
    entry.expiresAt = otPlatAlarmMilliGetNow() + kLifetimeMs;
    entry.start = start;
    aReply.read(0, &mBytes[ringOffset(start)], length);

    const uint32_t bucket = bucketOf(aPeer, aPeerPort, entry.messageId);
    entry.nextInBucket = mBuckets[bucket];
    mBuckets[bucket] = slot;
    ++mCount;
    mWritePosition = start + length;
    // While anything is kept the alarm is set for the oldest entry; one set
    // for an entry dropped here just fires early and is set again.
    if (!mAlarmSet)
    {
        scheduleAlarm();
    }
}

bool ResponseCache::find(const otIp6Address& aPeer, uint16_t aPeerPort, uint16_t aMessageId,
                         Reply& aReply) const
{
    if (mCount == 0)
    {
        return false;
    }
    const uint32_t now = otPlatAlarmMilliGetNow();
    for (uint16_t slot = mBuckets[bucketOf(aPeer, aPeerPort, aMessageId)]; slot != kNoEntry;
         slot = mEntries[slot].nextInBucket)
    {
        const Entry& entry = mEntries[slot];
        if (entry.messageId == aMessageId && entry.peerPort == aPeerPort &&
            std::memcmp(entry.peer.mFields.m8, aPeer.mFields.m8, OT_IP6_ADDRESS_SIZE) == 0)
        {
            // The alarm may run late; an expired copy no longer answers.
            if (expired(entry.expiresAt, now))
            {
                return false;
            }
            aReply.bytes = &mBytes[ringOffset(entry.start)];
            aReply.length = entry.length;
            return true;
        }
    }
    return false;
}

void ResponseCache::handleAlarm()
{
    mAlarmSet = false;
    const uint32_t now = otPlatAlarmMilliGetNow();
    // Every entry lives equally long, so the oldest expires first.
    while (mCount > 0 && expired(mEntries[mOldest].expiresAt, now))
    {
        dropOldest();
    }
    scheduleAlarm();
}

uint32_t ResponseCache::powerOfTwoFrom(uint32_t aMinimum)
{
    uint32_t size = 1;
    while (size < aMinimum)
    {
        size <<= 1;
    }
    return size;
}

uint32_t ResponseCache::ringOffset(uint32_t aPosition) const
{
    return aPosition & uint32_t(mBytes.size() - 1);
}

bool ResponseCache::expired(uint32_t aExpiresAt, uint32_t aNow)
{
    // Wrap-safe: the clock is a 32-bit millisecond counter.
    return int32_t(aNow - aExpiresAt) >= 0;
}

uint32_t ResponseCache::bucketOf(const otIp6Address& aPeer, uint16_t aPeerPort,
                                 uint16_t aMessageId) const
{
    // FNV-1a over the key.
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint8_t aByte)
    {
        hash ^= aByte;
        hash *= 16777619u;
    };
    for (uint8_t byte : aPeer.mFields.m8)
    {
        mix(byte);
    }
    mix(uint8_t(aPeerPort >> 8));
    mix(uint8_t(aPeerPort));
    mix(uint8_t(aMessageId >> 8));
    mix(uint8_t(aMessageId));
    // FNV's low bits are weak; the top bits of a Fibonacci multiply are not.
    return uint32_t(hash * 2654435769u) >> (32 - mBucketBits);
}

void ResponseCache::dropOldest()
{
    const Entry& entry = mEntries[mOldest];
    uint16_t* link = &mBuckets[bucketOf(entry.peer, entry.peerPort, entry.messageId)];
    while (*link != mOldest)
    {
        link = &mEntries[*link].nextInBucket;
    }
    *link = entry.nextInBucket;
    mOldest = uint32_t((mOldest + 1) % mEntries.size());
    --mCount;
}

void ResponseCache::scheduleAlarm()
{
    if (mCount == 0)
    {
        if (mAlarmSet)
        {
            otPlatAlarmMilliStop(mInstance);
            mAlarmSet = false;
        }
        return;
    }
    // Only the oldest entry's expiry matters; later ones follow from it.
    const uint32_t now = otPlatAlarmMilliGetNow();
    const uint32_t expiresAt = mEntries[mOldest].expiresAt;
    const uint32_t delay = expired(expiresAt, now) ? 0 : expiresAt - now;
    otPlatAlarmMilliStartAt(mInstance, now, delay);
    mAlarmSet = true;
}

} // namespace ot::host
