/*
 * Keeps the process-wide sizes that the C setters write. Instance::init reads them, so a setter
 * call only affects an instance built after it, or one rebuilt after finalize.
 */
#include "HostConfig.hpp"

#include <openthread-host/config.h>

namespace ot::host
{

HostConfig& HostConfig::current()
{
    // A function-local static is built on first use, so the order of static initialisers never
    // matters here.
    static HostConfig sConfig;
    return sConfig;
}

} // namespace ot::host

void otHostSetMessagePool(uint16_t aBufferCount, uint16_t aBufferSize)
{
    ot::host::HostConfig::current().messageBufferCount = aBufferCount;
    ot::host::HostConfig::current().messageBufferSize = aBufferSize;
}

void otHostSetResponseCacheCapacity(uint16_t aEntries)
{
    ot::host::HostConfig::current().responseCacheCapacity = aEntries;
}
