#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PellworthTest
{

// A CoAP request as a sensor node sends it, encoded here by hand so the test
// controls every byte.
struct CoapRequest
{
    static constexpr uint8_t kConfirmable = 0;
    static constexpr uint8_t kNonConfirmable = 1;
    static constexpr uint8_t kGet = 1;
    static constexpr uint8_t kPost = 2;
    static constexpr uint8_t kPut = 3;
    static constexpr uint8_t kDelete = 4;

    uint8_t type = kConfirmable;
    uint8_t code = kPost;
    uint16_t messageId = 0x1234;
    std::vector<uint8_t> token = {0xa1, 0xb2};
    std::vector<std::string> uriPath = {"ca", "te"};
    std::vector<std::string> uriQuery;
    // The marker is written only in front of a non-empty payload.
    std::vector<uint8_t> payload;

    std::vector<uint8_t> encode() const;
};

} // namespace PellworthTest
