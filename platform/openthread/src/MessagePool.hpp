#ifndef OT_HOST_MESSAGE_POOL_HPP_
#define OT_HOST_MESSAGE_POOL_HPP_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Message.hpp"

namespace ot::host
{

// A fixed set of equal buffers, allocated once, from which messages are made,
// as on a small device: when every buffer is taken, nothing more is sent or
// received.
class MessagePool
{
public:
    static constexpr uint16_t kNoBuffer = 0xffff;
    // Large enough for a CoAP header with the longest token in one buffer.
    static constexpr uint16_t kMinBufferSize = 16;
    static constexpr uint16_t kMaxBufferCount = kNoBuffer;

    void init(uint16_t aCount, uint16_t aSize);
    void release();

    // A new empty message holding one buffer, or null when none is free.
    Message* newMessage();
    void freeMessage(Message& aMessage);

    uint16_t totalBuffers() const { return mCount; }
    uint16_t freeBuffers() const { return mFreeCount; }
    uint16_t bufferSize() const { return mSize; }

private:
    friend class Message;

    // Takes aCount buffers as a chain, all or none.
    bool takeChain(uint16_t aCount, uint16_t& aFirst, uint16_t& aLast);
    // Gives back the chain that starts at aFirst.
    void giveBackChain(uint16_t aFirst);

    uint8_t* data(uint16_t aBuffer) { return &mStorage[size_t(aBuffer) * mSize]; }
    const uint8_t* data(uint16_t aBuffer) const { return &mStorage[size_t(aBuffer) * mSize]; }

    std::vector<uint8_t> mStorage;
    std::vector<uint16_t> mNext;
    // One message record per buffer, used while that buffer heads a message.
    std::vector<Message> mMessages;
    uint16_t mCount = 0;
    uint16_t mSize = kMinBufferSize;
    uint16_t mFreeHead = kNoBuffer;
    uint16_t mFreeCount = 0;
};

} // namespace ot::host

#endif
