#ifndef OPENTHREAD_THREAD_H_
#define OPENTHREAD_THREAD_H_

#include <stdbool.h>
#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OT_MASTER_KEY_SIZE 16

typedef struct otMasterKey
{
    uint8_t m8[OT_MASTER_KEY_SIZE];
} otMasterKey;

typedef enum otDeviceRole
{
    OT_DEVICE_ROLE_DISABLED = 0,
    OT_DEVICE_ROLE_DETACHED = 1,
    OT_DEVICE_ROLE_CHILD = 2,
    OT_DEVICE_ROLE_ROUTER = 3,
    OT_DEVICE_ROLE_LEADER = 4,
} otDeviceRole;

// Refused with OT_ERROR_INVALID_STATE while Thread runs.
otError otThreadSetMasterKey(otInstance* aInstance, const otMasterKey* aKey);
const otMasterKey* otThreadGetMasterKey(otInstance* aInstance);

// Starting needs IPv6 up, a PAN ID and a master key; it forms the network.
otError otThreadSetEnabled(otInstance* aInstance, bool aEnabled);
otError otThreadSetAutoStart(otInstance* aInstance, bool aStartAutomatically);
bool otThreadGetAutoStart(otInstance* aInstance);
otDeviceRole otThreadGetDeviceRole(otInstance* aInstance);

const otIp6Address* otThreadGetMeshLocalEid(otInstance* aInstance);

// The stack's name for an error code, never null.
const char* otThreadErrorToString(otError aError);

#ifdef __cplusplus
}
#endif

#endif
