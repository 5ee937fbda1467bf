#ifndef OPENTHREAD_PLATFORM_ALARM_MILLI_H_
#define OPENTHREAD_PLATFORM_ALARM_MILLI_H_

#include <stdint.h>

#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

// The platform's millisecond clock and its one alarm.
uint32_t otPlatAlarmMilliGetNow(void);
void otPlatAlarmMilliStartAt(otInstance* aInstance, uint32_t aT0, uint32_t aDt);
void otPlatAlarmMilliStop(otInstance* aInstance);

// Provided by the stack: called by the platform when the alarm is due.
void otPlatAlarmMilliFired(otInstance* aInstance);

#ifdef __cplusplus
}
#endif

#endif
