#ifndef OPENTHREAD_TASKLET_H_
#define OPENTHREAD_TASKLET_H_

#include <stdbool.h>

#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs the work the stack has posted, such as sending queued replies.
void otTaskletsProcess(otInstance* aInstance);
bool otTaskletsArePending(otInstance* aInstance);

#ifdef __cplusplus
}
#endif

#endif
