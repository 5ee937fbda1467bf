#include "RadioEvents.h"

#include "DatagramLink.h"
#include "FaultInjection.h"
#include "PlatformThreads.h"

#include <posix-platform.h>

#include <condition_variable>
#include <mutex>

namespace
{

// The queue and the rendezvous share one lock: a turn is granted only for a
// frame that is waiting.
std::mutex sLock;
std::condition_variable sTurnRequested;
std::condition_variable sTurnFinished;
bool sDispatchRunning = false;
bool sTurnPending = false;
bool sTurnDone = false;

ReceivedFrame sQueue[kFrameQueueCapacity];
unsigned sHead = 0;
unsigned sCount = 0;

// Worker calls are serialised, so each waits for its own turn.
std::mutex sCallerLock;

void* dispatchBody(void*)
{
    // Only the dispatch thread touches it, outside the lock.
    static ReceivedFrame current;
    std::unique_lock<std::mutex> lock(sLock);
    for (;;)
    {
        sTurnRequested.wait(lock, [] { return sTurnPending; });
        bool haveFrame = sCount > 0;
        if (haveFrame)
        {
            current = sQueue[sHead];
            sHead = (sHead + 1) % kFrameQueueCapacity;
            sCount--;
        }
        lock.unlock();
        bool delivered = haveFrame && deliverFrame(current);
        lock.lock();
        sTurnPending = false;
        sTurnDone = true;
        sTurnFinished.notify_all();
        if (delivered)
        {
            radioCounters().delivered++;
            lock.unlock();
            faultInjectionCountDelivered();
            lock.lock();
        }
    }
    return nullptr;
}

} // namespace

RadioCounters& radioCounters()
{
    static RadioCounters counters;
    return counters;
}

void queueFrame(const ReceivedFrame& aFrame)
{
    std::lock_guard<std::mutex> lock(sLock);
    if (sCount == kFrameQueueCapacity)
    {
        radioCounters().droppedQueueFull++;
        return;
    }
    sQueue[(sHead + sCount) % kFrameQueueCapacity] = aFrame;
    sCount++;
    radioCounters().queued++;
}

void clearFrames()
{
    std::lock_guard<std::mutex> lock(sLock);
    sHead = 0;
    sCount = 0;
}

bool startDispatchThread()
{
    std::lock_guard<std::mutex> lock(sLock);
    if (!sDispatchRunning)
        sDispatchRunning = startPlatformThread(dispatchBody, nullptr);
    return sDispatchRunning;
}

extern "C" int PlatformRadioProcess(void)
{
    std::lock_guard<std::mutex> caller(sCallerLock);
    std::unique_lock<std::mutex> lock(sLock);
    if (!sDispatchRunning || sCount == 0)
        return 0;
    sTurnDone = false;
    sTurnPending = true;
    sTurnRequested.notify_one();
    sTurnFinished.wait(lock, [] { return sTurnDone; });
    return 1;
}
