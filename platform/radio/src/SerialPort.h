#ifndef SERIAL_PORT_H_
#define SERIAL_PORT_H_

#include <cstdint>

// The stack's serial port: close-on-exec duplicates of standard input and
// output taken at the first call. Those that are terminals are switched to
// 115200 baud and raw input, keeping the signal keys and output processing;
// their settings are put back when the process ends.
void serialPortOpen();

// Puts the terminals' own settings back (at exit and before a re-execution).
void serialPortRestoreTerminal();

// Hands bytes waiting on the port to otPlatUartReceived and reports a
// finished send through otPlatUartSendDone. The service never runs it.
void serialPortPoll();

// Writes bytes to the port; the next poll reports the send as done.
void serialPortSend(const uint8_t* aData, uint16_t aLength);

#endif
