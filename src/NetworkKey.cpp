/*
 * Turns the configured master-key text into an otMasterKey. parseNetworkKey insists on exactly two
 * hex digits per key byte and packs each pair. readNetworkKey looks the setting up and tells an
 * absent setting apart from an unusable one.
 */
#include "NetworkKey.h"

#include <Poco/Exception.h>

#include <string>

namespace Pellworth
{

namespace
{

int hexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

} // namespace

std::optional<otMasterKey> parseNetworkKey(std::string_view text)
{
    if (text.size() != 2 * OT_MASTER_KEY_SIZE)
        return std::nullopt;
    otMasterKey key{};
    for (size_t byte = 0; byte < OT_MASTER_KEY_SIZE; ++byte)
    {
        const int high = hexDigitValue(text[2 * byte]);
        const int low = hexDigitValue(text[2 * byte + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Pairs go in text order, high digit first: "a5" gives 10 << 4 | 5 = 165 in the byte for
        // that pair.
        key.m8[byte] = static_cast<uint8_t>((high << 4) | low);
    }
    return key;
}

ConfiguredNetworkKey readNetworkKey(const Poco::Util::AbstractConfiguration& configuration)
{
    const std::string name(kNetworkKeySetting);
    if (!configuration.has(name))
        return {std::nullopt, NetworkKeyProblem::Missing};
    std::optional<otMasterKey> key;
    try
    {
        key = parseNetworkKey(configuration.getString(name));
    }
    catch (const Poco::Exception&)
    {
        // A reference in the value that cannot be expanded, for instance.
    }
    // A parse failure and a value that could not be read both end up here as Malformed.
    if (!key)
        return {std::nullopt, NetworkKeyProblem::Malformed};
    return {key, NetworkKeyProblem::None};
}

} // namespace Pellworth
