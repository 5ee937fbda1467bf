#ifndef OT_HOST_HOST_CONFIG_HPP_
#define OT_HOST_HOST_CONFIG_HPP_

#include <cstdint>

#include <openthread-host/config.h>

namespace ot::host
{

// The sizes that the next instance is built with (openthread-host/config.h).
struct HostConfig
{
    uint16_t messageBufferCount = 64;
    uint16_t messageBufferSize = 128;
    uint16_t responseCacheCapacity = OT_HOST_RESPONSE_CACHE_CAPACITY;

    static HostConfig& current();
};

static_assert(OT_HOST_RESPONSE_CACHE_CAPACITY <= UINT16_MAX, "the capacity is set as 16 bits");

} // namespace ot::host

#endif
