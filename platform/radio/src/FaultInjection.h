#ifndef FAULT_INJECTION_H_
#define FAULT_INJECTION_H_

// For tests: PELLWORTH_RADIO_FAULT_AFTER=N makes the radio fail fatally once it
// has delivered N frames. The variable is taken out of the environment when it
// is read, so the re-executed process runs without it and the fault happens once.
void faultInjectionConfigure();

// Counts one delivered frame; reports the fault when the count is reached.
void faultInjectionCountDelivered();

#endif
