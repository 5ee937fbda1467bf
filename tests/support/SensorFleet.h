#pragma once

#include "CoapEncoding.h"
#include "SensorSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace PellworthTest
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
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        std::vector<std::string> addresses;
        unsigned portsPerAddress = 1;
        uint16_t firstPort = 20000; // 0: each node on a port of the system's choice
        // 0: each node has a socket of its own, on its address and port. N:
        // the nodes speak through N sockets on ports of the system's choice,
        // each socket from every address, so many nodes need few descriptors;
        // node n speaks from address n % A through socket (n + n / A) % N, so
        // that each round over the A addresses moves them to the next socket.
        size_t sharedSockets = 0;
        uint32_t firstKey = 1;
        std::chrono::milliseconds ackTimeout{1500};
        unsigned maxRetransmissions = 4;
        // Sends of the same datagram again after its acknowledgement, as when
        // the acknowledgement was lost on the way: each must be answered alike.
        unsigned repeatsAfterAck = 0;
        // With a PIR count and a light level besides temperature and humidity.
        bool fullReadings = false;
        std::string serverAddress = kServiceAddress;
        uint16_t serverPort = kServicePort;
        // The code of an acknowledgement (the service's; a plain CoAP server
        // answers a POST with 2.04).
        uint8_t acknowledgementCode = kCodeValid;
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

    // How new readings are started.
    struct Pace
    {
        // In total; 0 starts them as fast as the window allows.
        double perSecond = 0;
        // Readings outstanding at once at most.
        size_t window = std::numeric_limits<size_t>::max();
        // Readings started at most.
        size_t count = std::numeric_limits<size_t>::max();
        // How long new readings are started.
        std::chrono::milliseconds duration{0};
        // How long the outstanding ones may take after that; by default until
        // every retransmission has timed out. Any left then are given up.
        std::optional<std::chrono::milliseconds> drainLimit;
    };

    // One reading of a run, from its first transmission.
    struct Exchange
    {
        uint32_t key;
        uint32_t reading;
        Clock::time_point firstSent;
        std::optional<Clock::time_point> acknowledgedAt;
    };

    struct Run
    {
        Figures figures; // of this run alone
        std::vector<Exchange> exchanges;
    };

    explicit SensorFleet(const Options& options);
    ~SensorFleet();

    // Starts new readings at perSecond in total for duration, then lets the
    // outstanding ones finish (bounded by their retransmissions).
    void run(double perSecond, std::chrono::milliseconds duration);
    Run run(const Pace& pace);

    size_t sensorCount() const { return mSensors.size(); }
    uint32_t key(size_t sensor) const { return mOptions.firstKey + static_cast<uint32_t>(sensor); }
    // Reading numbers that were acknowledged, in order, for each sensor.
    std::vector<std::vector<uint32_t>> acknowledgedReadings() const;
    const Figures& figures() const { return mFigures; }

private:
    struct Sensor;

    void startReading(Sensor& sensor, Clock::time_point now, Run& run);
    void transmit(Sensor& sensor, Clock::time_point now);
    void receiveReplies(size_t socket, Clock::time_point now, Run& run);
    void takeReply(Sensor& sensor, const Bytes& datagram, Clock::time_point now, Run& run);
    void expire(Sensor& sensor, Clock::time_point now);
    // Starts a reading on the next node that has none outstanding; false when
    // every node has one.
    bool startOnNextIdle(Clock::time_point now, Run& run);
    size_t outstanding() const;
    Figures since(const Figures& before) const;

    Options mOptions;
    std::vector<std::unique_ptr<Sensor>> mSensors;
    std::vector<std::unique_ptr<SensorSocket>> mSharedSockets;
    // Which node a reply on a shared socket is for: by socket and address.
    std::map<std::pair<size_t, std::string>, size_t> mSharedNodes;
    size_t mNextSensor = 0;
    Figures mFigures;
    std::mt19937 mRandom;
};

} // namespace PellworthTest
