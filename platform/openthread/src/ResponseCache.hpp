#ifndef OT_HOST_RESPONSE_CACHE_HPP_
#define OT_HOST_RESPONSE_CACHE_HPP_

#include <cstdint>
#include <vector>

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
class ResponseCache
{
public:
    // EXCHANGE_LIFETIME of RFC 7252 with its default transmission parameters.
    static constexpr uint32_t kLifetimeMs = 247000;
    // Room in the byte ring for each entry, on average.
    static constexpr uint32_t kBytesPerEntry = 48;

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
    static constexpr uint32_t kNoEntry = UINT32_MAX;

    struct Entry
    {
        otIp6Address peer;
        uint16_t peerPort;
        uint16_t messageId;
        uint16_t length;
        uint32_t expiresAt;
        uint64_t start; // position in the byte ring, counted without wrapping
        uint32_t nextInBucket;
    };

    static bool expired(uint32_t aExpiresAt, uint32_t aNow);
    uint32_t bucketOf(const otIp6Address& aPeer, uint16_t aPeerPort, uint16_t aMessageId) const;
    void dropOldest();
    void scheduleAlarm();

    otInstance* mInstance = nullptr;
    std::vector<Entry> mEntries; // a ring, oldest at mOldest
    std::vector<uint32_t> mBuckets;
    uint32_t mBucketBits = 1;
    std::vector<uint8_t> mBytes;
    uint32_t mOldest = 0;
    uint16_t mCount = 0;
    uint64_t mWritePosition = 0;
    bool mAlarmSet = false;
};

} // namespace ot::host

#endif
