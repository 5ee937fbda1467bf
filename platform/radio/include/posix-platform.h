#ifndef POSIX_PLATFORM_H_
#define POSIX_PLATFORM_H_

#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

// The node id; names the per-node settings files. Set before posixPlatformInit.
extern int NODE_ID;

// Keeps argv (not a copy) to re-execute the process after a fatal radio error.
void posixPlatformSetOrigArgs(int argc, char* argv[]);

// Brings up clock, serial port and radio. Negative while the radio cannot be
// opened; may be called again after that.
int posixPlatformInit(void);

// Lets at most one waiting radio event run into the stack and returns once it
// has been processed; returns at once when none waits.
int PlatformRadioProcess(void);

// Fires the stack's millisecond alarm when it is due.
void posixPlatformAlarmProcess(otInstance* aInstance);

// Names the radio host library and its version.
const char* ca821x_get_version(void);

#ifdef __cplusplus
}
#endif

#endif
