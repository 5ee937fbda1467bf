#ifndef SETTINGS_FORMAT_H_
#define SETTINGS_FORMAT_H_

#include <cstdint>
#include <map>
#include <vector>

// The stack's settings: one value per key.
using SettingsMap = std::map<uint16_t, std::vector<uint8_t>>;

// The settings file, little-endian throughout:
//   magic "PWST", format version (u16, 1), entry count (u32),
//   per entry: key (u16), value length (u16), value bytes,
//   CRC-32 (IEEE 802.3) of all bytes before it (u32).
std::vector<uint8_t> encodeSettings(const SettingsMap& aSettings);

// False, leaving aSettings empty, for anything that is not a whole file of ours.
bool decodeSettings(const std::vector<uint8_t>& aFile, SettingsMap& aSettings);

#endif
