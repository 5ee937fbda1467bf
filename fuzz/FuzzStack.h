#pragma once

#include <openthread/instance.h>
#include <openthread/ip6.h>

#include <cstdint>

namespace PellworthFuzz
{

// The stack on the in-memory test platform, with both resources registered
// through the service's own registerCoapResources, brought up once per
// process. The pool sizes apply only to the first call.
otInstance* stack(uint16_t bufferCount = 64, uint16_t bufferSize = 128);

// The handlers' console lines and the socket client's failure lines (there is
// no gateway) would only slow the fuzzer down.
void silenceStandardOutput();

// Sensor addresses and ports, and destinations: the node's own mesh-local EID
// or the all-nodes groups, as chosen by a byte of the input.
otIp6Address sourceAddress(uint8_t choice);
uint16_t sourcePort(uint8_t choice);
otIp6Address destinationAddress(otInstance* instance, uint8_t choice);

// Runs the posted work (replies go out) and drops what was sent.
void runTasklets(otInstance* instance);

// Moves the clock past the life of every kept acknowledgement, so the next
// input starts from an empty response cache.
void forgetExchanges(otInstance* instance);

// Every message buffer of the pool must be free between inputs; a leak in
// the handlers or the stack aborts the fuzzer here.
void checkEveryBufferBack(otInstance* instance);

} // namespace PellworthFuzz
