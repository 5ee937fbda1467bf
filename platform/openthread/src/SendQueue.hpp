#ifndef OT_HOST_SEND_QUEUE_HPP_
#define OT_HOST_SEND_QUEUE_HPP_

#include <cstdint>
#include <vector>

#include <openthread/instance.h>
#include <openthread/ip6.h>

#include "Message.hpp"
#include "MessagePool.hpp"

namespace ot::host
{

// Messages the stack has taken for sending; they leave at the next tasklet
// run, in the order queued, and go back to the pool.
class SendQueue
{
public:
    // aMaxLength: the longest message the pool can hold.
    void init(otInstance* aInstance, MessagePool& aPool, uint32_t aMaxLength);
    void release();

    void enqueue(Message& aMessage, const otMessageInfo& aInfo);
    bool isEmpty() const { return mHead == nullptr; }

    // Sends each message queued when the call began; aSend false frees them unsent.
    void process(bool aSend);

private:
    otInstance* mInstance = nullptr;
    MessagePool* mPool = nullptr;
    Message* mHead = nullptr;
    Message* mTail = nullptr;
    // Datagrams leave whole; the chained buffers are gathered here.
    std::vector<uint8_t> mFrame;
};

} // namespace ot::host

#endif
