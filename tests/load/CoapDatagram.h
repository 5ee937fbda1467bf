#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PellworthLoad
{

using Bytes = std::vector<uint8_t>;

enum CoapType : uint8_t
{
    kConfirmable = 0,
    kNonConfirmable = 1,
    kAcknowledgement = 2,
    kReset = 3,
};

constexpr uint8_t kCodeGet = 0x01;
constexpr uint8_t kCodePost = 0x02;
constexpr uint8_t kCodeValid = 0x43;   // 2.03, the reading's acknowledgement
constexpr uint8_t kCodeContent = 0x45; // 2.05, the discovery reply

// A request with its Uri-Path segments in order, then the payload behind a
// marker when it is not empty.
Bytes coapRequest(CoapType type, uint8_t code, uint16_t messageId, const Bytes& token,
                  const std::vector<std::string>& path, const Bytes& payload);

// The 8-byte "ca/te" payload: temperature, then humidity, little-endian.
Bytes readingPayload(int32_t temperature, uint32_t humidity);

struct CoapReply
{
    CoapType type;
    uint8_t code;
    uint16_t messageId;
    Bytes token;
    Bytes payload;
};

// Header, token and payload of a received message; options are skipped.
std::optional<CoapReply> parseCoap(const uint8_t* data, size_t length);

} // namespace PellworthLoad
