/*
 * Builds the bench's two CoAP requests for "ca/te" and reads the fixed header of an
 * acknowledgement. Both requests are confirmable and carry a 4-byte token written most significant
 * byte first. They go through PellworthTest::encodeCoap with two Uri-Path options.
 * parseAcknowledgement reads the token in the same byte order, so a returned token equals the one
 * sent.
 */
#include "CoapReading.h"

#include "support/CoapEncoding.h"

namespace PellworthBench
{

namespace
{

// Byte 0 holds the version in its top 2 bits, the type in the next 2 and the token length in the
// low 4. Version 1 is 0x40, and the acknowledgement type 2 gives 0x20.
constexpr uint8_t kVersion1 = 0x40;
constexpr uint8_t kTypeConfirmable = 0x00;
constexpr uint8_t kTypeAcknowledgement = 0x20;
constexpr uint8_t kTokenLength = 4;
// Codes carry the class in the top 3 bits, so 0.02 (POST) and 0.03 (PUT) are just 2 and 3.
constexpr uint8_t kCodePost = 0x02;
constexpr uint8_t kCodePut = 0x03;
// Option number 11 is Uri-Path in CoAP.
constexpr uint16_t kUriPath = 11;

// Least significant byte first: 0x01020304 with 4 bytes gives 04 03 02 01, and with 2 bytes only
// 04 03.
void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A confirmable request on "ca/te" with a 4-byte token.
std::vector<uint8_t> request(uint8_t code, uint16_t messageId, uint32_t token,
                             const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> tokenBytes;
    for (int i = 3; i >= 0; --i)
        tokenBytes.push_back(static_cast<uint8_t>(token >> (8 * i)));
    return PellworthTest::encodeCoap(kTypeConfirmable, code, messageId, tokenBytes,
                                     {{kUriPath, "ca"}, {kUriPath, "te"}}, payload);
}

} // namespace

std::vector<uint8_t> buildReadingRequest(uint16_t messageId, uint32_t token,
                                         const ReadingValues& values)
{
    std::vector<uint8_t> payload;
    // The cast keeps the two's complement bits, so a temperature of -5 goes out as FB FF FF FF.
    // The four fields make 4 + 4 + 4 + 2 = 14 bytes.
    putLittleEndian(payload, static_cast<uint32_t>(values.temperature), 4);
    putLittleEndian(payload, values.humidity, 4);
    putLittleEndian(payload, values.motionCount, 4);
    putLittleEndian(payload, static_cast<uint16_t>(values.light), 2);
    return request(kCodePost, messageId, token, payload);
}

std::vector<uint8_t> buildCreateRequest(uint16_t messageId, uint32_t token)
{
    // The payload is the single character '0'.
    return request(kCodePut, messageId, token, {'0'});
}

bool parseAcknowledgement(const uint8_t* data, size_t size, Acknowledgement& ack)
{
    // At least 8 bytes are needed: the 4-byte header and the token. Any other token length, type
    // or version is rejected.
    if (size < 4u + kTokenLength || (data[0] & 0xC0) != kVersion1 ||
        (data[0] & 0x30) != kTypeAcknowledgement || (data[0] & 0x0F) != kTokenLength)
        return false;
    // The code is left raw, as class << 5 | detail.
    ack.code = data[1];
    // The message id is big-endian in bytes 2 and 3.
    ack.messageId = static_cast<uint16_t>(data[2] << 8 | data[3]);
    ack.token = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                static_cast<uint32_t>(data[6]) << 8 | data[7];
    return true;
}

} // namespace PellworthBench
