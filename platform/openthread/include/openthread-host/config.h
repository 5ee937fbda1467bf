#ifndef OPENTHREAD_HOST_CONFIG_H_
#define OPENTHREAD_HOST_CONFIG_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Build-time sizes of a device stack, settable here for tests. They take
// effect at the next otInstanceInitSingle.

// The message pool: 64 buffers of 128 bytes unless set. Buffers are at least
// 16 bytes (a smaller size is raised to 16). TestPlatform.h tells how to size
// the pool so that a handler's new message, append or send fails.
void otHostSetMessagePool(uint16_t aBufferCount, uint16_t aBufferSize);
// Replies kept for retransmitted requests: 2048 unless set; 0 keeps none.
void otHostSetResponseCacheCapacity(uint16_t aEntries);

#ifdef __cplusplus
}
#endif

#endif
