/*
 * Opens and drives the radio's IPv6 UDP socket. openRadioSocket resolves the configured numeric
 * address, binds to it with packet info enabled, records the interface and joins the all-nodes
 * groups. receiveFrame uses that packet info to learn each datagram's destination and interface,
 * and sendFrame sets the source and scope for replies. classify sorts every socket error into
 * transient, refused or fatal, which the callers treat as retry, rejection or a fatal report.
 */
#include "RadioSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

const char* const kDefaultRadioAddress = "::1";
const char* const kAllNodesGroups[] = {"ff02::1", "ff03::1"};

// AI_NUMERICHOST accepts only a literal address, so no name lookup runs; a scoped literal such as
// "fe80::1%eth0" fills sin6_scope_id. Only the first result is copied, and the port is set
// afterwards because none was requested.
bool resolveRadioAddress(const char* aText, struct sockaddr_in6& aAddress)
{
    struct addrinfo hints = {};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(aText, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    std::memcpy(&aAddress, found->ai_addr, sizeof(aAddress));
    freeaddrinfo(found);
    aAddress.sin6_port = htons(kRadioPort);
    return true;
}

// The interface that carries aAddress, or 0 when none does (the unspecified address).
unsigned interfaceOf(const struct sockaddr_in6& aAddress)
{
    // A scope given with the address wins. Otherwise the interface list is searched, and the loop
    // stops at the first interface that has the address. The address :: matches no interface and
    // yields 0.
    if (aAddress.sin6_scope_id != 0)
        return aAddress.sin6_scope_id;
    struct ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return 0;
    unsigned index = 0;
    for (struct ifaddrs* entry = interfaces; entry != nullptr && index == 0;
         entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6)
            continue;
        const auto* candidate = reinterpret_cast<const struct sockaddr_in6*>(entry->ifa_addr);
        if (IN6_ARE_ADDR_EQUAL(&candidate->sin6_addr, &aAddress.sin6_addr))
            index = if_nametoindex(entry->ifa_name);
    }
    freeifaddrs(interfaces);
    return index;
}

// Where the interface has no multicast (loopback by default), joining fails;
// the radio then serves unicast only there.
void joinAllNodesGroupsOn(int aFd, unsigned aInterface)
{
    for (const char* group : kAllNodesGroups)
    {
        struct ipv6_mreq membership = {};
        inet_pton(AF_INET6, group, &membership.ipv6mr_multiaddr);
        membership.ipv6mr_interface = aInterface;
        // The join's result is not checked, so a failure for one group or interface leaves the
        // others joined.
        setsockopt(aFd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &membership, sizeof(membership));
    }
}

// The interfaces that are up and carry multicast, each once.
std::vector<unsigned> multicastInterfaces()
{
    std::vector<unsigned> found;
    struct ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return found;
    // getifaddrs lists an interface once per address, hence the duplicate check on the index.
    for (struct ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next)
    {
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0)
            continue;
        const unsigned index = if_nametoindex(entry->ifa_name);
        if (index != 0 && std::find(found.begin(), found.end(), index) == found.end())
            found.push_back(index);
    }
    freeifaddrs(interfaces);
    return found;
}

// Bound to one interface's address, the radio joins there; bound to the
// address :: it listens on every interface, so it joins on each.
// A join with no interface lets the kernel pick a single one, and on the
// others only ff02::1, which every interface has joined, would be heard.
void joinAllNodesGroups(int aFd, unsigned aInterface)
{
    if (aInterface != 0)
    {
        joinAllNodesGroupsOn(aFd, aInterface);
        // Also makes outgoing multicast leave on the bound interface.
        setsockopt(aFd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &aInterface, sizeof(aInterface));
        return;
    }
    for (const unsigned index : multicastInterfaces())
        joinAllNodesGroupsOn(aFd, index);
}

// Errors that end one attempt but leave the socket usable, so the caller retries or drops just
// that datagram.
bool isTransient(int aError)
{
    switch (aError)
    {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENOBUFS:
    case ENOMEM:
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case EPERM:
    case EACCES:
        return true;
    default:
        return false;
    }
}

bool isRefusedDatagram(int aError)
{
    return aError == EINVAL || aError == EADDRNOTAVAIL || aError == EMSGSIZE ||
           aError == EAFNOSUPPORT || aError == EDESTADDRREQ;
}

// Transient is checked first, so an errno present in both sets counts as transient; anything in
// neither set is fatal.
SocketResult classify(int aError)
{
    if (isTransient(aError))
        return SocketResult::Transient;
    if (isRefusedDatagram(aError))
        return SocketResult::Refused;
    return SocketResult::Fatal;
}

bool isLinkLocalScope(const struct in6_addr& aAddress)
{
    return IN6_IS_ADDR_LINKLOCAL(&aAddress) || IN6_IS_ADDR_MC_LINKLOCAL(&aAddress);
}

} // namespace

