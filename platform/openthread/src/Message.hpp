#ifndef OT_HOST_MESSAGE_HPP_
#define OT_HOST_MESSAGE_HPP_

#include <cstdint>

#include <openthread/ip6.h>
#include <openthread/message.h>

// The C interface's opaque message is the base of ours.
struct otMessage
{
};

namespace ot::host
{

class MessagePool;

// One message: a chain of pool buffers that holds its bytes in order, from
// the first byte of its first buffer on. It always holds at least one buffer.
class Message : public otMessage
{
public:
    static Message& from(otMessage* aMessage) { return *static_cast<Message*>(aMessage); }
    static const Message& from(const otMessage* aMessage)
    {
        return *static_cast<const Message*>(aMessage);
    }

    uint16_t length() const { return mLength; }
    uint16_t offset() const { return mOffset; }
    void setOffset(uint16_t aOffset) { mOffset = aOffset; }
    uint16_t bufferCount() const { return mBufferCount; }
    MessagePool& pool() const { return *mPool; }

    // Copies up to aLength bytes from aOffset on; returns the count copied.
    uint16_t read(uint16_t aOffset, void* aBuf, uint16_t aLength) const;
    // Grows the message by aLength bytes; on OT_ERROR_NO_BUFS it is unchanged.
    otError append(const void* aBuf, uint16_t aLength);
    // Overwrites bytes that the message already holds.
    void write(uint16_t aOffset, const void* aBuf, uint16_t aLength);
    // Shortens the message and gives the buffers it no longer needs back.
    void truncate(uint16_t aLength);
    // Makes the buffers hold aRoom bytes beyond the end (headers added on the
    // way out); on OT_ERROR_NO_BUFS the message is unchanged.
    otError reserveRoom(uint16_t aRoom);

    // The first buffer: the first MessagePool::kMinBufferSize bytes of the
    // message are contiguous there.
    const uint8_t* head() const;
    uint8_t* head();

    // Where a queued message goes; set by the send queue.
    otMessageInfo& sendInfo() { return mSendInfo; }
    Message*& nextQueued() { return mNextQueued; }

private:
    friend class MessagePool;

    otError ensureCapacity(uint32_t aBytes);
    // Calls aVisit(bytes, count) for each buffer's share of [aOffset, aOffset + aLength).
    template <typename Visit>
    void forEachChunk(uint16_t aOffset, uint16_t aLength, Visit aVisit) const;

    MessagePool* mPool = nullptr;
    uint16_t mHead = 0;
    uint16_t mTail = 0;
    uint16_t mBufferCount = 0;
    uint16_t mLength = 0;
    uint16_t mOffset = 0;
    Message* mNextQueued = nullptr;
    otMessageInfo mSendInfo{};
};

} // namespace ot::host

#endif
