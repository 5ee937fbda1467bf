/*
 * Implements the IPv6, link and Thread C API by forwarding to the instance's ThreadNetwork, whose
 * setters supply the errors: INVALID_STATE for identity changes while Thread runs, INVALID_ARGS
 * for a channel outside 11 to 26.
 */
#include <openthread/ip6.h>
#include <openthread/link.h>
#include <openthread/thread.h>

#include "Instance.hpp"

using ot::host::Instance;

otError otIp6SetEnabled(otInstance* aInstance, bool aEnabled)
{
    return Instance::from(aInstance).network().setIp6Enabled(aEnabled);
}

bool otIp6IsEnabled(otInstance* aInstance)
{
    return Instance::from(aInstance).network().ip6Enabled();
}

otError otLinkSetPanId(otInstance* aInstance, otPanId aPanId)
{
    return Instance::from(aInstance).network().setPanId(aPanId);
}

otPanId otLinkGetPanId(otInstance* aInstance)
{
    return Instance::from(aInstance).network().panId();
}

otError otLinkSetChannel(otInstance* aInstance, uint8_t aChannel)
{
    return Instance::from(aInstance).network().setChannel(aChannel);
}

uint8_t otLinkGetChannel(otInstance* aInstance)
{
    return Instance::from(aInstance).network().channel();
}

otError otThreadSetMasterKey(otInstance* aInstance, const otMasterKey* aKey)
{
    // setMasterKey takes a reference, so null is rejected here.
    if (aKey == nullptr)
    {
        return OT_ERROR_INVALID_ARGS;
    }
    return Instance::from(aInstance).network().setMasterKey(*aKey);
}

const otMasterKey* otThreadGetMasterKey(otInstance* aInstance)
{
    // Points into the instance's stored identity, so it reflects later setMasterKey calls and a
    // restore.
    return &Instance::from(aInstance).network().masterKey();
}

otError otThreadSetEnabled(otInstance* aInstance, bool aEnabled)
{
    // Enabling gives INVALID_STATE until IPv6 is up and a PAN ID and key are set.
    return Instance::from(aInstance).network().setThreadEnabled(aEnabled);
}

otError otThreadSetAutoStart(otInstance* aInstance, bool aStartAutomatically)
{
    // Written to the settings store at once; the in-memory flag changes only if that write
    // succeeds.
    return Instance::from(aInstance).network().setAutoStart(aStartAutomatically);
}

bool otThreadGetAutoStart(otInstance* aInstance)
{
    return Instance::from(aInstance).network().autoStart();
}

otDeviceRole otThreadGetDeviceRole(otInstance* aInstance)
{
    // Leader while Thread runs, disabled otherwise.
    return Instance::from(aInstance).network().role();
}

const otIp6Address* otThreadGetMeshLocalEid(otInstance* aInstance)
{
    // It holds no drawn address until the first start forms the network or restore loads one.
    return &Instance::from(aInstance).network().meshLocalEid();
}
