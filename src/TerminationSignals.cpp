#include "TerminationSignals.h"

#include <csignal>
#include <cstdlib>
#include <pthread.h>

namespace Pellworth
{

// The framework takes a termination request by sigwait on the main thread and
// blocks the signals there only once it waits. Any other thread that has one
// unblocked would take it by its default action instead: a second request
// during the stop, or one before the wait, would end the process at once,
// leaving the terminal raw and the pid file behind. Blocked in every thread,
// such a request waits for the framework. The mask carries over the radio's
// re-execution as well, so the new image keeps what comes before its wait.
void blockTerminationSignals()
{
    sigset_t requests;
    sigemptyset(&requests);
    // The framework does not wait for SIGINT when a debugger is to have it.
    if (std::getenv("POCO_ENABLE_DEBUGGER") == nullptr)
        sigaddset(&requests, SIGINT);
    sigaddset(&requests, SIGQUIT);
    sigaddset(&requests, SIGTERM);
    (void)pthread_sigmask(SIG_BLOCK, &requests, nullptr);
}

} // namespace Pellworth
