#ifndef EUI64_H_
#define EUI64_H_

#include <cstdint>

const unsigned kEui64Length = 8;

// The radio's EUI-64: read from the node's file, or drawn once (CTR-DRBG
// seeded from the kernel) and stored there. False when no value could be had.
bool loadOrCreateEui64(uint8_t aEui64[kEui64Length]);

#endif
