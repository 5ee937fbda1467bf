#ifndef OPENTHREAD_PLATFORM_RANDOM_H_
#define OPENTHREAD_PLATFORM_RANDOM_H_

#include <stdint.h>

#include <openthread/error.h>

#ifdef __cplusplus
extern "C" {
#endif

// True random bytes from the platform; the stack seeds its CTR-DRBG with them.
otError otPlatRandomGetTrue(uint8_t* aOutput, uint16_t aOutputLength);

#ifdef __cplusplus
}
#endif

#endif
