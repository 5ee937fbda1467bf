#pragma once

#include "SensorNetwork.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace PellworthBench
{

using Clock = std::chrono::steady_clock;

struct LoadPlan
{
    sockaddr_in6 target{};
    // Readings per second; 0 sends as fast as the acknowledgements allow,
    // keeping `window` readings unacknowledged.
    double rate = 0;
    size_t window = 4;
    size_t count = 0;
    std::chrono::milliseconds sendTime{20000};
    std::chrono::milliseconds drainTime{10000};
    size_t firstSensor = 0;
    size_t sensorCount = 1;
};

struct LoadResult
{
    size_t sent = 0;
    size_t acknowledged = 0;
    size_t retransmissions = 0;
    size_t lateAcknowledgements = 0; // answers to a retransmission already acknowledged
    size_t otherCodes = 0;           // acknowledgements with another code than expected
    std::vector<double> latencyMs;   // first send to acknowledgement
    std::vector<Clock::time_point> ackTimes;
    Clock::time_point firstSend{};
    uint32_t firstId = 0; // reading ids firstId .. firstId + sent - 1
};

// Sends confirmable "ca/te" readings from the sensors of the plan, spread over
// the sockets, and retransmits as CoAP does (2 s, doubling, four times).
// Bounded by the plan's count and its send and drain times.
class LoadRun
{
public:
    LoadRun(SensorSockets& sockets, uint8_t expectedCode);

    LoadResult run(const LoadPlan& plan);

private:
    SensorSockets& mSockets;
    uint8_t mExpectedCode;
    uint32_t mNextId = 1;
    // Per socket and sensor, kept across runs: the service answers a repeated
    // message id from its response cache, not with a new reading.
    std::unordered_map<uint64_t, uint16_t> mMessageIds;
};

// Readings per second between the first and the last of the times.
double ratePerSecond(const std::vector<Clock::time_point>& times);
double percentile(std::vector<double> values, double fraction);
double median(std::vector<double> values);

} // namespace PellworthBench
