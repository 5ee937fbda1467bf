#include "CoapEncoding.h"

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

std::vector<uint8_t> encodeCoap(uint8_t type, uint8_t code, uint16_t messageId,
                                const std::vector<uint8_t>& token,
                                const std::vector<std::pair<uint16_t, std::string>>& options,
                                const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    // Reserved up front: GCC 12 at -O3 misreads an insert into a grown vector.
    out.reserve(64 + token.size() + payload.size());
    out.push_back(static_cast<uint8_t>(0x40 | type << 4 | token.size()));
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(messageId >> 8));
    out.push_back(static_cast<uint8_t>(messageId));
    out.insert(out.end(), token.begin(), token.end());
    uint16_t previous = 0;
    for (const auto& [number, value] : options)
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

} // namespace PellworthTest
