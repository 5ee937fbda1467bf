#include "CoapRequest.h"

namespace PellworthTest
{

namespace
{

constexpr unsigned kUriPath = 11;
constexpr unsigned kUriQuery = 15;

// One option nibble with its extended bytes (RFC 7252, 3.1).
void nibbleValue(unsigned value, uint8_t& nibble, std::vector<uint8_t>& extended)
{
    if (value < 13)
        nibble = static_cast<uint8_t>(value);
    else if (value < 269)
    {
        nibble = 13;
        extended.push_back(static_cast<uint8_t>(value - 13));
    }
    else
    {
        nibble = 14;
        extended.push_back(static_cast<uint8_t>((value - 269) >> 8));
        extended.push_back(static_cast<uint8_t>(value - 269));
    }
}

void appendOption(std::vector<uint8_t>& out, unsigned& lastNumber, unsigned number,
                  const std::string& value)
{
    uint8_t delta = 0;
    uint8_t length = 0;
    std::vector<uint8_t> deltaBytes;
    std::vector<uint8_t> lengthBytes;
    nibbleValue(number - lastNumber, delta, deltaBytes);
    nibbleValue(static_cast<unsigned>(value.size()), length, lengthBytes);
    out.push_back(static_cast<uint8_t>(delta << 4 | length));
    out.insert(out.end(), deltaBytes.begin(), deltaBytes.end());
    out.insert(out.end(), lengthBytes.begin(), lengthBytes.end());
    out.insert(out.end(), value.begin(), value.end());
    lastNumber = number;
}

} // namespace

std::vector<uint8_t> CoapRequest::encode() const
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(0x40 | type << 4 | token.size()));
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(messageId >> 8));
    out.push_back(static_cast<uint8_t>(messageId));
    out.insert(out.end(), token.begin(), token.end());
    unsigned lastNumber = 0;
    for (const std::string& segment : uriPath)
        appendOption(out, lastNumber, kUriPath, segment);
    for (const std::string& query : uriQuery)
        appendOption(out, lastNumber, kUriQuery, query);
    if (!payload.empty())
    {
        out.push_back(0xff);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

} // namespace PellworthTest
