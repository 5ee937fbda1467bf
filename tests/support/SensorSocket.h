#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PellworthTest
{

using Bytes = std::vector<uint8_t>;

// The service's radio on this host: CoAP over UDP on loopback.
inline const char* const kServiceAddress = "::1";
constexpr uint16_t kServicePort = 5683;

// A sensor node's UDP socket, bound to an address on lo and a port (0: one
// of the system's choice), connected to a CoAP server. Bound to "::", it is
// left unconnected, since a connect would tie it to one address of its own:
// it sends to the server all the same, and with sendFrom from any address of
// the host. Non-blocking.
class SensorSocket
{
public:
    SensorSocket(const std::string& address, uint16_t port,
                 const std::string& serverAddress = kServiceAddress,
                 uint16_t serverPort = kServicePort);
    ~SensorSocket();

    SensorSocket(const SensorSocket&) = delete;
    SensorSocket& operator=(const SensorSocket&) = delete;

    int fd() const { return mFd; }
    const std::string& address() const { return mAddress; }

    // False when the datagram could not be queued (a full send buffer).
    bool send(const Bytes& datagram);
    // The same from another address of this host than the socket's own.
    bool sendFrom(const in6_addr& source, const Bytes& datagram);
    // The next datagram waiting, if any, and the address it was sent to.
    std::optional<Bytes> receive(in6_addr* destination = nullptr);
    // The next datagram to come within the time-out.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout);

private:
    int mFd = -1;
    std::string mAddress;
    sockaddr_in6 mServer{};
};

// The sensor node of index i speaks from fd00::212:4b00:1aHI:LO, HI and LO
// the upper and lower 16 bits of i.
std::string sensorAddress(size_t index);
std::vector<std::string> sensorAddresses(size_t first, size_t count);

// Puts the addresses on lo as /128s, or leaves them there; needs a private
// network namespace. False when `ip` failed.
bool addLoopbackAddresses(const std::vector<std::string>& addresses);

} // namespace PellworthTest
