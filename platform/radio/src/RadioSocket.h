#ifndef RADIO_SOCKET_H_
#define RADIO_SOCKET_H_

#include <cstdint>
#include <netinet/in.h>
#include <string>

const uint16_t kRadioPort = 5683;
// Thread carries IPv6 packets of at most 1280 bytes, so a larger datagram
// cannot have come over the radio and is dropped.
const uint16_t kMaxFrameLength = 1280;

// The radio: one UDP/IPv6 socket on port 5683 at the address in
// PELLWORTH_RADIO_ADDRESS (default ::1).
struct RadioSocket
{
    int fd = -1;
    // The interface of the bound address (0 for the unspecified address): the
    // scope of link-local peers and of the multicast groups.
    unsigned interfaceIndex = 0;
    std::string addressText;
};

// Opens, binds and joins the all-nodes groups: on the bound address's
// interface, or on every interface that is up and has multicast when bound
// to ::. Returns 0 or the errno of the step that failed
// (EINVAL for an address that is not IPv6), with nothing left open.
int openRadioSocket(RadioSocket& aRadio);

// One received datagram.
struct ReceivedFrame
{
    uint8_t data[kMaxFrameLength];
    uint16_t length = 0;
    struct sockaddr_in6 source = {};
    struct in6_addr destination = {};
    // The interface it came in on.
    unsigned interfaceIndex = 0;
};

enum class SocketResult
{
    Done,
    // Nothing wrong with the radio: an interruption, a full buffer, an ICMP
    // error from an earlier send, a datagram too long for the radio.
    Transient,
    // The datagram itself was refused (e.g. a source address that is not ours).
    Refused,
    // The radio cannot go on.
    Fatal,
};

// Blocks for the next datagram. aError is set for anything but Done.
SocketResult receiveFrame(const RadioSocket& aRadio, ReceivedFrame& aFrame, int& aError);

// Sends from port 5683, with aSource as the source address unless it is
// unspecified or a multicast group. Link-local addresses take the radio's
// interface, or aFallbackInterface when the radio is bound to no single one.
SocketResult sendFrame(const RadioSocket& aRadio, const uint8_t* aData, uint16_t aLength,
                       const struct in6_addr& aSource, const struct in6_addr& aPeer,
                       uint16_t aPeerPort, unsigned aFallbackInterface, int& aError);

#endif
