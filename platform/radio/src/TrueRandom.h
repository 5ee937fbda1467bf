#ifndef TRUE_RANDOM_H_
#define TRUE_RANDOM_H_

#include <cstddef>
#include <cstdint>

// Fills aOutput from the kernel's random source (getrandom). False on failure.
bool fillTrueRandom(uint8_t* aOutput, size_t aLength);

#endif
