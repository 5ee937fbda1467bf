/*
 * Builds the CoAP requests a load run sends and reads the replies it gets: coapRequest turns path
 * segments into Uri-Path options for PellworthTest::encodeCoap, readingPayload packs the two
 * reading values, and parseCoap keeps a datagram's header, token and payload while stepping over
 * its options.
 */
#include "CoapDatagram.h"

#include "support/CoapEncoding.h"

namespace PellworthLoad
{

namespace
{

constexpr uint16_t kUriPathOption = 11;

} // namespace

Bytes coapRequest(CoapType type, uint8_t code, uint16_t messageId, const Bytes& token,
                  const std::vector<std::string>& path, const Bytes& payload)
{
    std::vector<std::pair<uint16_t, std::string>> options;
    for (const std::string& segment : path)
        options.emplace_back(kUriPathOption, segment);
    return PellworthTest::encodeCoap(type, code, messageId, token, options, payload);
}

Bytes readingPayload(int32_t temperature, uint32_t humidity)
{
    Bytes out;
    // Each value goes out lowest byte first, the temperature as its two's-complement bits: -1 and
    // 45 give ff ff ff ff 2d 00 00 00.
    for (uint32_t value : {static_cast<uint32_t>(temperature), humidity})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

std::optional<CoapReply> parseCoap(const uint8_t* data, size_t length)
{
    if (length < 4 || data[0] >> 6 != 1)
        return std::nullopt;
    const size_t tokenLength = data[0] & 0x0f;
    if (tokenLength > 8 || length < 4 + tokenLength)
        return std::nullopt;
    CoapReply reply;
    reply.type = static_cast<CoapType>(data[0] >> 4 & 0x03);
    reply.code = data[1];
    reply.messageId = static_cast<uint16_t>(data[2] << 8 | data[3]);
    reply.token.assign(data + 4, data + 4 + tokenLength);
    size_t at = 4 + tokenLength;
    while (at < length && data[at] != 0xff)
    {
        size_t delta = data[at] >> 4;
        size_t optionLength = data[at] & 0x0f;
        ++at;
        // Both nibbles extend the same way: 13 means one more byte plus 13, 14 two bytes plus 269,
        // and 15 rejects the message; for example 0xd1 0x02 gives delta 15 and length 1.
        for (size_t* value : {&delta, &optionLength})
        {
            if (*value == 13 && at < length)
                *value = 13 + data[at++];
            else if (*value == 14 && at + 1 < length)
            {
                *value = 269 + (data[at] << 8 | data[at + 1]);
                at += 2;
            }
            else if (*value == 15)
                return std::nullopt;
        }
        at += optionLength;
    }
    // A 0xff marker stops the walk with at on it, so the payload begins one byte later.
    if (at < length)
        reply.payload.assign(data + at + 1, data + length);
    return reply;
}

} // namespace PellworthLoad
