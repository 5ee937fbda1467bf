/*
 * Test peer holding an IPv6 UDP socket bound to a given address. It sends to "address%interface"
 * destinations and receives one datagram at a time with a time-out, reporting failures through
 * gtest expectations and assertions. bytesOf turns text into a byte payload.
 */
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpPeer::UdpPeer(const char* aAddress)
{
    mFd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A failure is recorded but construction continues.
    EXPECT_GE(mFd, 0) << std::strerror(errno);
    mAddress.sin6_family = AF_INET6;
    inet_pton(AF_INET6, aAddress, &mAddress.sin6_addr);
    EXPECT_EQ(0, bind(mFd, reinterpret_cast<struct sockaddr*>(&mAddress), sizeof(mAddress)))
        << std::strerror(errno);
    socklen_t length = sizeof(mAddress);
    // Reads back the bound address, including the port actually assigned, which port() reports.
    getsockname(mFd, reinterpret_cast<struct sockaddr*>(&mAddress), &length);
}

UdpPeer::~UdpPeer()
{
    if (mFd >= 0)
        close(mFd);
}

uint16_t UdpPeer::port() const
{
    return ntohs(mAddress.sin6_port);
}

void UdpPeer::sendTo(const std::string& aDestination, const std::vector<uint8_t>& aData,
                     uint16_t aPort)
{
    // "address%interface": the interface is the scope of link-local
    // addresses and the outgoing interface of multicast.
    struct sockaddr_in6 destination = {};
    destination.sin6_family = AF_INET6;
    // Without a percent sign, substr(0, npos) takes the whole text as the address.
    const size_t percent = aDestination.find('%');
    const std::string address = aDestination.substr(0, percent);
    ASSERT_EQ(1, inet_pton(AF_INET6, address.c_str(), &destination.sin6_addr)) << aDestination;
    if (percent != std::string::npos)
    {
        // if_nametoindex gives 0 for an unknown name, which the next assertion rejects.
        destination.sin6_scope_id = if_nametoindex(aDestination.c_str() + percent + 1);
        ASSERT_NE(0u, destination.sin6_scope_id) << aDestination;
    }
    destination.sin6_port = htons(aPort);
    // IPV6_MULTICAST_IF is a socket option, so the chosen interface also applies to later sends
    // from this socket.
    if (destination.sin6_scope_id != 0)
        setsockopt(mFd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &destination.sin6_scope_id,
                   sizeof(destination.sin6_scope_id));
    // Because sendTo returns void, a failed ASSERT returns from it at once.
    ASSERT_EQ(static_cast<ssize_t>(aData.size()),
              sendto(mFd, aData.data(), aData.size(), 0,
                     reinterpret_cast<struct sockaddr*>(&destination), sizeof(destination)))
        << std::strerror(errno);
}

void UdpPeer::setMulticastLoop(bool aLoop)
{
    const int loop = aLoop ? 1 : 0;
    ASSERT_EQ(0, setsockopt(mFd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop)))
        << std::strerror(errno);
}

bool UdpPeer::receive(std::vector<uint8_t>& aData, struct sockaddr_in6& aSource, int aTimeoutMs)
{
    struct pollfd waiting = {mFd, POLLIN, 0};
    // On time-out or poll error aData is left untouched.
    if (poll(&waiting, 1, aTimeoutMs) <= 0)
        return false;
    // 65536 bytes can hold any UDP payload, since the UDP length field is 16 bits; the buffer is
    // then cut to the received size.
    aData.resize(65536);
    socklen_t length = sizeof(aSource);
    ssize_t got = recvfrom(mFd, aData.data(), aData.size(), 0,
                           reinterpret_cast<struct sockaddr*>(&aSource), &length);
    // On a failed recvfrom, aData is left at 65536 bytes.
    if (got < 0)
        return false;
    aData.resize(static_cast<size_t>(got));
    return true;
}

std::vector<uint8_t> bytesOf(const std::string& aText)
{
    // Each character becomes one byte, with no terminator added.
    return std::vector<uint8_t>(aText.begin(), aText.end());
}
