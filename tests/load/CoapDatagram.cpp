#include "CoapDatagram.h"

namespace PellworthLoad
{

namespace
{

// Option delta and length nibbles of RFC 7252, with their extended bytes.
void appendOptionHeader(Bytes& out, unsigned delta, size_t length)
{
    auto nibble = [](size_t value) -> uint8_t {
        return value < 13 ? static_cast<uint8_t>(value) : value < 269 ? 13 : 14;
    };
    out.push_back(static_cast<uint8_t>(nibble(delta) << 4 | nibble(length)));
    for (size_t value : {static_cast<size_t>(delta), length})
    {
        if (value >= 269)
        {
            out.push_back(static_cast<uint8_t>((value - 269) >> 8));
            out.push_back(static_cast<uint8_t>(value - 269));
        }
        else if (value >= 13)
            out.push_back(static_cast<uint8_t>(value - 13));
    }
}

constexpr unsigned kUriPathOption = 11;

} // namespace

Bytes coapRequest(CoapType type, uint8_t code, uint16_t messageId, const Bytes& token,
                  const std::vector<std::string>& path, const Bytes& payload)
{
    Bytes out;
    out.push_back(static_cast<uint8_t>(0x40 | type << 4 | (token.size() & 0x0f)));
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(messageId >> 8));
    out.push_back(static_cast<uint8_t>(messageId));
    out.insert(out.end(), token.begin(), token.end());
    unsigned previous = 0;
    for (const std::string& segment : path)
    {
        appendOptionHeader(out, kUriPathOption - previous, segment.size());
        previous = kUriPathOption;
        out.insert(out.end(), segment.begin(), segment.end());
    }
    if (!payload.empty())
    {
        out.push_back(0xff);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

Bytes readingPayload(int32_t temperature, uint32_t humidity)
{
    Bytes out;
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
    if (at < length)
        reply.payload.assign(data + at + 1, data + length);
    return reply;
}

} // namespace PellworthLoad
