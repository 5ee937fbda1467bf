#ifndef OPENTHREAD_LINK_H_
#define OPENTHREAD_LINK_H_

#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t otPanId;

// Both refused with OT_ERROR_INVALID_STATE while Thread runs; the channel must
// be 11 to 26.
otError otLinkSetPanId(otInstance* aInstance, otPanId aPanId);
otPanId otLinkGetPanId(otInstance* aInstance);
otError otLinkSetChannel(otInstance* aInstance, uint8_t aChannel);
uint8_t otLinkGetChannel(otInstance* aInstance);

#ifdef __cplusplus
}
#endif

#endif
