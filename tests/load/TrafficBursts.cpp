/*
 * Provides two traffic generators for the load suite. ReadingBurst sends confirmable readings
 * round robin over its sockets without waiting, then drains the acknowledgements for each socket
 * whenever it is asked. GarbageSender runs a thread that sends random datagrams at a fixed rate
 * from four sockets, discarding any replies, until stop or destruction.
 */
#include "TrafficBursts.h"

#include "support/CoapEncoding.h"
#include "support/LibcoapDecoding.h"
#include "support/SensorReadings.h"

#include <poll.h>

#include <random>

namespace PellworthLoad
{

using namespace PellworthTest;

// Socket i uses port firstPort + i, sends key firstKey + i and starts its reading numbers at 1.
ReadingBurst::ReadingBurst(const std::string& address, uint16_t firstPort, size_t sockets,
                           uint32_t firstKey)
    : mNextReading(sockets, 1), mAcknowledged(sockets), mFirstKey(firstKey)
{
    for (size_t i = 0; i < sockets; ++i)
        mSockets.push_back(
            std::make_unique<SensorSocket>(address, static_cast<uint16_t>(firstPort + i)));
}

// Datagram n goes to socket n % count, so 10000 datagrams over 100 sockets send readings 1 to 100
// on each. The one-byte token is the socket index. Message ids wrap after 65535 because of the
// cast.
void ReadingBurst::send(size_t datagrams)
{
    for (size_t n = 0; n < datagrams; ++n)
    {
        const size_t i = n % mSockets.size();
        const uint32_t reading = mNextReading[i]++;
        // The message id is the reading number, which tells the acknowledgements apart.
        const Bytes datagram =
            readingRequest(
                kConfirmable, static_cast<uint16_t>(reading), {static_cast<uint8_t>(i)},
                readingPayload(static_cast<int32_t>(reading), mFirstKey + static_cast<uint32_t>(i)))
                .encode();
        // Wait for room rather than drop at the sender: the burst is the
        // datagrams sent.
        for (int attempt = 0; attempt < 100 && !mSockets[i]->send(datagram); ++attempt)
        {
            // At most 100 tries of about 10 ms each; the datagram is counted as sent even if no
            // try queued it.
            pollfd room{mSockets[i]->fd(), POLLOUT, 0};
            ::poll(&room, 1, 10);
        }
        ++mSent;
    }
}

// Stores the message id of each 2.03 acknowledgement, which is the reading number while numbers
// stay below 65536. Tokens are not checked.
void ReadingBurst::collectAcknowledgements()
{
    for (size_t i = 0; i < mSockets.size(); ++i)
        while (std::optional<Bytes> datagram = mSockets[i]->receive())
        {
            const LibcoapDecoded reply = decodeWithLibcoap(*datagram);
            if (reply.parsed && reply.type == kAcknowledgement && reply.code == kCodeValid)
                mAcknowledged[i].push_back(static_cast<uint32_t>(reply.messageId));
        }
}

size_t ReadingBurst::acknowledged() const
{
    size_t count = 0;
    for (const auto& readings : mAcknowledged)
        count += readings.size();
    return count;
}

// Four sockets on ports firstPort to firstPort + 3. The thread starts last, so every socket exists
// before loop uses mSockets.
GarbageSender::GarbageSender(const std::string& address, uint16_t firstPort, double perSecond)
{
    for (uint16_t i = 0; i < 4; ++i)
        mSockets.push_back(
            std::make_unique<SensorSocket>(address, static_cast<uint16_t>(firstPort + i)));
    mThread = std::thread([this, perSecond] { loop(perSecond); });
}

GarbageSender::~GarbageSender()
{
    stop();
}

// Can be called again: the second call finds the thread no longer joinable and only returns the
// count. The destructor calls it, so the thread ends before the sockets are destroyed.
size_t GarbageSender::stop()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    return mSent;
}

// The fixed seed gives the same datagrams on every run.
void GarbageSender::loop(double perSecond)
{
    std::mt19937 random(5683);
    const auto interval = std::chrono::duration<double>(1.0 / perSecond);
    auto next = std::chrono::steady_clock::now();
    while (!mStop)
    {
        // Mostly short, like a CoAP message; now and then near the MTU.
        const size_t length = random() % 8 == 0 ? random() % 1400 : random() % 40;
        Bytes datagram(length);
        for (uint8_t& byte : datagram)
            byte = static_cast<uint8_t>(random());
        // Half of them look like CoAP version 1, so they get past the first check.
        if (length > 0 && random() % 2 == 0)
            datagram[0] = static_cast<uint8_t>(0x40 | (datagram[0] & 0x3f));
        mSockets[random() % mSockets.size()]->send(datagram);
        ++mSent;
        // next moves by the interval from the previous target, not from now, so a slow turn is
        // caught up by a shorter sleep.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
        std::this_thread::sleep_until(next);
        // Replies are read and thrown away so the socket buffers never fill. Each check of the
        // condition draws a new socket, so draining stops at the first socket found empty.
        while (std::optional<Bytes> reply = mSockets[random() % mSockets.size()]->receive())
        {
        }
    }
}

} // namespace PellworthLoad
