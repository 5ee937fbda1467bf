/*
 * Simulates a fleet of CoAP sensor nodes that send confirmable readings to the service and keeps
 * count of what comes back. The constructor makes one Sensor per address and port, each with its
 * own seeded first message id. run() starts readings round robin at a set pace, polls every
 * socket, and on each turn calls receiveReplies and then expire for every sensor. startReading
 * builds the datagram once and hands it to transmit. receiveReplies either closes the exchange or
 * sends the same datagram again as a repeat. expire doubles the wait and retransmits until the
 * limit, then gives up. Figures and each sensor's acknowledged list keep growing across calls to
 * run.
 */
#include "SensorFleet.h"

#include <poll.h>

#include <algorithm>

namespace PellworthLoad
{

using Clock = std::chrono::steady_clock;

// One node: its socket and running counters, plus the state of its single exchange, which
// startReading resets for each new reading.
struct SensorFleet::Sensor
{
    Sensor(size_t index, const std::string& address, uint16_t port)
        : index(index), socket(address, port)
    {
    }

    // Position in mSensors; key(index) turns it into the key the node sends.
    size_t index;
    SensorSocket socket;
    // Reading numbers start at 1 and rise by one per started reading, whether or not that reading
    // is later acknowledged.
    uint32_t nextReading = 1;
    // Overwritten with a random value in the constructor; as a uint16_t it wraps from 65535 to 0.
    uint16_t nextMessageId = 0;
    // Readings whose first acknowledgement arrived, in the order they arrived; answers to repeats
    // add nothing here.
    std::vector<uint32_t> acknowledged;

