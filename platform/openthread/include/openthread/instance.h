#ifndef OPENTHREAD_INSTANCE_H_
#define OPENTHREAD_INSTANCE_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef struct otInstance otInstance;

// Creates the single instance and restores its stored settings; a stored
// network with auto-start set is running again when this returns.
otInstance* otInstanceInitSingle(void);

// Stops Thread and IPv6 and ends the instance; stored settings stay.
void otInstanceFinalize(otInstance* aInstance);

#ifdef __cplusplus
}
#endif

#endif
