#pragma once

#include "CoapDatagram.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace PellworthLoad
{

// The service's radio on this host: CoAP over UDP on loopback.
inline const char* const kServiceAddress = "::1";
constexpr uint16_t kServicePort = 5683;

// A sensor node's UDP socket, bound to one of the addresses on lo and a port,
// connected to the service. Non-blocking.
class SensorSocket
{
public:
    SensorSocket(const std::string& address, uint16_t port);
    ~SensorSocket();

    SensorSocket(const SensorSocket&) = delete;
    SensorSocket& operator=(const SensorSocket&) = delete;

    int fd() const { return mFd; }
    const std::string& address() const { return mAddress; }

    // False when the datagram could not be queued (a full send buffer).
    bool send(const Bytes& datagram);
    // The next datagram waiting, if any.
    std::optional<Bytes> receive();

private:
    int mFd = -1;
    std::string mAddress;
};

// Adds fd00::<n>/128 on lo for n in [first, first + count); returns the texts.
std::vector<std::string> addSensorAddresses(unsigned first, unsigned count);

// Asks "ca/di" from address until a 2.05 reply with a 16-byte payload comes.
std::optional<Bytes> discoverMeshLocalEid(const std::string& address,
                                          std::chrono::milliseconds timeout);

} // namespace PellworthLoad
