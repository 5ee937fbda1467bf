#ifndef OPENTHREAD_PLATFORM_SETTINGS_H_
#define OPENTHREAD_PLATFORM_SETTINGS_H_

#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

// Keys of the values the stack keeps.
typedef enum otSettingsKey
{
    // The network the node formed: PAN ID, channel, master key, mesh-local
    // prefix and mesh-local EID interface id, in the stack's own layout.
    OT_SETTINGS_KEY_NETWORK_INFO = 0x0001,
    // Thread auto-start: one byte, 1 to resume the stored network at
    // otInstanceInitSingle, 0 not to. The radio platform sets it to 1 before
    // it re-executes the process.
    OT_SETTINGS_KEY_THREAD_AUTO_START = 0x0002,
} otSettingsKey;

// Persistent key-value settings. Each set replaces the key's value as a whole
// and is durable when it returns; a crash leaves the old or the new value.
void otPlatSettingsInit(otInstance* aInstance);
// OT_ERROR_NOT_FOUND when the key has no value. On entry *aValueLength is the
// room at aValue (aValue may be null to ask only the length); on return it is
// the value's full length.
otError otPlatSettingsGet(otInstance* aInstance, uint16_t aKey, int aIndex, uint8_t* aValue,
                          uint16_t* aValueLength);
otError otPlatSettingsSet(otInstance* aInstance, uint16_t aKey, const uint8_t* aValue,
                          uint16_t aValueLength);
otError otPlatSettingsDelete(otInstance* aInstance, uint16_t aKey, int aIndex);

#ifdef __cplusplus
}
#endif

#endif
