#ifndef OT_HOST_INSTANCE_HPP_
#define OT_HOST_INSTANCE_HPP_

#include <openthread/instance.h>

#include "CoapService.hpp"
#include "MessagePool.hpp"
#include "Random.hpp"
#include "ResponseCache.hpp"
#include "SendQueue.hpp"
#include "ThreadNetwork.hpp"

// The C interface's opaque instance is the base of ours.
struct otInstance
{
};

namespace ot::host
{

// The single stack instance and everything it owns. Not locked: the stack is
// never entered by two threads at once.
class Instance : public otInstance
{
public:
    // Creates the instance when it does not exist yet.
    static Instance& initSingle();
    static Instance& from(otInstance* aInstance) { return *static_cast<Instance*>(aInstance); }

    void finalize();

    MessagePool& messagePool() { return mMessagePool; }
    ThreadNetwork& network() { return mNetwork; }
    CoapService& coap() { return mCoap; }
    SendQueue& sendQueue() { return mSendQueue; }
    ResponseCache& responseCache() { return mResponseCache; }

private:
    Instance() = default;
    void init();

    bool mInitialized = false;
    Random mRandom;
    MessagePool mMessagePool;
    SendQueue mSendQueue;
    ResponseCache mResponseCache;
    CoapService mCoap;
    ThreadNetwork mNetwork;
};

} // namespace ot::host

#endif
