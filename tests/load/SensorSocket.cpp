/*
 * Provides a non-blocking IPv6 UDP socket for each simulated node, bound to a chosen local address
 * and port and connected to the service on loopback, so send and recv carry only datagrams to and
 * from that one peer. addSensorAddresses puts the nodes' addresses on lo with the ip command.
 * discoverMeshLocalEid uses a throwaway socket to ask the service for its identifier by repeated
 * CoAP requests. Being non-blocking lets callers drain a socket until receive returns nullopt.
 */
#include "SensorSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace PellworthLoad
{

namespace
{

// Accepts only text that inet_pton reads as IPv6, and throws otherwise; the port is stored in
// network byte order.
sockaddr_in6 socketAddress(const std::string& address, uint16_t port)
{
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    out.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &out.sin6_addr) != 1)
        throw std::runtime_error("bad address " + address);
    return out;
}

} // namespace

// Port 0 lets the kernel choose a port, which discoverMeshLocalEid relies on. SO_REUSEADDR lets a
// fleet bind an address and port that an earlier fleet has just released. The exception names the
// address and port.
SensorSocket::SensorSocket(const std::string& address, uint16_t port) : mAddress(address)
{
    mFd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in6 local = socketAddress(address, port);
    const sockaddr_in6 service = socketAddress(kServiceAddress, kServicePort);
    const int on = 1;
    ::setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (mFd < 0 || ::bind(mFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(mFd, reinterpret_cast<const sockaddr*>(&service), sizeof(service)) != 0)
        throw std::runtime_error("sensor socket on [" + address + "]:" + std::to_string(port) +
                                 " failed");
}

SensorSocket::~SensorSocket()
{
    ::close(mFd);
}

// True only when the whole datagram was queued. On this non-blocking socket a full buffer makes
// send return -1, so the result is false.
bool SensorSocket::send(const Bytes& datagram)
{
    return ::send(mFd, datagram.data(), datagram.size(), 0) ==
           static_cast<ssize_t>(datagram.size());
}

// Datagrams longer than 1500 bytes are cut to 1500. Any error, including nothing waiting, gives
// nullopt, while an empty datagram gives an empty Bytes.
std::optional<Bytes> SensorSocket::receive()
{
    uint8_t buffer[1500];
    const ssize_t got = ::recv(mFd, buffer, sizeof(buffer), 0);
    if (got < 0)
        return std::nullopt;
    return Bytes(buffer, buffer + got);
}

// Numbers are written in hex: first 0x10 with count 3 gives fd00::10, fd00::11 and fd00::12. nodad
// makes each address usable at once, without duplicate address detection. The command's exit
// status is ignored.
std::vector<std::string> addSensorAddresses(unsigned first, unsigned count)
{
    std::vector<std::string> addresses;
    for (unsigned n = first; n < first + count; ++n)
    {
        char address[64];
        std::snprintf(address, sizeof(address), "fd00::%x", n);
        const std::string command =
            std::string("ip -6 addr add ") + address + "/128 dev lo nodad 2>/dev/null";
        // An address left from an earlier case of this run is fine.
        (void)!std::system(command.c_str());
        addresses.emplace_back(address);
    }
    return addresses;
}

// A new non-confirmable GET goes out every 500 ms, with message ids counting up from 0x4000 and a
// two-byte token ending in the id's low byte. A reply is accepted only if it is 2.05 Content,
// matches both, and carries exactly 16 bytes, so answers to earlier requests are dropped. The
// deadline is checked only between rounds, so the call can run up to 500 ms past it.
std::optional<Bytes> discoverMeshLocalEid(const std::string& address,
                                          std::chrono::milliseconds timeout)
{
    SensorSocket socket(address, 0);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint16_t messageId = 0x4000;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const Bytes token{0xd1, static_cast<uint8_t>(messageId)};
        socket.send(coapRequest(kNonConfirmable, kCodeGet, messageId, token, {"ca", "di"}, {}));
        pollfd wait{socket.fd(), POLLIN, 0};
        const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < resend)
        {
            ::poll(&wait, 1, 50);
            while (std::optional<Bytes> datagram = socket.receive())
            {
                const std::optional<CoapReply> reply =
                    parseCoap(datagram->data(), datagram->size());
                if (reply && reply->code == kCodeContent && reply->messageId == messageId &&
                    reply->token == token && reply->payload.size() == 16)
                    return reply->payload;
            }
        }
        ++messageId;
    }
    return std::nullopt;
}

} // namespace PellworthLoad
