#ifndef OT_HOST_STORED_NETWORK_HPP_
#define OT_HOST_STORED_NETWORK_HPP_

#include <cstdint>

#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/link.h>
#include <openthread/thread.h>

namespace ot::host
{

// What identifies the node's network, as kept under OT_SETTINGS_KEY_NETWORK_INFO.
struct NetworkInfo
{
    otPanId panId;
    uint8_t channel;
    otMasterKey masterKey;
    // The mesh-local prefix in the first eight bytes, the interface id behind it.
    otIp6Address meshLocalEid;
};

// Reads and writes the two settings of the network through the platform.
class StoredNetwork
{
public:
    static bool load(otInstance* aInstance, NetworkInfo& aInfo);
    static otError save(otInstance* aInstance, const NetworkInfo& aInfo);

    static bool loadAutoStart(otInstance* aInstance);
    static otError saveAutoStart(otInstance* aInstance, bool aAutoStart);
};

} // namespace ot::host

#endif
