// The platform's millisecond clock and the stack's one alarm.
#include <posix-platform.h>

#include <openthread/platform/alarm-milli.h>

#include <mutex>
#include <time.h>

namespace
{

std::mutex sAlarmLock;
bool sArmed = false;
uint32_t sDueAt = 0;

// The clock wraps after about 49 days; a difference read as signed stays
// right across the wrap for alarms less than 24 days ahead.
bool isDue(uint32_t aNow, uint32_t aDueAt)
{
    return static_cast<int32_t>(aNow - aDueAt) >= 0;
}

} // namespace

extern "C" uint32_t otPlatAlarmMilliGetNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

extern "C" void otPlatAlarmMilliStartAt(otInstance* aInstance, uint32_t aT0, uint32_t aDt)
{
    (void)aInstance;
    std::lock_guard<std::mutex> lock(sAlarmLock);
    sArmed = true;
    sDueAt = aT0 + aDt;
}

extern "C" void otPlatAlarmMilliStop(otInstance* aInstance)
{
    (void)aInstance;
    std::lock_guard<std::mutex> lock(sAlarmLock);
    sArmed = false;
}

extern "C" void posixPlatformAlarmProcess(otInstance* aInstance)
{
    {
        std::lock_guard<std::mutex> lock(sAlarmLock);
        if (!sArmed || !isDue(otPlatAlarmMilliGetNow(), sDueAt))
            return;
        // Disarmed before the call, so the stack may start the next alarm from it.
        sArmed = false;
    }
    otPlatAlarmMilliFired(aInstance);
}
