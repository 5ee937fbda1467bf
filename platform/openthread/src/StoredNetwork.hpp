#ifndef OT_HOST_STORED_NETWORK_HPP_
#define OT_HOST_STORED_NETWORK_HPP_

#include <cstdint>

#include <openthread/instance.h>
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
    uint8_t meshLocalPrefix[OT_IP6_PREFIX_SIZE];
    uint8_t meshLocalIid[OT_IP6_ADDRESS_SIZE - OT_IP6_PREFIX_SIZE];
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
