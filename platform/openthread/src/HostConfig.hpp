#ifndef OT_HOST_HOST_CONFIG_HPP_
#define OT_HOST_HOST_CONFIG_HPP_

#include <cstdint>

namespace ot::host
{

// The sizes that the next instance is built with (openthread-host/config.h).
struct HostConfig
{
    uint16_t messageBufferCount = 64;
    uint16_t messageBufferSize = 128;
    // About 40 replies a second over CoAP's 45 s transmit span fit.
    uint16_t responseCacheCapacity = 2048;

    static HostConfig& current();
};

} // namespace ot::host

#endif
