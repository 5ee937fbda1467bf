#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PellworthBench
{

// The sensor node of index i speaks from fd00::212:4b00:HI:LO on loopback.
in6_addr sensorAddress(size_t index);

// Adds the /128s of the sensors first .. first+count-1 to lo; needs a private
// network namespace. Returns false when `ip` failed.
bool addSensorAddresses(size_t first, size_t count);

// A handful of UDP sockets on ephemeral ports, each able to speak from any
// sensor address (IPV6_PKTINFO), so many nodes need few descriptors.
class SensorSockets
{
public:
    explicit SensorSockets(size_t count);
    ~SensorSockets();

    SensorSockets(const SensorSockets&) = delete;
    SensorSockets& operator=(const SensorSockets&) = delete;

    size_t size() const { return mFds.size(); }
    int fd(size_t index) const { return mFds[index]; }

    // Sends one datagram from the given sensor address through socket index.
    bool send(size_t socketIndex, const in6_addr& from, const sockaddr_in6& to,
              const std::vector<uint8_t>& datagram) const;

private:
    std::vector<int> mFds;
};

sockaddr_in6 loopbackTarget(const std::string& address, uint16_t port);

} // namespace PellworthBench
