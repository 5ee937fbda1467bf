#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PellworthTest
{

// Message types, codes and option numbers as they stand on the wire.
constexpr uint8_t kConfirmable = 0;
constexpr uint8_t kNonConfirmable = 1;
constexpr uint8_t kAcknowledgement = 2;
constexpr uint8_t kReset = 3;

constexpr uint8_t kCodeGet = 0x01;
constexpr uint8_t kCodePost = 0x02;
constexpr uint8_t kCodePut = 0x03;
constexpr uint8_t kCodeDelete = 0x04;
constexpr uint8_t kCodeValid = 0x43;   // 2.03, the reading's acknowledgement
constexpr uint8_t kCodeChanged = 0x44; // 2.04, a plain CoAP server's answer to a POST
constexpr uint8_t kCodeContent = 0x45; // 2.05, the discovery reply

constexpr uint16_t kUriHost = 3;
constexpr uint16_t kUriPath = 11;
constexpr uint16_t kContentFormat = 12;
constexpr uint16_t kUriQuery = 15;

// A CoAP request as a sensor node sends it, encoded by hand so that a test
// controls every byte.
struct CoapRequest
{
    uint8_t type = kConfirmable;
    uint8_t code = kCodePost;
    uint16_t messageId = 0x1234;
    std::vector<uint8_t> token;
    // Written in order of their numbers; options of one number keep their order.
    std::vector<std::pair<uint16_t, std::string>> options;
    // The marker stands in front of a non-empty payload.
    std::vector<uint8_t> payload;

    // One Uri-Path option for each segment.
    CoapRequest& path(const std::vector<std::string>& segments);
    CoapRequest& option(uint16_t number, const std::string& value);
    std::vector<uint8_t> encode() const;
};

// A request with the path "a/b" given as {"a", "b"}.
CoapRequest coapRequest(uint8_t type, uint8_t code, const std::vector<std::string>& path,
                        uint16_t messageId = 0x1234, std::vector<uint8_t> token = {});

} // namespace PellworthTest
