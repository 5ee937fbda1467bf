/*
 * Wraps the non-blocking IPv6 UDP socket a test sensor node speaks through, and names and installs
 * the nodes' addresses on lo. The constructor binds and, for a specific address, connects to the
 * server. send always names the stored server address; sendFrom chooses the source address per
 * datagram through an IPV6_PKTINFO control message; receive reports the local address a datagram
 * was sent to. Together these let one socket bound to "::" stand for many node addresses.
 */
#include "SensorSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace PellworthTest
{

namespace
{

// Text that is not an IPv6 address throws; scope and flow fields stay zero.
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

SensorSocket::SensorSocket(const std::string& address, uint16_t port,
                           const std::string& serverAddress, uint16_t serverPort)
    : mAddress(address)
{
    // A failed socket leaves mFd negative, which the check after the setsockopt calls turns into
    // an exception.
    mFd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in6 local = socketAddress(address, port);
    mServer = socketAddress(serverAddress, serverPort);
    // An unspecified local address leaves the socket unconnected, so it can take replies to, and
    // send from, any of the host's addresses.
    const bool anyAddress = IN6_IS_ADDR_UNSPECIFIED(&local.sin6_addr);
    // IPV6_RECVPKTINFO has recvmsg attach each datagram's destination address, which
    // receive(in6_addr*) reads.
    const int on = 1;
    ::setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(mFd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on));
    // Short-circuit order: bind only with a valid descriptor, connect only after a successful bind
    // and only for a specific address.
    if (mFd < 0 || ::bind(mFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        (!anyAddress &&
         ::connect(mFd, reinterpret_cast<const sockaddr*>(&mServer), sizeof(mServer)) != 0))
        throw std::runtime_error("sensor socket on [" + address + "]:" + std::to_string(port) +
                                 " failed");
}

SensorSocket::~SensorSocket()
{
    ::close(mFd);
}

bool SensorSocket::send(const Bytes& datagram)
{
    // Naming mServer each time lets the same call serve the unconnected socket; a partial or
    // failed send gives false.
    return ::sendto(mFd, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&mServer),
                    sizeof(mServer)) == static_cast<ssize_t>(datagram.size());
}

bool SensorSocket::sendFrom(const in6_addr& source, const Bytes& datagram)
{
    // iovec takes a non-const pointer; sendmsg only reads through it.
    iovec data{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    // Room for exactly one IPV6_PKTINFO message, aligned as CMSG_FIRSTHDR needs.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &mServer;
    message.msg_namelen = sizeof(mServer);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IPV6;
    header->cmsg_type = IPV6_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    // With ipi6_ifindex left 0 the kernel chooses the interface by route; only the source address
    // is set.
    in6_pktinfo info{};
    info.ipi6_addr = source;
    std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    return ::sendmsg(mFd, &message, 0) == static_cast<ssize_t>(datagram.size());
}

std::optional<Bytes> SensorSocket::receive(in6_addr* destination)
{
    // A datagram longer than 1500 bytes is cut to that length.
    uint8_t buffer[1500];
    iovec data{buffer, sizeof(buffer)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = ::recvmsg(mFd, &message, 0);
    // Nothing waiting on this non-blocking socket, or a pending error, gives nullopt.
    if (got < 0)
        return std::nullopt;
    if (destination != nullptr)
    {
        *destination = in6addr_any;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO)
            {
                in6_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof(info));
                *destination = info.ipi6_addr;
            }
    }
    // A zero-length datagram still comes back as an empty value, not nullopt.
    return Bytes(buffer, buffer + got);
}

std::optional<Bytes> SensorSocket::receive(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Rounded up so that a remainder below a millisecond still waits instead of ending the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{mFd, POLLIN, 0};
        // poll gives 1 only when the descriptor is ready; 0 on time-out and -1 on error both end
        // the wait with nothing.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1)
            return std::nullopt;
        // A connected socket also wakes for an error of an earlier send (no
        // server on the port yet); the receive takes it, and the wait goes on.
        if (std::optional<Bytes> datagram = receive())
            return datagram;
    }
}

// Index 0x12345 gives fd00::212:4b00:1a01:2345; %x drops leading zeros, so index 5 ends in 1a00:5.
std::string sensorAddress(size_t index)
{
    char text[64];
    std::snprintf(text, sizeof(text), "fd00::212:4b00:%x:%x",
                  static_cast<unsigned>(0x1a00 + (index >> 16)),
                  static_cast<unsigned>(index & 0xffff));
    return text;
}

std::vector<std::string> sensorAddresses(size_t first, size_t count)
{
    // Indices first up to first + count - 1, in order.
    std::vector<std::string> addresses;
    for (size_t index = first; index < first + count; ++index)
        addresses.push_back(sensorAddress(index));
    return addresses;
}

bool addLoopbackAddresses(const std::vector<std::string>& addresses)
{
    // ip reads one command per line from its standard input; "replace" makes an address already
    // present succeed, and pclose returns ip's exit status, so a failing command makes the whole
    // call false.
    FILE* ip = ::popen("ip -batch -", "w");
    if (!ip)
        return false;
    for (const std::string& address : addresses)
        std::fprintf(ip, "address replace %s/128 dev lo nodad\n", address.c_str());
    return ::pclose(ip) == 0;
}

} // namespace PellworthTest
