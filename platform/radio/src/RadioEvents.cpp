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
// frame that is waiting. Never destroyed: the dispatch thread waits on it
// until the process ends, and destroying a condition variable that a thread
// waits on blocks the exit.
struct Rendezvous
{
    std::mutex lock;
    std::condition_variable turnRequested;
    std::condition_variable turnFinished;
    bool dispatchRunning = false;
    bool turnPending = false;
    bool turnDone = false;

    ReceivedFrame queue[kFrameQueueCapacity];
    unsigned head = 0;
    unsigned count = 0;

    // Worker calls are serialised, so each waits for its own turn.
    std::mutex callerLock;
};

Rendezvous& rendezvous()
{
    static Rendezvous* shared = new Rendezvous;
    return *shared;
}

void* dispatchBody(void*)
{
    Rendezvous& shared = rendezvous();
    // Only the dispatch thread touches it, outside the lock.
    static ReceivedFrame current;
    std::unique_lock<std::mutex> lock(shared.lock);
    for (;;)
    {
        shared.turnRequested.wait(lock, [&] { return shared.turnPending; });
        bool haveFrame = shared.count > 0;
        if (haveFrame)
        {
            current = shared.queue[shared.head];
            shared.head = (shared.head + 1) % kFrameQueueCapacity;
            shared.count--;
        }
        lock.unlock();
        bool delivered = haveFrame && deliverFrame(current);
        lock.lock();
        shared.turnPending = false;
        shared.turnDone = true;
        shared.turnFinished.notify_all();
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
    Rendezvous& shared = rendezvous();
    std::lock_guard<std::mutex> lock(shared.lock);
    if (shared.count == kFrameQueueCapacity)
    {
        radioCounters().droppedQueueFull++;
        return;
    }
    shared.queue[(shared.head + shared.count) % kFrameQueueCapacity] = aFrame;
    shared.count++;
    radioCounters().queued++;
}

void clearFrames()
{
    Rendezvous& shared = rendezvous();
    std::lock_guard<std::mutex> lock(shared.lock);
    shared.head = 0;
    shared.count = 0;
}

bool startDispatchThread()
{
    Rendezvous& shared = rendezvous();
    std::lock_guard<std::mutex> lock(shared.lock);
    if (!shared.dispatchRunning)
        shared.dispatchRunning = startPlatformThread(dispatchBody, nullptr);
    return shared.dispatchRunning;
}

extern "C" int PlatformRadioProcess(void)
{
    Rendezvous& shared = rendezvous();
    std::lock_guard<std::mutex> caller(shared.callerLock);
    std::unique_lock<std::mutex> lock(shared.lock);
    if (!shared.dispatchRunning || shared.count == 0)
        return 0;
    shared.turnDone = false;
    shared.turnPending = true;
    shared.turnRequested.notify_one();
    shared.turnFinished.wait(lock, [&] { return shared.turnDone; });
    return 1;
}
