#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace PellworthTest
{

// A datagram as libcoap reads it: a second opinion on bytes the tests did
// not write themselves.
struct LibcoapDecoded
{
    bool parsed = false; // false when libcoap refuses the datagram
    int type = -1;
    int code = -1;
    int messageId = -1;
    std::vector<uint8_t> token;
    std::vector<uint8_t> payload;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> options;
};

LibcoapDecoded decodeWithLibcoap(const std::vector<uint8_t>& bytes);

} // namespace PellworthTest
