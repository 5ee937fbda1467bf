/*
 * Simulates a fleet of sensor nodes that send confirmable CoAP reading requests to a server, and
 * follows each exchange to its acknowledgement or its end. Nodes either own one socket each, per
 * address and port, or share a few sockets and are told apart by source address. run drives
 * everything from one thread: it starts readings on idle nodes at a pace, polls all sockets, hands
 * each reply to its node, and retransmits with doubling timeouts or gives up as deadlines pass.
 * Optional repeats resend an acknowledged request to check that it is answered again. mFigures
 * accumulates across runs, and since extracts one run's share.
 */
#include "SensorFleet.h"

#include "LibcoapDecoding.h"
#include "SensorReadings.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace PellworthTest
{

namespace
{

// The PIR count and light level of a full reading.
constexpr uint32_t kPirCount = 3;
constexpr int16_t kLightLevel = 120;
// Room for a burst of acknowledgements on a socket that many nodes share.
constexpr int kSharedReceiveBuffer = 1 << 20;

// The 16 bytes of an address, as a key.
std::string bytesOf(const in6_addr& address)
{
    // The raw 16 bytes as a string, keying mSharedNodes together with the socket index.
    return std::string(reinterpret_cast<const char*>(address.s6_addr), sizeof(address.s6_addr));
}

} // namespace

struct SensorFleet::Sensor
{
    size_t index = 0;
    // Its own socket, or null when it speaks through a shared one from address.
    std::unique_ptr<SensorSocket> socket;
    // Index into mSharedSockets; used only when socket is null.
    size_t sharedSocket = 0;
    in6_addr address{};
    // Reading numbers start at 1 and rise by one per started reading; each reading sends its
    // number as the temperature.
    uint32_t nextReading = 1;
    uint16_t nextMessageId = 0;
    // In order of acknowledgement; acknowledgedReadings hands these lists out.
    std::vector<uint32_t> acknowledged;

    // The exchange in progress.
    bool outstanding = false;
    // True once the reading was acknowledged and the same datagram is being sent again; replies
    // then count as answered repeats, not acknowledgements.
    bool awaitingRepeat = false;
    uint32_t reading = 0;
    uint16_t messageId = 0;
    Bytes token;
    Bytes datagram;
    // Sends in the current phase; reset when a repeat phase starts.
    unsigned transmissions = 0;
    unsigned repeatsLeft = 0;
    Clock::duration timeout{};
    Clock::time_point deadline{};
    size_t exchange = 0; // in the run's list
};

// The seed mixes firstKey and firstPort: firstKey 100 with firstPort 5683 gives 100 * 7919 + 5683
// = 797583, so fleets that differ in either draw different message ids and tokens.
SensorFleet::SensorFleet(const Options& options)
    // Fleets that follow each other on the same ports must not reuse message
    // ids: the stack would rightly answer them from its kept acknowledgements.
    : mOptions(options), mRandom(options.firstKey * 7919u + options.firstPort)
{
    for (size_t index = 0; index < options.sharedSockets; ++index)
    {
        mSharedSockets.push_back(
            std::make_unique<SensorSocket>("::", 0, options.serverAddress, options.serverPort));
        ::setsockopt(mSharedSockets.back()->fd(), SOL_SOCKET, SO_RCVBUF, &kSharedReceiveBuffer,
                     sizeof(kSharedReceiveBuffer));
    }
    const size_t addressCount = options.addresses.size();
    // Shared mode makes addressCount × sharedSockets nodes. Node n takes address n % addressCount
    // and socket (n + n / addressCount) % sharedSockets. With 2 addresses and 2 sockets, nodes 0
    // to 3 get socket and address (0, a0), (1, a1), (1, a0), (0, a1).
    if (options.sharedSockets > 0)
        for (size_t node = 0; node < addressCount * options.sharedSockets; ++node)
        {
            auto sensor = std::make_unique<Sensor>();
            sensor->index = node;
            sensor->sharedSocket = (node + node / addressCount) % options.sharedSockets;
            ::inet_pton(AF_INET6, options.addresses[node % addressCount].c_str(), &sensor->address);
            mSharedNodes[{sensor->sharedSocket, bytesOf(sensor->address)}] = node;
            mSensors.push_back(std::move(sensor));
        }
    else
        for (const std::string& address : options.addresses)
            for (unsigned port = 0; port < options.portsPerAddress; ++port)
            {
                auto sensor = std::make_unique<Sensor>();
                sensor->index = mSensors.size();
                sensor->socket = std::make_unique<SensorSocket>(
                    address,
                    options.firstPort == 0 ? 0 : static_cast<uint16_t>(options.firstPort + port),
                    options.serverAddress, options.serverPort);
                mSensors.push_back(std::move(sensor));
            }
    for (const auto& sensor : mSensors)
        sensor->nextMessageId = static_cast<uint16_t>(mRandom());
}

SensorFleet::~SensorFleet() = default;

void SensorFleet::startReading(Sensor& sensor, Clock::time_point now, Run& run)
{
    sensor.outstanding = true;
    sensor.awaitingRepeat = false;
    sensor.reading = sensor.nextReading++;
    sensor.messageId = sensor.nextMessageId++;
    // A fresh random 32-bit token, laid out as 4 bytes, lowest first.
    const uint32_t tokenValue = static_cast<uint32_t>(mRandom());
    sensor.token = {static_cast<uint8_t>(tokenValue), static_cast<uint8_t>(tokenValue >> 8),
                    static_cast<uint8_t>(tokenValue >> 16), static_cast<uint8_t>(tokenValue >> 24)};
    const auto temperature = static_cast<int32_t>(sensor.reading);
    // Encoded once and kept, so retransmissions and repeats resend identical bytes with the same
    // message id and token.
    sensor.datagram =
        readingRequest(kConfirmable, sensor.messageId, sensor.token,
                       mOptions.fullReadings
                           ? readingPayload(temperature, key(sensor.index), kPirCount, kLightLevel)
                           : readingPayload(temperature, key(sensor.index)))
            .encode();
    sensor.transmissions = 0;
    sensor.repeatsLeft = mOptions.repeatsAfterAck;
    sensor.timeout = mOptions.ackTimeout;
    sensor.exchange = run.exchanges.size();
    run.exchanges.push_back({key(sensor.index), sensor.reading, now, std::nullopt});
    transmit(sensor, now);
}

void SensorFleet::transmit(Sensor& sensor, Clock::time_point now)
{
    // A full send buffer counts as a transmission lost on the way.
    if (sensor.socket)
        sensor.socket->send(sensor.datagram);
    else
        mSharedSockets[sensor.sharedSocket]->sendFrom(sensor.address, sensor.datagram);
    ++mFigures.datagramsSent;
    // Only resends of the original request count as retransmissions; sends in the repeat phase do
    // not.
    if (sensor.transmissions > 0 && !sensor.awaitingRepeat)
        ++mFigures.retransmissions;
    ++sensor.transmissions;
    // expire checks this deadline, and it also bounds run's poll wait.
    sensor.deadline = now + sensor.timeout;
}

// On the socket of that index: a node's own, or a shared one.
void SensorFleet::receiveReplies(size_t socket, Clock::time_point now, Run& run)
{
    // socket indexes the poll list built in run: per-node sockets in mSensors order when nothing
    // is shared, the shared sockets otherwise.
    if (mSharedSockets.empty())
    {
        Sensor& sensor = *mSensors[socket];
        while (std::optional<Bytes> datagram = sensor.socket->receive())
            takeReply(sensor, *datagram, now, run);
        return;
    }
    in6_addr destination{};
    // The datagram's destination address tells which node on this socket it was for; replies to an
    // unknown address are dropped.
    while (std::optional<Bytes> datagram = mSharedSockets[socket]->receive(&destination))
    {
        const auto node = mSharedNodes.find({socket, bytesOf(destination)});
        if (node != mSharedNodes.end())
            takeReply(*mSensors[node->second], *datagram, now, run);
    }
}

void SensorFleet::takeReply(Sensor& sensor, const Bytes& datagram, Clock::time_point now, Run& run)
{
    const LibcoapDecoded reply = decodeWithLibcoap(datagram);
    // Replies with another message id, or to a node with nothing outstanding, are dropped
    // uncounted.
    if (!sensor.outstanding || !reply.parsed || reply.messageId != sensor.messageId)
        return; // a late copy of an earlier answer
    // A matching message id with the wrong type, code or token, or with a payload, counts as a
    // wrong reply and leaves the exchange running.
    if (reply.type != kAcknowledgement || reply.code != mOptions.acknowledgementCode ||
        reply.token != sensor.token || !reply.payload.empty())
    {
        ++mFigures.wrongReplies;
        return;
    }
    // The reading is recorded as acknowledged only on its first acknowledgement; later answers
    // count as answered repeats.
    if (sensor.awaitingRepeat)
        ++mFigures.repeatsAnswered;
    else
    {
        ++mFigures.acknowledged;
        sensor.acknowledged.push_back(sensor.reading);
        run.exchanges[sensor.exchange].acknowledgedAt = now;
    }
    if (sensor.repeatsLeft == 0)
    {
        sensor.outstanding = false;
        return;
    }
    // Starts the next repeat: the same datagram, with the send count reset and the timeout back at
    // ackTimeout.
    --sensor.repeatsLeft;
    sensor.awaitingRepeat = true;
    sensor.transmissions = 0;
    sensor.timeout = mOptions.ackTimeout;
    transmit(sensor, now);
}

void SensorFleet::expire(Sensor& sensor, Clock::time_point now)
{
    if (!sensor.outstanding || now < sensor.deadline)
        return;
    // Gives up after maxRetransmissions resends. With ackTimeout 2 s and maxRetransmissions 4,
    // sends go at 0, 2, 6, 14 and 30 s, and the exchange ends at 62 s with transmissions at 5.
    if (sensor.transmissions > mOptions.maxRetransmissions)
    {
        ++(sensor.awaitingRepeat ? mFigures.repeatsUnanswered : mFigures.givenUp);
        sensor.outstanding = false;
        return;
    }
    sensor.timeout *= 2;
    transmit(sensor, now);
}

bool SensorFleet::startOnNextIdle(Clock::time_point now, Run& run)
{
    // Round robin: the cursor moves past every node tried, so the next call begins after the node
    // just started; returns false when every node is busy.
    for (size_t tried = 0; tried < mSensors.size(); ++tried)
    {
        Sensor& sensor = *mSensors[mNextSensor];
        mNextSensor = (mNextSensor + 1) % mSensors.size();
        if (!sensor.outstanding)
        {
            startReading(sensor, now, run);
            return true;
        }
    }
    return false;
}

size_t SensorFleet::outstanding() const
{
    return static_cast<size_t>(std::count_if(mSensors.begin(), mSensors.end(),
                                             [](const std::unique_ptr<Sensor>& s)
                                             { return s->outstanding; }));
}

// Subtracting a snapshot from the running totals gives the counts of one span.
SensorFleet::Figures SensorFleet::since(const Figures& before) const
{
    Figures figures = mFigures;
    figures.datagramsSent -= before.datagramsSent;
    figures.retransmissions -= before.retransmissions;
    figures.acknowledged -= before.acknowledged;
    figures.repeatsAnswered -= before.repeatsAnswered;
    figures.repeatsUnanswered -= before.repeatsUnanswered;
    figures.givenUp -= before.givenUp;
    figures.wrongReplies -= before.wrongReplies;
    return figures;
}

void SensorFleet::run(double perSecond, std::chrono::milliseconds duration)
{
    Pace pace;
    pace.perSecond = perSecond;
    pace.duration = duration;
    run(pace);
}

SensorFleet::Run SensorFleet::run(const Pace& pace)
{
    Run run;
    const Figures before = mFigures;
    const auto start = Clock::now();
    const auto stopStarting = start + pace.duration;
    // A rate of 0 means no pacing: starts are then limited only by count, window and idle nodes.
    const auto interval = pace.perSecond > 0
                              ? std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(1.0 / pace.perSecond))
                              : Clock::duration::zero();
    // Retransmissions of the last readings end within this.
    const std::chrono::milliseconds drainLimit =
        pace.drainLimit.value_or(mOptions.ackTimeout * ((2 << mOptions.maxRetransmissions) + 1) *
                                 (mOptions.repeatsAfterAck + 1));
    // Set once, when starting stops, to now plus drainLimit. The default limit allows ackTimeout ×
    // ((2 << maxRetransmissions) + 1) for each exchange of a reading (the first plus the repeats).
    // With maxRetransmissions 4 that is 33 timeouts, above the 31 a full exchange can take.
    std::optional<Clock::time_point> drainEnd;
    auto nextStart = start;
    size_t started = 0;
    mNextSensor = 0;
    // The order of fds must match the socket index that receiveReplies expects.
    std::vector<pollfd> fds;
    for (const auto& socket : mSharedSockets)
        fds.push_back({socket->fd(), POLLIN, 0});
    if (mSharedSockets.empty())
        for (const auto& sensor : mSensors)
            fds.push_back({sensor->socket->fd(), POLLIN, 0});

    for (;;)
    {
        auto now = Clock::now();
        // Starting stops at the end of duration or after count starts, whichever comes first.
        const bool starting = now < stopStarting && started < pace.count;
        if (!starting && !drainEnd)
            drainEnd = now + drainLimit;
        // Ends as soon as nothing is outstanding, or once the drain limit has passed.
        if (!starting && (outstanding() == 0 || now > *drainEnd))
            break;
        if (starting && pace.perSecond > 0)
        {
            // Pacing: a start that finds every node busy (or the window full)
            // is skipped, so the offered rate is at most perSecond.
            while (now >= nextStart && started < pace.count)
            {
                // nextStart advances even when nothing starts; after a late wake, several slots
                // are taken in one pass.
                if (outstanding() < pace.window && startOnNextIdle(now, run))
                    ++started;
                nextStart += interval;
            }
        }
        else if (starting)
        {
            // Unpaced, the window is filled at once.
            while (started < pace.count && outstanding() < pace.window && startOnNextIdle(now, run))
                ++started;
        }
        // Waits 20 ms while draining, until the next slot when paced, and 100 ms otherwise; never
        // past the phase end or the earliest outstanding deadline.
        auto wake = !starting            ? now + std::chrono::milliseconds(20)
                    : pace.perSecond > 0 ? nextStart
                                         : now + std::chrono::milliseconds(100);
        wake = std::min(wake, starting ? stopStarting : *drainEnd);
        for (const auto& sensor : mSensors)
            if (sensor->outstanding)
                wake = std::min(wake, sensor->deadline);
        // Rounding up keeps poll from waking just before a deadline and spinning; a wake time
        // already past polls with 0.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, waitMs.count())));
        now = Clock::now();
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN)
                receiveReplies(i, now, run);
        // Deadlines are checked after replies are taken, so a reply that arrived in time ends its
        // exchange before any retransmission.
        for (const auto& sensor : mSensors)
            expire(*sensor, now);
    }
    // Past the drain limit: nothing more is waited for.
    for (const auto& sensor : mSensors)
        if (sensor->outstanding)
        {
            // Counted the way expire would count an exchange that ran out.
            ++(sensor->awaitingRepeat ? mFigures.repeatsUnanswered : mFigures.givenUp);
            sensor->outstanding = false;
        }
    // Only this run's share of the counters goes into the result.
    run.figures = since(before);
    return run;
}

// One list per node in index order, holding every reading acknowledged so far, across runs.
std::vector<std::vector<uint32_t>> SensorFleet::acknowledgedReadings() const
{
    std::vector<std::vector<uint32_t>> out;
    for (const auto& sensor : mSensors)
        out.push_back(sensor->acknowledged);
    return out;
}

} // namespace PellworthTest
