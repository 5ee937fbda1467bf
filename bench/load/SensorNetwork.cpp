/*
 * Gives each simulated sensor its own IPv6 address in fd00::/64 and puts those addresses on lo
 * through the ip tool. It sends datagrams from any of them through a small set of UDP sockets,
 * naming the source address per datagram in IPV6_PKTINFO ancillary data. loopbackTarget builds the
 * destination and accepts only ::1.
 */
#include "SensorNetwork.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace PellworthBench
{

in6_addr sensorAddress(size_t index)
{
    // The index splits over the last two groups: 70000 is 0x11170, giving 0x1a01 and 0x1170, so
    // fd00::212:4b00:1a01:1170.
    const uint16_t groups[8] = {0xfd00,
                                0,
                                0,
                                0,
                                0x0212,
                                0x4b00,
                                static_cast<uint16_t>(0x1a00 + (index >> 16)),
                                static_cast<uint16_t>(index & 0xffff)};
    in6_addr address{};
    for (int i = 0; i < 8; ++i)
    {
        // Each group is stored high byte first, in network order.
        address.s6_addr[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
        address.s6_addr[2 * i + 1] = static_cast<uint8_t>(groups[i]);
    }
    return address;
}

bool addSensorAddresses(size_t first, size_t count)
{
    // ip reads one command per line from its standard input. nodad makes each address usable at
    // once, without duplicate address detection.
    FILE* ip = ::popen("ip -batch -", "w");
    if (!ip)
        return false;
    for (size_t i = first; i < first + count; ++i)
    {
        char text[INET6_ADDRSTRLEN];
        const in6_addr address = sensorAddress(i);
        ::inet_ntop(AF_INET6, &address, text, sizeof(text));
        std::fprintf(ip, "address add %s/128 dev lo nodad\n", text);
    }
    // True only when ip exits with status 0. A count of 0 sends no commands.
    return ::pclose(ip) == 0;
}

SensorSockets::SensorSockets(size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        // Nonblocking, so a recv loop ends when the queue is empty. Binding to port 0 takes an
        // ephemeral port.
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        // Receive buffer for a burst of acknowledgements.
        const int buffer = 1 << 20;
        // Any failing step throws with the errno text.
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0)
            throw std::runtime_error("sensor socket: " + std::string(std::strerror(errno)));
        mFds.push_back(fd);
    }
}

SensorSockets::~SensorSockets()
{
    for (const int fd : mFds)
        ::close(fd);
}

bool SensorSockets::send(size_t socketIndex, const in6_addr& from, const sockaddr_in6& to,
                         const std::vector<uint8_t>& datagram) const
{
    iovec data{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    // Aligned for cmsghdr and sized for exactly one in6_pktinfo, so CMSG_FIRSTHDR finds room for
    // the header.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in6*>(&to);
    message.msg_namelen = sizeof(to);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IPV6;
    header->cmsg_type = IPV6_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info{};
    // The source address is chosen per datagram. Interface index 0 leaves the interface to the
    // kernel, and the address has to be assigned on this host, as addSensorAddresses arranges.
    info.ipi6_addr = from;
    std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    // True only when the whole datagram was sent. A full send buffer on the nonblocking socket
    // gives false.
    return ::sendmsg(mFds[socketIndex], &message, 0) == static_cast<ssize_t>(datagram.size());
}

sockaddr_in6 loopbackTarget(const std::string& address, uint16_t port)
{
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &target.sin6_addr) != 1)
        throw std::runtime_error("not an IPv6 address: " + address);
    // The load stays on this host.
    if (!IN6_IS_ADDR_LOOPBACK(&target.sin6_addr))
        throw std::runtime_error("not the loopback address: " + address);
    return target;
}

} // namespace PellworthBench
