#ifndef OT_HOST_RESPONSE_CACHE_HPP_
#define OT_HOST_RESPONSE_CACHE_HPP_

#include <cstdint>
#include <vector>

#include <openthread-host/config.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>

#include "Message.hpp"

namespace ot::host
{

// Copies of the acknowledgements sent, so that a retransmitted confirmable
// request gets the same answer without reaching its handler again. Entries
// live for the CoAP exchange lifetime; the oldest goes first when the cache
// is full. The copies are kept outside the message pool, in one byte ring
// allocated at init, so the cache never takes buffers that messages need.
// Its size, OT_HOST_RESPONSE_CACHE_CAPACITY, holds every reply that the
// service can make within one lifetime; its memory stays as init made it.
class ResponseCache
{
public:
    static constexpr uint32_t kLifetimeMs = OT_HOST_EXCHANGE_LIFETIME_MS;
    // Room in the byte ring for each entry, on average: an acknowledgement
    // without payload, 4 header bytes and a token of up to 8. That is all the
    // service's handlers acknowledge with; a larger reply takes the room of
    // several and lets older ones go sooner.
    static constexpr uint32_t kBytesPerEntry = 12;

    struct Reply
    {
        const uint8_t* bytes;
        uint16_t length;
    };

    void init(otInstance* aInstance, uint16_t aCapacity);
    void release();

    void add(const otIp6Address& aPeer, uint16_t aPeerPort, const Message& aReply);
    // The live reply to a request with this message id from this peer, if any.
    bool find(const otIp6Address& aPeer, uint16_t aPeerPort, uint16_t aMessageId,
              Reply& aReply) const;

    // Drops what has expired and sets the alarm for the next expiry.
    void handleAlarm();

    uint16_t count() const { return mCount; }

private:
    static constexpr uint16_t kNoEntry = UINT16_MAX;

    // Some ten thousand of these are kept, so they stay small.
    struct Entry
    {
        otIp6Address peer;
        uint32_t expiresAt;
        // Position in the byte ring, counted on past its end; the ring's size
        // is a power of two, so this wraps round 2^32 in step with the ring.
        uint32_t start;
        uint16_t peerPort;
        uint16_t messageId;
        uint16_t length;
        uint16_t nextInBucket;
    };
    static_assert(sizeof(Entry) == 32, "an entry grew");

    static uint32_t powerOfTwoFrom(uint32_t aMinimum);
    uint32_t ringOffset(uint32_t aPosition) const;
    static bool expired(uint32_t aExpiresAt, uint32_t aNow);
    uint32_t bucketOf(const otIp6Address& aPeer, uint16_t aPeerPort, uint16_t aMessageId) const;
    void dropOldest();
    void scheduleAlarm();

    otInstance* mInstance = nullptr;
    std::vector<Entry> mEntries; // a ring, oldest at mOldest
    std::vector<uint16_t> mBuckets;
    uint32_t mBucketBits = 1;
    std::vector<uint8_t> mBytes;
    uint32_t mOldest = 0;
    uint16_t mCount = 0;
    uint32_t mWritePosition = 0;
    bool mAlarmSet = false;
};

} // namespace ot::host

#endif
