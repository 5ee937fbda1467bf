/*
 * Arms a one-shot fatal fault from an environment variable and counts delivered frames down to it;
 * sFramesLeft is shared between the configuration call and the dispatch thread.
 */
#include "FaultInjection.h"

#include "Recovery.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace
{

const char* const kFaultVariable = "PELLWORTH_RADIO_FAULT_AFTER";

// Negative: no fault planned.
std::atomic<long> sFramesLeft{-1};

} // namespace

void faultInjectionConfigure()
{
    const char* text = std::getenv(kFaultVariable);
    if (text == nullptr)
        return;
    char* end = nullptr;
    errno = 0;
    long count = std::strtol(text, &end, 10);
    bool valid = end != text && *end == '\0' && errno == 0 && count >= 0;
    unsetenv(kFaultVariable);
    if (!valid)
        return;
    sFramesLeft = count;
    if (count == 0)
        radioFatalError("injected fault", EIO);
}

void faultInjectionCountDelivered()
{
    long left = sFramesLeft.load();
    // Decrements only a positive count. Seeing left == 1 means this call took the count from 1 to
    // 0, so exactly one call reports the fault.
    while (left > 0 && !sFramesLeft.compare_exchange_weak(left, left - 1))
    {
    }
    if (left == 1)
        radioFatalError("injected fault", EIO);
}
