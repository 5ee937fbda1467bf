#ifndef UDP_PEER_H_
#define UDP_PEER_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

// A real UDP/IPv6 client of the radio, as a node or a CoAP client would be.
class UdpPeer
{
public:
    // Bound to an ephemeral port at aAddress.
    explicit UdpPeer(const char* aAddress = "::1");
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t port() const;
    const struct in6_addr& address() const { return mAddress.sin6_addr; }

    // To aDestination (numeric, with an optional %interface) on aPort.
    void sendTo(const std::string& aDestination, const std::vector<uint8_t>& aData,
                uint16_t aPort = 5683);

    // Whether what it sends to a group also reaches this host's own members
    // on the outgoing interface (the kernel's default: yes).
    void setMulticastLoop(bool aLoop);

    // Waits up to aTimeoutMs for one datagram; false on time-out.
    bool receive(std::vector<uint8_t>& aData, struct sockaddr_in6& aSource, int aTimeoutMs = 5000);

private:
    int mFd = -1;
    struct sockaddr_in6 mAddress = {};
};

std::vector<uint8_t> bytesOf(const std::string& aText);

#endif
