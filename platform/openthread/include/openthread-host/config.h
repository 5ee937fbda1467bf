#ifndef OPENTHREAD_HOST_CONFIG_H_
#define OPENTHREAD_HOST_CONFIG_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Build-time sizes of a device stack, settable here for tests. They take
// effect at the next otInstanceInitSingle.
void otHostSetMessagePool(uint16_t aBufferCount, uint16_t aBufferSize);
void otHostSetResponseCacheCapacity(uint16_t aEntries);

#ifdef __cplusplus
}
#endif

#endif
