#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PellworthTest
{

// A CoAP message encoded by hand, so that a test controls every byte: the
// header, the token, the options as given (the caller orders them by number)
// and the payload behind a marker when it is not empty.
std::vector<uint8_t> encodeCoap(uint8_t type, uint8_t code, uint16_t messageId,
                                const std::vector<uint8_t>& token,
                                const std::vector<std::pair<uint16_t, std::string>>& options,
                                const std::vector<uint8_t>& payload);

} // namespace PellworthTest
