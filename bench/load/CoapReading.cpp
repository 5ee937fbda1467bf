#include "CoapReading.h"

namespace PellworthBench
{

namespace
{

constexpr uint8_t kVersion1 = 0x40;
constexpr uint8_t kTypeConfirmable = 0x00;
constexpr uint8_t kTypeAcknowledgement = 0x20;
constexpr uint8_t kTokenLength = 4;
constexpr uint8_t kCodePost = 0x02;
constexpr uint8_t kCodePut = 0x03;
constexpr uint8_t kUriPath = 11;
constexpr uint8_t kPayloadMarker = 0xFF;

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> requestHead(uint8_t code, uint16_t messageId, uint32_t token)
{
    std::vector<uint8_t> out;
    out.reserve(32);
    out.push_back(kVersion1 | kTypeConfirmable | kTokenLength);
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(messageId >> 8));
    out.push_back(static_cast<uint8_t>(messageId));
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(token >> (8 * i)));
    // Uri-Path "ca" then "te": option deltas 11 and 0, length 2 each.
    out.insert(out.end(), {static_cast<uint8_t>(kUriPath << 4 | 2), 'c', 'a'});
    out.insert(out.end(), {static_cast<uint8_t>(0 << 4 | 2), 't', 'e'});
    return out;
}

} // namespace

std::vector<uint8_t> buildReadingRequest(uint16_t messageId, uint32_t token,
                                         const ReadingValues& values)
{
    std::vector<uint8_t> out = requestHead(kCodePost, messageId, token);
    out.push_back(kPayloadMarker);
    putLittleEndian(out, static_cast<uint32_t>(values.temperature), 4);
    putLittleEndian(out, values.humidity, 4);
    putLittleEndian(out, values.motionCount, 4);
    putLittleEndian(out, static_cast<uint16_t>(values.light), 2);
    return out;
}

std::vector<uint8_t> buildCreateRequest(uint16_t messageId, uint32_t token)
{
    std::vector<uint8_t> out = requestHead(kCodePut, messageId, token);
    out.insert(out.end(), {kPayloadMarker, '0'});
    return out;
}

bool parseAcknowledgement(const uint8_t* data, size_t size, Acknowledgement& ack)
{
    if (size < 4u + kTokenLength || (data[0] & 0xC0) != kVersion1 ||
        (data[0] & 0x30) != kTypeAcknowledgement || (data[0] & 0x0F) != kTokenLength)
        return false;
    ack.code = data[1];
    ack.messageId = static_cast<uint16_t>(data[2] << 8 | data[3]);
    ack.token = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                static_cast<uint32_t>(data[6]) << 8 | data[7];
    return true;
}

} // namespace PellworthBench
