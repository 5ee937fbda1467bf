#include "CoapEncoding.h"

#include <algorithm>

namespace PellworthTest
{

namespace
{

// The 4-bit field of an option's delta or length, and its extended bytes.
uint8_t nibble(uint32_t value, std::vector<uint8_t>& extended)
{
    if (value < 13)
        return static_cast<uint8_t>(value);
    if (value < 269)
    {
        extended.push_back(static_cast<uint8_t>(value - 13));
        return 13;
    }
    extended.push_back(static_cast<uint8_t>((value - 269) >> 8));
    extended.push_back(static_cast<uint8_t>(value - 269));
    return 14;
}

} // namespace

CoapRequest& CoapRequest::path(const std::vector<std::string>& segments)
{
    for (const std::string& segment : segments)
        option(kUriPath, segment);
    return *this;
}

CoapRequest& CoapRequest::option(uint16_t number, const std::string& value)
{
    options.emplace_back(number, value);
    return *this;
}

std::vector<uint8_t> CoapRequest::encode() const
{
    // In order of their numbers; options of one number keep their order. Not
    // by std::stable_sort: its buffer comes from the nothrow operator new,
    // which a test's own operator new and delete do not replace.
    std::vector<std::pair<uint16_t, std::string>> sorted;
    for (const auto& option : options)
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), option,
                                       [](const auto& a, const auto& b)
                                       { return a.first < b.first; }),
                      option);
    std::vector<uint8_t> out;
    // Reserved up front: GCC 12 at -O3 misreads an insert into a grown vector.
    out.reserve(64 + token.size() + payload.size());
    out.push_back(static_cast<uint8_t>(0x40 | type << 4 | token.size()));
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(messageId >> 8));
    out.push_back(static_cast<uint8_t>(messageId));
    out.insert(out.end(), token.begin(), token.end());
    uint16_t previous = 0;
    for (const auto& [number, value] : sorted)
    {
        std::vector<uint8_t> deltaExtended;
        const uint8_t delta = nibble(static_cast<uint32_t>(number - previous), deltaExtended);
        std::vector<uint8_t> lengthExtended;
        const uint8_t length = nibble(static_cast<uint32_t>(value.size()), lengthExtended);
        out.push_back(static_cast<uint8_t>(delta << 4 | length));
        out.insert(out.end(), deltaExtended.begin(), deltaExtended.end());
        out.insert(out.end(), lengthExtended.begin(), lengthExtended.end());
        out.insert(out.end(), value.begin(), value.end());
        previous = number;
    }
    if (!payload.empty())
    {
        out.push_back(0xff);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

CoapRequest coapRequest(uint8_t type, uint8_t code, const std::vector<std::string>& path,
                        uint16_t messageId, std::vector<uint8_t> token)
{
    CoapRequest request;
    request.type = type;
    request.code = code;
    request.messageId = messageId;
    request.token = std::move(token);
    request.path(path);
    return request;
}

} // namespace PellworthTest