    // The exchange in progress.
    bool outstanding = false;
    // Set once the acknowledgement has come and the same datagram goes out again; it decides which
    // figure a later answer or a give-up counts toward.
    bool awaitingRepeat = false;
    uint32_t reading = 0;
    uint16_t messageId = 0;
    Bytes token;
    Bytes datagram;
    // Sends in the current phase (the first try or one repeat); reset to 0 for each repeat, so
    // every repeat gets the full retransmission budget.
    unsigned transmissions = 0;
    unsigned repeatsLeft = 0;
    // The current wait, doubled by expire after each unanswered send.
    Clock::duration timeout{};
    Clock::time_point deadline{};
};

// The seed mixes key and port in 32-bit arithmetic: with the defaults (firstKey 1, firstPort
// 20000) it is 1 * 7919 + 20000 = 27919, and a fleet with firstKey 1001 starts from a different
// sequence.
SensorFleet::SensorFleet(const Options& options)
    // Fleets that follow each other on the same ports must not reuse message
    // ids: the stack would rightly answer them from its kept acknowledgements.
    : mOptions(options), mRandom(options.firstKey * 7919u + options.firstPort)
{
    // Ports vary fastest, so index = addressIndex * portsPerAddress + port: with 4 ports, index 5
    // is the second address on firstPort + 1.
    for (const std::string& address : options.addresses)
        for (unsigned port = 0; port < options.portsPerAddress; ++port)
        {
            mSensors.push_back(std::make_unique<Sensor>(
                mSensors.size(), address, static_cast<uint16_t>(options.firstPort + port)));
            // Only the low 16 bits of the random value are kept.
            mSensors.back()->nextMessageId = static_cast<uint16_t>(mRandom());
        }
}

// Defined here, where Sensor is complete, because destroying the unique_ptr<Sensor> members needs
// the full type.
SensorFleet::~SensorFleet() = default;

// Callers only pass a sensor with no exchange outstanding; run checks this before calling.
void SensorFleet::startReading(Sensor& sensor, Clock::time_point now)
{
    sensor.outstanding = true;
    sensor.awaitingRepeat = false;
    sensor.reading = sensor.nextReading++;
    sensor.messageId = sensor.nextMessageId++;
    // The token is the four bytes of one random value, least significant byte first.
    const uint32_t tokenValue = static_cast<uint32_t>(mRandom());
    sensor.token = {static_cast<uint8_t>(tokenValue), static_cast<uint8_t>(tokenValue >> 8),
                    static_cast<uint8_t>(tokenValue >> 16), static_cast<uint8_t>(tokenValue >> 24)};
    // Built once, so every retransmission and repeat sends identical bytes with the same message
    // id and token. The payload carries the reading number and the node's key.
    sensor.datagram =
        coapRequest(kConfirmable, kCodePost, sensor.messageId, sensor.token, {"ca", "te"},
                    readingPayload(static_cast<int32_t>(sensor.reading), key(sensor.index)));
    sensor.transmissions = 0;
    sensor.repeatsLeft = mOptions.repeatsAfterAck;
    sensor.timeout = mOptions.ackTimeout;
    transmit(sensor, now);
}

// The result of send is ignored. Only a resend of the first try counts as a retransmission: a
// reading that expires twice adds 3 to datagramsSent and 2 to retransmissions. Resends of a repeat
// are counted as sent but not as retransmissions.
void SensorFleet::transmit(Sensor& sensor, Clock::time_point now)
{
    // A full send buffer counts as a transmission lost on the way.
    sensor.socket.send(sensor.datagram);
    ++mFigures.datagramsSent;
    if (sensor.transmissions > 0 && !sensor.awaitingRepeat)
        ++mFigures.retransmissions;
    ++sensor.transmissions;
    // The deadline uses the timeout as it stands, so expire's doubling lengthens the next wait.
    sensor.deadline = now + sensor.timeout;
}

// Drains every datagram waiting on the non-blocking socket, not just one.
void SensorFleet::receiveReplies(Sensor& sensor, Clock::time_point now)
{
    while (std::optional<Bytes> datagram = sensor.socket.receive())
    {
        const std::optional<CoapReply> reply = parseCoap(datagram->data(), datagram->size());
        // A reply with no exchange open, one that does not parse, or one with another message id
        // is dropped without being counted.
        if (!sensor.outstanding || !reply || reply->messageId != sensor.messageId)
            continue; // a late copy of an earlier answer
        // A reply with the right message id but the wrong type, code or token, or with a payload,
        // counts as wrong and leaves the exchange open.
        if (reply->type != kAcknowledgement || reply->code != kCodeValid ||
            reply->token != sensor.token || !reply->payload.empty())
        {
            ++mFigures.wrongReplies;
            continue;
        }
        // The reading is recorded only on its first acknowledgement, so each reading appears at
        // most once in acknowledged.
        if (sensor.awaitingRepeat)
            ++mFigures.repeatsAnswered;
        else
        {
            ++mFigures.acknowledged;
            sensor.acknowledged.push_back(sensor.reading);
        }
        // continue rather than return, so any datagrams still queued are drained.
        if (sensor.repeatsLeft == 0)
        {
            sensor.outstanding = false;
            continue;
        }
        // With repeatsAfterAck 2, a reading gets one acknowledgement and then two answered
        // repeats. The test for lost acknowledgements relies on this when it expects
        // repeatsAnswered to equal twice acknowledged.
        --sensor.repeatsLeft;
        sensor.awaitingRepeat = true;
        sensor.transmissions = 0;
        sensor.timeout = mOptions.ackTimeout;
        transmit(sensor, now);
    }
}

// With ackTimeout 1500 ms and maxRetransmissions 4, sends happen at 0, 1.5, 4.5, 10.5 and 22.5 s.
// At 46.5 s transmissions is 5, which is more than 4, so the exchange is given up.
void SensorFleet::expire(Sensor& sensor, Clock::time_point now)
{
    if (!sensor.outstanding || now < sensor.deadline)
        return;
    if (sensor.transmissions > mOptions.maxRetransmissions)
    {
        // A give-up while repeating counts as an unanswered repeat, otherwise as a reading given
        // up.
        ++(sensor.awaitingRepeat ? mFigures.repeatsUnanswered : mFigures.givenUp);
        sensor.outstanding = false;
        return;
    }
    sensor.timeout *= 2;
    transmit(sensor, now);
}

bool SensorFleet::anyOutstanding() const
{
    return std::any_of(mSensors.begin(), mSensors.end(),
                       [](const std::unique_ptr<Sensor>& s) { return s->outstanding; });
}

// Figures and reading numbers carry over when run is called again on the same fleet.
void SensorFleet::run(double perSecond, std::chrono::milliseconds duration)
{
    const auto start = Clock::now();
    const auto stopStarting = start + duration;
    // For example, 40 per second gives an interval of 25 ms.
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
    // Retransmissions of the last readings end within this.
    const auto drainLimit = mOptions.ackTimeout * ((2 << mOptions.maxRetransmissions) + 1) *
                            (mOptions.repeatsAfterAck + 1);
    // The first start is due at once.
    auto nextStart = start;
    size_t nextSensor = 0;
    std::vector<pollfd> fds;
    // fds[i] belongs to mSensors[i]; the receive loop below relies on this pairing.
    for (const auto& sensor : mSensors)
        fds.push_back({sensor->socket.fd(), POLLIN, 0});

    for (;;)
    {
        auto now = Clock::now();
        // Exchanges still outstanding when the drain limit passes stay outstanding and are counted
        // neither as acknowledged nor as given up.
        if (now >= stopStarting && (!anyOutstanding() || now > stopStarting + drainLimit))
            break;
        // Pacing: a start that finds every node busy is skipped, so the
        // offered rate is at most perSecond.
        while (now < stopStarting && now >= nextStart)
        {
            // Takes up the round robin where the last start stopped and tries each sensor at most
            // once.
            for (size_t tried = 0; tried < mSensors.size(); ++tried)
            {
                Sensor& sensor = *mSensors[nextSensor];
                nextSensor = (nextSensor + 1) % mSensors.size();
                if (!sensor.outstanding)
                {
                    startReading(sensor, now);
                    break;
                }
            }
            // Advanced even when no sensor was free, so skipped starts are never made up.
            nextStart += interval;
        }
        // While starting, wake for the next start; after that, every 20 ms. Any earlier deadline
        // pulls the wake time in.
        auto wake = now < stopStarting ? nextStart : now + std::chrono::milliseconds(20);
        for (const auto& sensor : mSensors)
            if (sensor->outstanding)
                wake = std::min(wake, sensor->deadline);
        // The wait is truncated to whole milliseconds, and a negative one is raised to 0, so a
        // deadline already passed makes poll return at once.
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, waitMs.count())));
        now = Clock::now();
        // Every sensor is checked for expiry on every turn, because deadlines do not depend on the
        // socket being readable.
        for (size_t i = 0; i < mSensors.size(); ++i)
        {
            // Replies are read before expiry is checked, so an acknowledgement that arrives right
            // at the deadline closes the exchange instead of causing a resend.
            if (fds[i].revents & POLLIN)
                receiveReplies(*mSensors[i], now);
            expire(*mSensors[i], now);
        }
    }
}

// Entry i belongs to sensor i, whose key is firstKey + i.
std::vector<std::vector<uint32_t>> SensorFleet::acknowledgedReadings() const
{
    std::vector<std::vector<uint32_t>> out;
    for (const auto& sensor : mSensors)
        out.push_back(sensor->acknowledged);
    return out;
}

} // namespace PellworthLoad
