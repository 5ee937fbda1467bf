#ifndef OPENTHREAD_PLATFORM_UART_H_
#define OPENTHREAD_PLATFORM_UART_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Provided by the application: bytes arrived on the stack's serial port, and a
// send over it finished.
void otPlatUartReceived(const uint8_t* aBuf, uint16_t aBufLength);
void otPlatUartSendDone(void);

#ifdef __cplusplus
}
#endif

#endif