int openRadioSocket(RadioSocket& aRadio)
{
    // An unset or empty variable falls back to ::1.
    const char* configured = std::getenv("PELLWORTH_RADIO_ADDRESS");
    const char* text =
        (configured != nullptr && configured[0] != '\0') ? configured : kDefaultRadioAddress;
    struct sockaddr_in6 address = {};
    if (!resolveRadioAddress(text, address))
        return EINVAL;

    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int on = 1;
    // IPV6_V6ONLY keeps IPv4-mapped traffic off the socket, and IPV6_RECVPKTINFO must be set for
    // receiveFrame to get each datagram's destination and interface. Any failure closes the socket
    // and returns that errno.
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0 ||
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof(address)) != 0)
    {
        int error = errno;
        close(fd);
        return error;
    }

    aRadio.fd = fd;
    aRadio.interfaceIndex = interfaceOf(address);
    // For the default this is "[::1]:" followed by kRadioPort.
    aRadio.addressText = std::string("[") + text + "]:" + std::to_string(kRadioPort);
    joinAllNodesGroups(fd, aRadio.interfaceIndex);
    return 0;
}

SocketResult receiveFrame(const RadioSocket& aRadio, ReceivedFrame& aFrame, int& aError)
{
    struct iovec buffer = {aFrame.data, sizeof(aFrame.data)};
    // Room for exactly one in6_pktinfo message, the only control data asked for.
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct in6_pktinfo))];
    struct msghdr message = {};
    message.msg_name = &aFrame.source;
    message.msg_namelen = sizeof(aFrame.source);
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);

    ssize_t got = recvmsg(aRadio.fd, &message, 0);
    if (got < 0)
    {
        aError = errno;
        return classify(aError);
    }
    // The kernel cuts a datagram larger than the frame buffer; it is dropped as transient with
    // EMSGSIZE, so the stack never gets a partial frame.
    if ((message.msg_flags & MSG_TRUNC) != 0)
    {
        aError = EMSGSIZE;
        return SocketResult::Transient;
    }
    bool haveDestination = false;
    for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header))
    {
        if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO)
        {
            struct in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(header), sizeof(info));
            aFrame.destination = info.ipi6_addr;
            aFrame.interfaceIndex = info.ipi6_ifindex;
            haveDestination = true;
        }
    }
    // Without packet info the destination is unknown, so the frame is dropped as transient with
    // ENOMSG.
    if (!haveDestination)
    {
        aError = ENOMSG;
        return SocketResult::Transient;
    }
    // got is at most sizeof(aFrame.data) here, since truncated datagrams were rejected above.
    aFrame.length = static_cast<uint16_t>(got);
    return SocketResult::Done;
}

SocketResult sendFrame(const RadioSocket& aRadio, const uint8_t* aData, uint16_t aLength,
                       const struct in6_addr& aSource, const struct in6_addr& aPeer,
                       uint16_t aPeerPort, unsigned aFallbackInterface, int& aError)
{
    // A radio bound to one interface always uses it; bound to :: it falls back to the interface of
    // the last received datagram. Example: bound to ::, with the last frame in on interface 3, a
    // reply to fe80::2 goes out with scope 3.
    const unsigned scope = aRadio.interfaceIndex != 0 ? aRadio.interfaceIndex : aFallbackInterface;
    struct sockaddr_in6 peer = {};
    peer.sin6_family = AF_INET6;
    peer.sin6_port = htons(aPeerPort);
    peer.sin6_addr = aPeer;
    // Only link-local unicast and multicast peers get a scope; other addresses are routed without
    // one.
    if (isLinkLocalScope(aPeer))
        peer.sin6_scope_id = scope;

    struct iovec buffer = {const_cast<uint8_t*>(aData), aLength};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct in6_pktinfo))] = {};
    struct msghdr message = {};
    message.msg_name = &peer;
    message.msg_namelen = sizeof(peer);
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;

    // A reply to a multicast request comes from one of our unicast addresses.
    if (!IN6_IS_ADDR_UNSPECIFIED(&aSource) && !IN6_IS_ADDR_MULTICAST(&aSource))
    {
        // The source is pinned with packet info only for a unicast address; for an unspecified or
        // multicast one the kernel chooses, and msg_control stays null.
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IPV6;
        header->cmsg_type = IPV6_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(struct in6_pktinfo));
        // The interface index stays 0, leaving the choice to the kernel, unless the source is
        // link-local.
        struct in6_pktinfo info = {};
        info.ipi6_addr = aSource;
        if (isLinkLocalScope(aSource))
            info.ipi6_ifindex = scope;
        std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    }

    // Only EINTR repeats the send; any other error is classified and returned with aError set.
    for (;;)
    {
        if (sendmsg(aRadio.fd, &message, 0) >= 0)
            return SocketResult::Done;
        aError = errno;
        if (aError != EINTR)
            return classify(aError);
    }
}
