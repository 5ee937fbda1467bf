#ifndef STACK_TEST_COAP_WIRE_H_
#define STACK_TEST_COAP_WIRE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace StackTest
{

constexpr uint8_t kCon = 0;
constexpr uint8_t kNon = 1;
constexpr uint8_t kAck = 2;
constexpr uint8_t kRst = 3;
constexpr uint16_t kUriHost = 3;
constexpr uint16_t kUriPath = 11;
constexpr uint16_t kContentFormat = 12;
constexpr uint16_t kUriQuery = 15;

// A CoAP message as a node sends it, encoded by hand so that a test controls
// every byte.
struct CoapDatagram
{
    uint8_t type = kCon;
    uint8_t code = 0x02;
    uint16_t messageId = 0x1234;
    std::vector<uint8_t> token;
    // Written in order of their numbers; options of one number keep their order.
    std::vector<std::pair<uint16_t, std::string>> options;
    std::vector<uint8_t> payload;
    // The marker stands in front of a non-empty payload.

    CoapDatagram& path(const std::vector<std::string>& aSegments);
    CoapDatagram& option(uint16_t aNumber, const std::string& aValue);
    std::vector<uint8_t> encode() const;
};

// A request with the path "a/b" given as {"a", "b"}.
CoapDatagram request(uint8_t aType, uint8_t aCode, const std::vector<std::string>& aPath,
                     uint16_t aMessageId = 0x1234, std::vector<uint8_t> aToken = {});

// A datagram as libcoap (not the stack) reads it.
struct Decoded
{
    bool parsed = false;
    int type = -1;
    int code = -1;
    int messageId = -1;
    std::vector<uint8_t> token;
    std::vector<uint8_t> payload;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> options;
};

Decoded decodeWithLibcoap(const std::vector<uint8_t>& aBytes);

} // namespace StackTest

#endif
