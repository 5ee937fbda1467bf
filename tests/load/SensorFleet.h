#pragma once

#include "SensorSocket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace PellworthLoad
{

// Many sensor nodes, each (address, port) one node with at most one
// confirmable reading outstanding, retransmitted with the same message id
// until it is acknowledged or given up, as a CoAP client does.
//
// A reading carries the node's key as its humidity and the node's running
// reading number as its temperature, so the gateway's texts say who sent what.
class SensorFleet
{
public:
    struct Options
    {
        std::vector<std::string> addresses;
        unsigned portsPerAddress = 1;
        uint16_t firstPort = 20000;
        uint32_t firstKey = 1;
        std::chrono::milliseconds ackTimeout{1500};
        unsigned maxRetransmissions = 4;
        // Sends of the same datagram again after its acknowledgement, as when
        // the acknowledgement was lost on the way: each must be answered alike.
        unsigned repeatsAfterAck = 0;
    };

    struct Figures
    {
        size_t datagramsSent = 0;
        size_t retransmissions = 0;
        size_t acknowledged = 0;
        size_t repeatsAnswered = 0;
        size_t repeatsUnanswered = 0;
        size_t givenUp = 0;
        size_t wrongReplies = 0;
    };

    explicit SensorFleet(const Options& options);
    ~SensorFleet();

    // Starts new readings at perSecond in total for duration, then lets the
    // outstanding ones finish (bounded by their retransmissions).
    void run(double perSecond, std::chrono::milliseconds duration);

    size_t sensorCount() const { return mSensors.size(); }
    uint32_t key(size_t sensor) const { return mOptions.firstKey + static_cast<uint32_t>(sensor); }
    // Reading numbers that were acknowledged, in order, for each sensor.
    std::vector<std::vector<uint32_t>> acknowledgedReadings() const;
    const Figures& figures() const { return mFigures; }

private:
    struct Sensor;

    void startReading(Sensor& sensor, std::chrono::steady_clock::time_point now);
    void transmit(Sensor& sensor, std::chrono::steady_clock::time_point now);
    void receiveReplies(Sensor& sensor, std::chrono::steady_clock::time_point now);
    void expire(Sensor& sensor, std::chrono::steady_clock::time_point now);
    bool anyOutstanding() const;

    Options mOptions;
    std::vector<std::unique_ptr<Sensor>> mSensors;
    Figures mFigures;
    std::mt19937 mRandom;
};

} // namespace PellworthLoad
