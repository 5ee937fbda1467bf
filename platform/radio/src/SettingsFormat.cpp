/*
 * Serialises the settings map into one self-checking byte buffer and parses it back.
 * encodeSettings writes the header, then the entries in ascending key order (the map's order),
 * then a trailing CRC. decodeSettings checks magic, version and CRC first, then walks the entries,
 * refusing any that are cut short or repeat a key, and any bytes left over.
 */
#include "SettingsFormat.h"

#include <cstring>

namespace
{

const uint8_t kMagic[4] = {'P', 'W', 'S', 'T'};
const uint16_t kFormatVersion = 1;
// Magic, version and entry count come to 10 bytes, so an empty map encodes to 14 bytes once the
// checksum is added.
const size_t kHeaderLength = sizeof(kMagic) + 2 + 4;
const size_t kChecksumLength = 4;

uint32_t crc32(const uint8_t* aData, size_t aLength)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < aLength; i++)
    {
        crc ^= aData[i];
        // Bitwise reflected CRC: 0u - (crc & 1u) is all ones only when the low bit is set, so the
        // polynomial is XORed in just then, with no branch.
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putU16(std::vector<uint8_t>& aOut, uint16_t aValue)
{
    aOut.push_back(static_cast<uint8_t>(aValue));
    aOut.push_back(static_cast<uint8_t>(aValue >> 8));
}

void putU32(std::vector<uint8_t>& aOut, uint32_t aValue)
{
    for (int shift = 0; shift < 32; shift += 8)
        aOut.push_back(static_cast<uint8_t>(aValue >> shift));
}

uint16_t getU16(const uint8_t* aIn)
{
    return static_cast<uint16_t>(aIn[0] | (aIn[1] << 8));
}

uint32_t getU32(const uint8_t* aIn)
{
    return static_cast<uint32_t>(aIn[0]) | (static_cast<uint32_t>(aIn[1]) << 8) |
           (static_cast<uint32_t>(aIn[2]) << 16) | (static_cast<uint32_t>(aIn[3]) << 24);
}

} // namespace

std::vector<uint8_t> encodeSettings(const SettingsMap& aSettings)
{
    std::vector<uint8_t> out(kMagic, kMagic + sizeof(kMagic));
    putU16(out, kFormatVersion);
    putU32(out, static_cast<uint32_t>(aSettings.size()));
    for (const auto& [key, value] : aSettings)
    {
        putU16(out, key);
        putU16(out, static_cast<uint16_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    putU32(out, crc32(out.data(), out.size()));
    return out;
}

bool decodeSettings(const std::vector<uint8_t>& aFile, SettingsMap& aSettings)
{
    aSettings.clear();
    if (aFile.size() < kHeaderLength + kChecksumLength)
        return false;
    const uint8_t* data = aFile.data();
    const size_t bodyLength = aFile.size() - kChecksumLength;
    if (std::memcmp(data, kMagic, sizeof(kMagic)) != 0 ||
        getU16(data + sizeof(kMagic)) != kFormatVersion ||
        getU32(data + bodyLength) != crc32(data, bodyLength))
        return false;

    SettingsMap settings;
    const uint32_t count = getU32(data + sizeof(kMagic) + 2);
    size_t at = kHeaderLength;
    for (uint32_t i = 0; i < count; i++)
    {
        // at never exceeds bodyLength, so these subtractions cannot wrap; a count larger than the
        // entries actually present fails here.
        if (bodyLength - at < 4)
            return false;
        const uint16_t key = getU16(data + at);
        const uint16_t length = getU16(data + at + 2);
        at += 4;
        if (bodyLength - at < length || settings.count(key) != 0)
            return false;
        settings[key].assign(data + at, data + at + length);
        at += length;
    }
    // Bytes after the counted entries also get the file refused.
    if (at != bodyLength)
        return false;
    // Swapped in only on success; every failure leaves aSettings as it was cleared above.
    aSettings.swap(settings);
    return true;
}
