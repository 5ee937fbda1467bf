/*
 * Holds the node's network identity in a NetworkInfo and its IPv6, Thread and link state in flags,
 * and turns the platform's datagram link on and off to match them. init resets everything, then
 * restore loads the stored identity and auto-start flag and may bring the network up. PAN ID,
 * channel and key can change only while Thread is stopped. startThread needs IPv6 up, a PAN ID and
 * a key; it forms the network on first use, stores the identity and enables the link. Taking IPv6
 * down stops Thread first.
 */
#include "ThreadNetwork.hpp"

#include <openthread/platform/datagram.h>
#include <openthread/platform/settings.h>

namespace ot::host
{

namespace
{

// Unique local addresses (RFC 4193) start with this byte.
constexpr uint8_t kUniqueLocalPrefix = 0xfd;

} // namespace

// Sets an unset PAN ID and channel 11 and clears every flag, without touching the platform or the
// store; it must run before restore and every other call.
void ThreadNetwork::init(otInstance* aInstance, Random& aRandom)
{
    mInstance = aInstance;
    mRandom = &aRandom;
    mInfo = NetworkInfo{};
    mInfo.panId = kPanIdUnset;
    mInfo.channel = kChannelMin;
    mKeySet = false;
    mFormed = false;
    mAutoStart = false;
    mIp6Enabled = false;
    mThreadRunning = false;
    mLinkEnabled = false;
}

void ThreadNetwork::restore()
{
    otPlatSettingsInit(mInstance);
    NetworkInfo stored;
    // A loaded network counts as keyed and formed, so startThread resumes it with its stored
    // mesh-local EID instead of drawing a new one.
    if (StoredNetwork::load(mInstance, stored))
    {
        mInfo = stored;
        mKeySet = true;
        mFormed = true;
    }
    mAutoStart = StoredNetwork::loadAutoStart(mInstance);
    // Auto-start without a stored network does nothing here; the errors of both calls are dropped,
    // so a failed start just leaves Thread disabled.
    if (mAutoStart && mFormed)
    {
        setIp6Enabled(true);
        startThread();
    }
}

void ThreadNetwork::stop()
{
    setIp6Enabled(false);
}

otError ThreadNetwork::setIp6Enabled(bool aEnabled)
{
    if (aEnabled == mIp6Enabled)
    {
        return OT_ERROR_NONE;
    }
    // Stopping Thread first runs updateLink while IPv6 is still flagged up, and the link goes down
    // in that call; enabling IPv6 never starts Thread.
    if (!aEnabled)
    {
        setThreadEnabled(false);
    }
    mIp6Enabled = aEnabled;
    updateLink();
    return OT_ERROR_NONE;
}

otError ThreadNetwork::setPanId(otPanId aPanId)
{
    if (mThreadRunning)
    {
        return OT_ERROR_INVALID_STATE;
    }
    mInfo.panId = aPanId;
    return OT_ERROR_NONE;
}

otError ThreadNetwork::setChannel(uint8_t aChannel)
{
    // The range is checked before the running state, so an out-of-range channel gives INVALID_ARGS
    // even while Thread runs.
    if (aChannel < kChannelMin || aChannel > kChannelMax)
    {
        return OT_ERROR_INVALID_ARGS;
    }
    if (mThreadRunning)
    {
        return OT_ERROR_INVALID_STATE;
    }
    mInfo.channel = aChannel;
    return OT_ERROR_NONE;
}

otError ThreadNetwork::setMasterKey(const otMasterKey& aKey)
{
    if (mThreadRunning)
    {
        return OT_ERROR_INVALID_STATE;
    }
    mInfo.masterKey = aKey;
    mKeySet = true;
    return OT_ERROR_NONE;
}

otError ThreadNetwork::setThreadEnabled(bool aEnabled)
{
    // Disabling keeps IPv6 up and leaves the stored identity as it is.
    if (!aEnabled)
    {
        mThreadRunning = false;
        updateLink();
        return OT_ERROR_NONE;
    }
    return startThread();
}

otError ThreadNetwork::setAutoStart(bool aAutoStart)
{
    const otError error = StoredNetwork::saveAutoStart(mInstance, aAutoStart);
    // The flag follows only a successful store, so autoStart() always matches what restore would
    // read back.
    if (error == OT_ERROR_NONE)
    {
        mAutoStart = aAutoStart;
    }
    return error;
}

otDeviceRole ThreadNetwork::role() const
{
    // The node leads the network it forms, so these are the only two roles reported.
    return mThreadRunning ? OT_DEVICE_ROLE_LEADER : OT_DEVICE_ROLE_DISABLED;
}

otError ThreadNetwork::startThread()
{
    if (mThreadRunning)
    {
        return OT_ERROR_NONE;
    }
    // For example, with IPv6 down, or with the PAN ID still 0xffff, this returns INVALID_STATE and
    // nothing is formed or stored.
    if (!mIp6Enabled || mInfo.panId == kPanIdUnset || !mKeySet)
    {
        return OT_ERROR_INVALID_STATE;
    }
    if (!mFormed)
    {
        const otError error = formNetwork();
        if (error != OT_ERROR_NONE)
        {
            return error;
        }
    }
    // Stored also when resuming, for a PAN ID, key or channel set while stopped.
    // A node that cannot store it still runs its network: the platform says
    // why, and the next start forms the network anew.
    (void)StoredNetwork::save(mInstance, mInfo);
    mThreadRunning = true;
    updateLink();
    return OT_ERROR_NONE;
}

void ThreadNetwork::updateLink()
{
    // The result is compared with mLinkEnabled so the platform sees each enable or disable only
    // once per change.
    const bool enable = mIp6Enabled && mThreadRunning;
    if (enable == mLinkEnabled)
    {
        return;
    }
    mLinkEnabled = enable;
    if (enable)
    {
        otPlatDatagramEnable(mInstance);
    }
    else
    {
        otPlatDatagramDisable(mInstance);
    }
}

otError ThreadNetwork::formNetwork()
{
    // A random prefix and interface id in one draw.
    uint8_t* const eid = mInfo.meshLocalEid.mFields.m8;
    // All 16 bytes are drawn; on failure mFormed stays false, so the next start draws again.
    if (mRandom->fill(eid, OT_IP6_ADDRESS_SIZE) != OT_ERROR_NONE)
    {
        return OT_ERROR_FAILED;
    }
    // Only the first byte is forced, e.g. fd followed by 7 random prefix bytes and an 8-byte
    // random interface id.
    eid[0] = kUniqueLocalPrefix;
    mFormed = true;
    return OT_ERROR_NONE;
}

} // namespace ot::host
