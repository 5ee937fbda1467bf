/*
 * Builds the bytes of "ca/te" readings and the CoAP POSTs that carry them: each field goes out
 * least significant byte first, the long payload extends the short one, and readingRequest moves
 * the payload into the request.
 */
#include "SensorReadings.h"

namespace PellworthTest
{

namespace
{

// Appends the low `bytes` bytes of value, lowest first: 0x01020304 with 4 gives 04 03 02 01.
void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<uint8_t> readingPayload(int32_t temperature, uint32_t humidity)
{
    std::vector<uint8_t> payload;
    // The cast keeps the two's-complement bits, so -5 goes out as fb ff ff ff.
    putLittleEndian(payload, static_cast<uint32_t>(temperature), 4);
    putLittleEndian(payload, humidity, 4);
    return payload;
}

std::vector<uint8_t> readingPayload(int32_t temperature, uint32_t humidity, uint32_t pirCount,
                                    int16_t lightLevel)
{
    std::vector<uint8_t> payload = readingPayload(temperature, humidity);
    putLittleEndian(payload, pirCount, 4);
    putLittleEndian(payload, static_cast<uint16_t>(lightLevel), 2);
    return payload;
}

CoapRequest readingRequest(uint8_t type, uint16_t messageId, std::vector<uint8_t> token,
                           std::vector<uint8_t> payload)
{
    CoapRequest request = coapRequest(type, kCodePost, {"ca", "te"}, messageId, std::move(token));
    request.payload = std::move(payload);
    return request;
}

} // namespace PellworthTest
