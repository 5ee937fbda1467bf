/*
 * Packs the network parameters into one fixed-length record stored under a settings key and reads
 * it back field by field in the same order. A separate one-byte value holds the auto-start flag.
 * Loading rejects a stored record of any other length.
 */
#include "StoredNetwork.hpp"

#include <cstring>

#include <openthread/platform/settings.h>

namespace ot::host
{

namespace
{

// The record, in this order: PAN ID (little-endian), channel, master key,
// mesh-local prefix, mesh-local interface id.
constexpr uint16_t kRecordLength = 2 + 1 + OT_MASTER_KEY_SIZE + OT_IP6_ADDRESS_SIZE;

} // namespace

bool StoredNetwork::load(otInstance* aInstance, NetworkInfo& aInfo)
{
    uint8_t record[kRecordLength];
    // The length is in-out: the buffer's capacity goes in and the stored size comes out.
    uint16_t length = sizeof(record);
    // Index 0 is the first value stored under the key.
    if (otPlatSettingsGet(aInstance, OT_SETTINGS_KEY_NETWORK_INFO, 0, record, &length) !=
            OT_ERROR_NONE ||
        length != kRecordLength)
    {
        // Missing or of another layout: no network.
        return false;
    }
    const uint8_t* at = record;
    // Fields are decoded only after the length check, so aInfo is untouched when false is
    // returned. Bytes 0x34 and 0x12 give PAN ID 0x1234.
    aInfo.panId = otPanId(at[0] | (at[1] << 8));
    at += 2;
    aInfo.channel = *at++;
    std::memcpy(aInfo.masterKey.m8, at, OT_MASTER_KEY_SIZE);
    at += OT_MASTER_KEY_SIZE;
    std::memcpy(aInfo.meshLocalEid.mFields.m8, at, OT_IP6_ADDRESS_SIZE);
    return true;
}

otError StoredNetwork::save(otInstance* aInstance, const NetworkInfo& aInfo)
{
    uint8_t record[kRecordLength];
    uint8_t* at = record;
    *at++ = uint8_t(aInfo.panId);
    *at++ = uint8_t(aInfo.panId >> 8);
    *at++ = aInfo.channel;
    std::memcpy(at, aInfo.masterKey.m8, OT_MASTER_KEY_SIZE);
    at += OT_MASTER_KEY_SIZE;
    std::memcpy(at, aInfo.meshLocalEid.mFields.m8, OT_IP6_ADDRESS_SIZE);
    // The platform's error is returned as-is; the record is always written at full length.
    return otPlatSettingsSet(aInstance, OT_SETTINGS_KEY_NETWORK_INFO, record, sizeof(record));
}

bool StoredNetwork::loadAutoStart(otInstance* aInstance)
{
    uint8_t flag = 0;
    uint16_t length = sizeof(flag);
    // The flag reads true only when a value exists, is exactly one byte and is nonzero. A missing
    // value means false.
    return otPlatSettingsGet(aInstance, OT_SETTINGS_KEY_THREAD_AUTO_START, 0, &flag, &length) ==
               OT_ERROR_NONE &&
           length == sizeof(flag) && flag != 0;
}

otError StoredNetwork::saveAutoStart(otInstance* aInstance, bool aAutoStart)
{
    // The flag is stored as 0 or 1, and load treats any nonzero byte as set.
    const uint8_t flag = aAutoStart ? 1 : 0;
    return otPlatSettingsSet(aInstance, OT_SETTINGS_KEY_THREAD_AUTO_START, &flag, sizeof(flag));
}

} // namespace ot::host
