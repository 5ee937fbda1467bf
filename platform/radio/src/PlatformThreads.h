#ifndef PLATFORM_THREADS_H_
#define PLATFORM_THREADS_H_

// Starts a detached thread of the radio platform. The thread blocks the
// process's asynchronous signals, so termination requests reach the
// application's threads. False when the thread could not be created.
bool startPlatformThread(void* (*aBody)(void*), void* aContext);

#endif
