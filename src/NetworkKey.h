#pragma once

#include <openthread/thread.h>

#include <Poco/Util/AbstractConfiguration.h>

#include <optional>
#include <string_view>

namespace Pellworth
{

// The service's setting for the Thread network master key. No key is built
// in: a guessable default would let anyone join the network it forms.
inline constexpr std::string_view kNetworkKeySetting = "pellworth.network.masterKey";

// The form the setting wants, for the line that reports a bad one.
inline constexpr std::string_view kNetworkKeyForm = "32 hexadecimal digits";

// Exactly 32 hexadecimal digits (either case), nothing before or after.
std::optional<otMasterKey> parseNetworkKey(std::string_view text);

enum class NetworkKeyProblem
{
    None,
    Missing,
    Malformed,
};

struct ConfiguredNetworkKey
{
    std::optional<otMasterKey> key;
    NetworkKeyProblem problem = NetworkKeyProblem::None;
};

// Reads and parses the setting; says why when there is no usable key.
ConfiguredNetworkKey readNetworkKey(const Poco::Util::AbstractConfiguration& configuration);

} // namespace Pellworth
