#pragma once

#include "support/SensorSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace PellworthLoad
{

using PellworthTest::Bytes;
using PellworthTest::SensorSocket;

// Far more readings at once than the service can take: each socket sends its
// readings back to back, each confirmable with its own message id, none
// retransmitted. Keys are firstKey + socket index, reading numbers 1, 2, ...
class ReadingBurst
{
public:
    ReadingBurst(const std::string& address, uint16_t firstPort, size_t sockets, uint32_t firstKey);

    void send(size_t datagrams);
    // Collects the acknowledgements that have come back so far.
    void collectAcknowledgements();

    size_t sent() const { return mSent; }
    size_t acknowledged() const;
    std::vector<std::vector<uint32_t>> acknowledgedReadings() const { return mAcknowledged; }

private:
    std::vector<std::unique_ptr<SensorSocket>> mSockets;
    std::vector<uint32_t> mNextReading;
    std::vector<std::vector<uint32_t>> mAcknowledged;
    uint32_t mFirstKey;
    size_t mSent = 0;
};

// Random bytes of random lengths to the service's port, from sockets of their
// own, on a thread, until stopped.
class GarbageSender
{
public:
    GarbageSender(const std::string& address, uint16_t firstPort, double perSecond);
    ~GarbageSender();

    GarbageSender(const GarbageSender&) = delete;
    GarbageSender& operator=(const GarbageSender&) = delete;

    size_t stop();

private:
    void loop(double perSecond);

    std::vector<std::unique_ptr<SensorSocket>> mSockets;
    std::atomic<bool> mStop{false};
    std::atomic<size_t> mSent{0};
    std::thread mThread;
};

} // namespace PellworthLoad
