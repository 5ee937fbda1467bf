#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PellworthBench
{

// One reading as the load generator sends it. The temperature carries the
// reading's id and the motion count its sensor's index, so the gateway's side
// can tell every reading apart.
struct ReadingValues
{
    int32_t temperature;
    uint32_t humidity;
    uint32_t motionCount;
    int16_t light;
};

// A confirmable CoAP POST on "ca/te" with a 4-byte token and the 14-byte payload.
std::vector<uint8_t> buildReadingRequest(uint16_t messageId, uint32_t token,
                                         const ReadingValues& values);

// A CoAP PUT on "ca/te" that makes a plain CoAP server create the resource.
std::vector<uint8_t> buildCreateRequest(uint16_t messageId, uint32_t token);

struct Acknowledgement
{
    uint16_t messageId;
    uint32_t token;
    uint8_t code;
};

// True for an acknowledgement-type message with a 4-byte token.
bool parseAcknowledgement(const uint8_t* data, size_t size, Acknowledgement& ack);

} // namespace PellworthBench
