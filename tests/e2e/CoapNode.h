#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PellworthTest
{

// What coap-client-notls, playing the sensor node, logged of one exchange.
struct CoapExchange
{
    int status = -1;
    std::string log;

    // True when a reply of this type and code arrived, e.g. ("ACK", "2.03").
    bool received(const std::string& type, const std::string& code) const;
};

// Sends one request from the given local address (empty: the system's
// choice) to the service on [::1]:5683.
CoapExchange coapClientExchange(const std::vector<std::string>& arguments, const std::string& path,
                                const std::string& localAddress = "");

// A reading POST to "ca/te"; payload percent-encoded, e.g. "%D7%00%00%00".
CoapExchange postReading(const std::string& payload, const std::string& localAddress = "");

// A GET of "ca/di"; the reply's payload is left in payloadFile.
CoapExchange getDiscovery(const std::string& payloadFile, const std::string& localAddress = "");

// True for a discovery payload that can be a node's mesh-local EID: 16 bytes
// in fd00::/8, with something besides the prefix byte.
bool isMeshLocalEid(const std::string& payload);
// The bytes in hexadecimal, for a failure message.
std::string hexOf(const std::string& bytes);

// One UDP datagram of any content to the service on [::1]:5683.
void sendDatagram(const std::vector<uint8_t>& bytes);

} // namespace PellworthTest
