#ifndef OT_HOST_THREAD_NETWORK_HPP_
#define OT_HOST_THREAD_NETWORK_HPP_

#include <cstdint>

#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/link.h>
#include <openthread/thread.h>

#include "Random.hpp"
#include "StoredNetwork.hpp"

namespace ot::host
{

// The IPv6 interface and the Thread network of the node. The node forms its
// own network and leads it; what identifies the network is stored when Thread
// starts, and a stored network is resumed rather than formed again. Datagrams
// come in only while the node is on its network: with IPv6 up but no network
// there is no mesh to hear.
class ThreadNetwork
{
public:
    static constexpr otPanId kPanIdUnset = 0xffff;
    static constexpr uint8_t kChannelMin = 11;
    static constexpr uint8_t kChannelMax = 26;

    void init(otInstance* aInstance, Random& aRandom);
    // Restores the stored network and, with auto-start set, brings it up.
    void restore();
    // Thread and IPv6 down; what is stored stays.
    void stop();

    otError setIp6Enabled(bool aEnabled);
    bool ip6Enabled() const { return mIp6Enabled; }

    otError setPanId(otPanId aPanId);
    otPanId panId() const { return mInfo.panId; }
    otError setChannel(uint8_t aChannel);
    uint8_t channel() const { return mInfo.channel; }
    otError setMasterKey(const otMasterKey& aKey);
    const otMasterKey& masterKey() const { return mInfo.masterKey; }

    otError setThreadEnabled(bool aEnabled);
    otError setAutoStart(bool aAutoStart);
    bool autoStart() const { return mAutoStart; }
    otDeviceRole role() const;
    // IPv6 and Thread up: the platform's link is enabled.
    bool onNetwork() const { return mLinkEnabled; }

    const otIp6Address& meshLocalEid() const { return mInfo.meshLocalEid; }

private:
    otError startThread();
    otError formNetwork();
    // Enables or disables the platform's link to match IPv6 and Thread.
    void updateLink();

    otInstance* mInstance = nullptr;
    Random* mRandom = nullptr;
    NetworkInfo mInfo{};
    bool mKeySet = false;
    bool mFormed = false;
    bool mAutoStart = false;
    bool mIp6Enabled = false;
    bool mThreadRunning = false;
    bool mLinkEnabled = false;
};

} // namespace ot::host

#endif
