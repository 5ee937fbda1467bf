#pragma once

#include "CoapEncoding.h"

#include <cstdint>
#include <vector>

namespace PellworthTest
{

// A "ca/te" payload as a sensor node sends it, little-endian: the temperature
// in tenths of a degree and the humidity (8 bytes), then when given the PIR
// count and the light level (14 bytes).
std::vector<uint8_t> readingPayload(int32_t temperature, uint32_t humidity);
std::vector<uint8_t> readingPayload(int32_t temperature, uint32_t humidity, uint32_t pirCount,
                                    int16_t lightLevel);

// A "ca/te" POST of the given type carrying the payload.
CoapRequest readingRequest(uint8_t type, uint16_t messageId, std::vector<uint8_t> token,
                           std::vector<uint8_t> payload);

} // namespace PellworthTest
