#ifndef RADIO_EVENTS_H_
#define RADIO_EVENTS_H_

#include "RadioSocket.h"

#include <atomic>
#include <cstdint>

// Received frames wait here, at most this many, as in a radio's buffers; the
// node's retransmission covers a dropped one.
const unsigned kFrameQueueCapacity = 64;

struct RadioCounters
{
    std::atomic<uint64_t> queued{0};
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> droppedQueueFull{0};
    std::atomic<uint64_t> droppedLinkDisabled{0};
};

RadioCounters& radioCounters();

// From the I/O thread: queues a copy of the frame, or drops it when the queue is full.
void queueFrame(const ReceivedFrame& aFrame);

// Drops every waiting frame (the link went down).
void clearFrames();

// Starts the dispatch thread, which runs one waiting frame into the stack
// each time PlatformRadioProcess lets it. Safe to call again once it runs.
bool startDispatchThread();

#endif
