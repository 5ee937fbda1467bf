#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace PellworthTest
{

// A reply as libcoap reads it: a second opinion on the bytes the service sent.
struct LibcoapReply
{
    int type = -1; // COAP_MESSAGE_CON .. COAP_MESSAGE_RST
    unsigned code = 0;
    uint16_t messageId = 0;
    std::vector<uint8_t> token;
    std::vector<uint8_t> payload;
    size_t optionCount = 0;
};

// Empty when libcoap refuses the datagram.
std::optional<LibcoapReply> parseWithLibcoap(const std::vector<uint8_t>& datagram);

} // namespace PellworthTest
