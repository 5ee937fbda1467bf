#ifndef OPENTHREAD_HOST_CONFIG_H_
#define OPENTHREAD_HOST_CONFIG_H_

#include <stdint.h>

// How long a reply is kept for a retransmission: EXCHANGE_LIFETIME of RFC 7252
// with its default transmission parameters.
#define OT_HOST_EXCHANGE_LIFETIME_MS 247000u
// The service's loop (src/WorkerThread.cpp) waits 25 ms after each processing
// step and lets at most one radio event, hence at most one request, into the
// stack per step.
#define OT_HOST_SERVICE_STEP_MS 25u
// So no more replies are made within one exchange lifetime than this (9880),
// and a cache of as many entries keeps each of them for its whole lifetime.
#define OT_HOST_RESPONSE_CACHE_CAPACITY (OT_HOST_EXCHANGE_LIFETIME_MS / OT_HOST_SERVICE_STEP_MS)

#ifdef __cplusplus
extern "C" {
#endif

// Build-time sizes of a device stack, settable here for tests. They take
// effect at the next otInstanceInitSingle.

// The message pool: 64 buffers of 128 bytes unless set. Buffers are at least
// 16 bytes (a smaller size is raised to 16). TestPlatform.h tells how to size
// the pool so that a handler's new message, append or send fails.
void otHostSetMessagePool(uint16_t aBufferCount, uint16_t aBufferSize);
// Replies kept for retransmitted requests: OT_HOST_RESPONSE_CACHE_CAPACITY
// unless set; 0 keeps none.
void otHostSetResponseCacheCapacity(uint16_t aEntries);

#ifdef __cplusplus
}
#endif

#endif
