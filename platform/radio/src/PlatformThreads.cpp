#include "PlatformThreads.h"

#include <pthread.h>
#include <signal.h>

// Blocks every signal around pthread_create so the new thread inherits a full mask, then restores
// the caller's own mask.
bool startPlatformThread(void* (*aBody)(void*), void* aContext)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);

    pthread_t thread;
    int error = pthread_create(&thread, nullptr, aBody, aContext);
    if (error == 0)
        pthread_detach(thread);

    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error == 0;
}
