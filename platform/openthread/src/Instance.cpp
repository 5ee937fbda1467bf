/*
 * Builds the single stack instance in static storage on first use, then wires its parts in
 * dependency order: random source, pool, send queue, response cache, CoAP, network. finalize tears
 * them down, and a later initSingle runs init again with the current HostConfig sizes.
 */
#include "Instance.hpp"

#include <new>

#include "HostConfig.hpp"

namespace ot::host
{

namespace
{

// Built in place at the first init, so nothing runs at program load.
alignas(Instance) unsigned char sStorage[sizeof(Instance)];
Instance* sInstance = nullptr;

} // namespace

Instance& Instance::initSingle()
{
    if (sInstance == nullptr)
    {
        // finalize leaves the object in place, so later calls reuse it.
        sInstance = new (sStorage) Instance();
    }
    if (!sInstance->mInitialized)
    {
        sInstance->init();
    }
    return *sInstance;
}

void Instance::init()
{
    const HostConfig& config = HostConfig::current();
    mRandom.init();
    mMessagePool.init(config.messageBufferCount, config.messageBufferSize);
    mSendQueue.init(this, mMessagePool,
                    uint32_t(mMessagePool.totalBuffers()) * mMessagePool.bufferSize());
    mResponseCache.init(this, config.responseCacheCapacity);
    mCoap.init(this, mMessagePool, mSendQueue, mResponseCache, mRandom);
    mNetwork.init(this, mRandom);
    mInitialized = true;
    mNetwork.restore();
}

void Instance::finalize()
{
    if (!mInitialized)
    {
        return;
    }
    // The queue is flushed unsent while the pool still exists, because that flush frees messages
    // into the pool.
    mNetwork.stop();
    mSendQueue.release();
    mCoap.release();
    mResponseCache.release();
    mMessagePool.release();
    mRandom.release();
    mInitialized = false;
}

} // namespace ot::host
