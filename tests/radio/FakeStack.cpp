/*
 * Fakes the callbacks the radio platform makes up into the Thread stack. Each received datagram is
 * recorded as a Delivery in a mutex-guarded list that tests drain with takeDeliveries, and each
 * alarm callback increments an atomic counter. pumpUntilDelivered drives PlatformRadioProcess on
 * the calling thread and searches the drained deliveries for one payload. Optional hooks run after
 * each delivery or alarm.
 */
#include "FakeStack.h"

#include <openthread/platform/alarm-milli.h>
#include <openthread/platform/datagram.h>
#include <openthread/platform/uart.h>

#include <posix-platform.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>

namespace
{

// sLock guards sDeliveries and sDeliveryHook.
std::mutex sLock;
std::vector<Delivery> sDeliveries;
std::function<void()> sDeliveryHook;
std::function<void(otInstance*)> sAlarmHook;
std::atomic<unsigned> sAlarmFired{0};
// Only its address is used, as a distinct instance pointer; its value is never read.
char sInstanceByte;

} // namespace

otInstance* fakeInstance()
{
    return reinterpret_cast<otInstance*>(&sInstanceByte);
}

std::vector<Delivery> takeDeliveries()
{
    std::lock_guard<std::mutex> lock(sLock);
    std::vector<Delivery> taken;
    // Swapping under the lock empties the list in one step, so each delivery is returned exactly
    // once.
    taken.swap(sDeliveries);
    return taken;
}

void setDeliveryHook(std::function<void()> aHook)
{
    std::lock_guard<std::mutex> lock(sLock);
    sDeliveryHook = std::move(aHook);
}

bool pumpUntilDelivered(const std::vector<uint8_t>& aData, Delivery& aDelivery)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // When PlatformRadioProcess reports 0, the loop sleeps 2 ms instead of spinning.
        if (PlatformRadioProcess() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Deliveries that don't match are dropped for good, because takeDeliveries has already
        // emptied the list.
        for (Delivery& delivery : takeDeliveries())
        {
            if (delivery.data == aData)
            {
                aDelivery = delivery;
                return true;
            }
        }
    }
    return false;
}

unsigned alarmFiredCount()
{
    return sAlarmFired.load();
}

void setAlarmHook(std::function<void(otInstance*)> aHook)
{
    sAlarmHook = std::move(aHook);
}

std::string addressText(const otIp6Address& aAddress)
{
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, aAddress.mFields.m8, text, sizeof(text));
    return text;
}

extern "C" void otPlatDatagramReceived(otInstance* aInstance, const uint8_t* aData,
                                       uint16_t aLength, const otMessageInfo* aMessageInfo)
{
    // The hook is copied under the lock and called after releasing it, so a hook may call
    // takeDeliveries or setDeliveryHook without deadlocking on the non-recursive mutex.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(sLock);
        Delivery delivery;
        delivery.thread = std::this_thread::get_id();
        delivery.instance = aInstance;
        delivery.data.assign(aData, aData + aLength);
        // The message info is copied, so the stored Delivery doesn't depend on aMessageInfo after
        // the call.
        delivery.info = *aMessageInfo;
        sDeliveries.push_back(delivery);
        hook = sDeliveryHook;
    }
    if (hook)
        hook();
}

extern "C" void otPlatAlarmMilliFired(otInstance* aInstance)
{
    // Atomic, so alarmFiredCount can read it from another thread.
    sAlarmFired++;
    if (sAlarmHook)
        sAlarmHook(aInstance);
}

// The UART callbacks ignore their input.
extern "C" void otPlatUartReceived(const uint8_t* aBuf, uint16_t aBufLength)
{
    (void)aBuf;
    (void)aBufLength;
}

extern "C" void otPlatUartSendDone(void) {}
