#ifndef OT_TEST_PLATFORM_H_
#define OT_TEST_PLATFORM_H_

// An in-memory platform below the Thread stack, for tests and fuzz targets.
// An executable links it with the stack instead of the radio platform
// (pellworth_link_thread_stack). It implements openthread/platform/*.h:
//
// - datagrams: inject() delivers one to the stack, sent() shows what the
//   stack sent;
// - a millisecond clock that only tests move (advanceClock), firing the
//   stack's alarm when it passes it;
// - settings kept in memory for the life of the process, so that they survive
//   otInstanceFinalize and the next otInstanceInitSingle like files on a device;
// - random bytes from a fixed seed, the same in every run.
//
// Sizing the message pool to make a CoAP handler's calls fail
// (otHostSetMessagePool(N, B) before otInstanceInitSingle; B is at least 16).
// A message of L bytes holds ceil(L / B) buffers, at least one; to be sent it
// needs ceil((L + 48) / B), room for the IPv6 and UDP headers. While a handler
// runs, the request (Lr bytes, the whole datagram) holds R = ceil(Lr / B).
// Replies wait in their buffers until the next otTaskletsProcess; nothing else
// takes buffers. For a reply of Ls bytes, once built:
// - otCoapNewMessage gives null:            N = R.
// - otMessageAppend of the 16-byte payload
//   behind header, token and marker (5 to
//   13 bytes) fails with OT_ERROR_NO_BUFS:  B = 16, N = R + 1.
// - otCoapSendResponse fails with
//   OT_ERROR_NO_BUFS:                        N from R + ceil(Ls / B) to
//                                            R + ceil((Ls + 48) / B) - 1.
// With B = 16, a GET to "ca/di" without token or payload (10 bytes, R = 1):
// N = 1 gives null, N = 2 fails the append, N = 3 to 5 fail the send of the
// 21-byte reply, N = 6 sends it. An acknowledgement of 4 to 12 bytes fails to
// send from N = R + 1 to R + 3 and is sent at R + 4.

#include <cstdint>
#include <vector>

#include <openthread/instance.h>
#include <openthread/ip6.h>

namespace OtTestPlatform
{

constexpr uint16_t kCoapPort = 5683;

struct SentDatagram
{
    std::vector<uint8_t> bytes;
    otMessageInfo info; // socket: where it was sent from; peer: where to
};

// Back to a fresh machine: no settings, nothing captured, alarm stopped, the
// clock at aClockMs, the random source at its fixed seed. Call it while no
// instance exists: first in a test, or after otInstanceFinalize.
void reset(uint32_t aClockMs = 0);

// "fd00::1" and the like; aborts the test program on a malformed text.
otIp6Address address(const char* aText);

// Hands one datagram to the stack, as received from aSource:aSourcePort for
// aDestination:aDestinationPort (a unicast address or a group such as
// ff02::1). True when handed to the stack, which may still drop it; false,
// and nothing delivered, while the node has no network (IPv6 or Thread down)
// or when aBytes is longer than a datagram can be (65535 bytes). Not from
// inside a handler.
bool inject(const std::vector<uint8_t>& aBytes, const otIp6Address& aSource, uint16_t aSourcePort,
            const otIp6Address& aDestination, uint16_t aDestinationPort = kCoapPort);
bool datagramEnabled();

// Every datagram the stack has sent since the last reset or takeSent.
const std::vector<SentDatagram>& sent();
std::vector<SentDatagram> takeSent();

// The clock. advanceClock fires the stack's alarm (otPlatAlarmMilliFired) when
// the clock reaches or passes its time.
uint32_t now();
void advanceClock(uint32_t aMs);
bool alarmRunning();

// The settings store.
void clearSettings();
bool hasSetting(uint16_t aKey);
std::vector<uint8_t> setting(uint16_t aKey);
void setSetting(uint16_t aKey, const std::vector<uint8_t>& aValue);

} // namespace OtTestPlatform

#endif
