/*
 * Drives one load run on a single thread. Readings go out through SensorSockets, either paced at a
 * fixed rate or kept to a window of unacknowledged ones. Each reading waits in a map keyed by its
 * reading id, which is also its CoAP token. Each turn of the loop sends, retransmits overdue
 * readings with a doubling timeout, then waits on an epoll set of all sockets until the next
 * deadline and matches acknowledgements by token and message id. Reading ids and per-sensor
 * message ids persist in the LoadRun from one run to the next.
 */
#include "LoadRun.h"

#include "CoapReading.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace PellworthBench
{

namespace
{

// With 2 s doubling and 4 retransmissions, a reading goes out at 0, 2, 6, 14 and 30 s and is given
// up at 62 s, unless the drain time ends the run first.
constexpr auto kAckTimeout = std::chrono::seconds(2);
constexpr int kMaxRetransmit = 4;

// One reading in flight. The datagram is kept so that each retransmission resends the same bytes
// and message id.
struct Pending
{
    size_t socket;
    in6_addr from;
    uint16_t messageId;
    std::vector<uint8_t> datagram;
    Clock::time_point firstSend;
    Clock::time_point nextRetry;
    Clock::duration timeout;
    int retransmissions;
};

class Epoll
{
public:
    explicit Epoll(const SensorSockets& sockets) : mFd(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (mFd < 0)
            throw std::runtime_error("epoll_create1");
        for (size_t i = 0; i < sockets.size(); ++i)
        {
            epoll_event event{};
            event.events = EPOLLIN;
            // The event carries the socket's index, which run turns back into its descriptor.
            event.data.u64 = i;
            ::epoll_ctl(mFd, EPOLL_CTL_ADD, sockets.fd(i), &event);
        }
    }
    ~Epoll() { ::close(mFd); }
    Epoll(const Epoll&) = delete;
    Epoll& operator=(const Epoll&) = delete;

    int wait(epoll_event* events, int capacity, Clock::duration timeout) const
    {
        // Rounded up, so a wait of a fraction of a millisecond does not become 0 and spin. A
        // deadline already past clamps to 0.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
        return ::epoll_wait(mFd, events, capacity, static_cast<int>(std::max<long>(0, ms)));
    }

private:
    int mFd;
};

} // namespace

LoadRun::LoadRun(SensorSockets& sockets, uint8_t expectedCode)
    : mSockets(sockets), mExpectedCode(expectedCode)
{
}

LoadResult LoadRun::run(const LoadPlan& plan)
{
    LoadResult result;
    // Ids continue from earlier runs, so this run's readings are firstId .. firstId + sent - 1.
    result.firstId = mNextId;
    result.latencyMs.reserve(plan.count);
    result.ackTimes.reserve(plan.count);

    std::unordered_map<uint32_t, Pending> outstanding;
    const Epoll epoll(mSockets);

    const Clock::time_point start = Clock::now();
    const Clock::time_point sendEnd = start + plan.sendTime;
    Clock::time_point drainEnd = Clock::time_point::max();
    // A rate of 50 gives a 20 ms interval. A rate of 0 leaves it zero and selects the window mode.
    const auto paceInterval = plan.rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(1.0 / plan.rate))
                                            : Clock::duration::zero();
    size_t next = 0;

    auto sendOne = [&](Clock::time_point now)
    {
        const size_t index = next++;
        const uint32_t id = mNextId++;
        // Sensors take turns. The socket also moves one further on each full round of sensors:
        // with 4 sensors and 16 sockets, indexes 0..3 use sockets 0..3 and indexes 4..7 use
        // sockets 5..8.
        const size_t sensor = plan.firstSensor + index % plan.sensorCount;
        const size_t socket = (index + index / plan.sensorCount) % mSockets.size();
        // The key packs the socket into the high 32 bits and the sensor into the low 32.
        uint16_t& messageId = mMessageIds[static_cast<uint64_t>(socket) << 32 | sensor];
        // On first use the counter is seeded from the pair, so different pairs start far apart. It
        // then increments and wraps at 65536.
        if (messageId == 0)
            messageId = static_cast<uint16_t>(sensor * 7919 + socket * 104729 + 1);
        Pending pending{socket, sensorAddress(sensor), messageId++, {},
                        now,    now + kAckTimeout,     kAckTimeout, 0};
        // The temperature carries the reading id. The motion count is the sensor index mod 1000
        // plus 1, so it lies in 1..1000.
        const ReadingValues values{static_cast<int32_t>(id), 45,
                                   static_cast<uint32_t>(sensor % 1000 + 1), 120};
        pending.datagram = buildReadingRequest(pending.messageId, id, values);
        mSockets.send(socket, pending.from, plan.target, pending.datagram);
        if (result.sent++ == 0)
            result.firstSend = now;
        outstanding.emplace(id, std::move(pending));
    };

    epoll_event events[64];
    uint8_t buffer[256];
    for (;;)
    {
        Clock::time_point now = Clock::now();
        const bool sending = now < sendEnd && next < plan.count;
        if (sending)
        {
            // Every reading whose slot, start + interval × next, has passed goes out now. A late
            // wake therefore sends a burst with the same timestamp.
            if (plan.rate > 0)
                while (next < plan.count && start + paceInterval * static_cast<long>(next) <= now)
                    sendOne(now);
            else
                while (next < plan.count && outstanding.size() < plan.window)
                    sendOne(now);
        }
        else if (drainEnd == Clock::time_point::max())
            drainEnd = now + plan.drainTime;
        // Readings still outstanding at this point are simply left uncounted as acknowledged.
        if (!sending && (outstanding.empty() || now >= drainEnd))
            break;

        // While sending, the wait lasts at most 100 ms and never goes past sendEnd. Below, it is
        // cut to the next paced slot and to the earliest retry.
        Clock::time_point wakeAt =
            sending ? std::min(sendEnd, now + std::chrono::milliseconds(100)) : drainEnd;
        if (sending && plan.rate > 0)
            wakeAt = std::min(wakeAt, start + paceInterval * static_cast<long>(next));
        for (auto it = outstanding.begin(); it != outstanding.end();)
        {
            Pending& pending = it->second;
            if (pending.nextRetry <= now)
            {
                // The expiry after the fourth retransmission drops the reading.
                if (pending.retransmissions == kMaxRetransmit)
                {
                    it = outstanding.erase(it); // given up: counts as unacknowledged
                    continue;
                }
                mSockets.send(pending.socket, pending.from, plan.target, pending.datagram);
                ++pending.retransmissions;
                ++result.retransmissions;
                pending.timeout *= 2;
                pending.nextRetry = now + pending.timeout;
            }
            wakeAt = std::min(wakeAt, pending.nextRetry);
            ++it;
        }

        const int ready = epoll.wait(events, 64, wakeAt - now);
        for (int i = 0; i < ready; ++i)
        {
            const int fd = mSockets.fd(events[i].data.u64);
            ssize_t got;
            // The sockets are nonblocking, so recv returns -1 once a socket's queue is empty.
            // Every queued acknowledgement is taken in one go.
            while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
            {
                const Clock::time_point at = Clock::now();
                Acknowledgement ack;
                if (!parseAcknowledgement(buffer, static_cast<size_t>(got), ack))
                    continue;
                const auto found = outstanding.find(ack.token);
                // Both token and message id must match an outstanding reading. Everything else
                // counts as late, such as an answer after the reading was acknowledged or given
                // up.
                if (found == outstanding.end() || found->second.messageId != ack.messageId)
                {
                    ++result.lateAcknowledgements;
                    continue;
                }
                // A reply with another code still counts as acknowledged.
                if (ack.code != mExpectedCode)
                    ++result.otherCodes;
                ++result.acknowledged;
                result.ackTimes.push_back(at);
                // Latency runs from the first send, so it includes any retransmission waits.
                result.latencyMs.push_back(
                    std::chrono::duration<double, std::milli>(at - found->second.firstSend)
                        .count());
                outstanding.erase(found);
            }
        }
    }
    return result;
}

double ratePerSecond(const std::vector<Clock::time_point>& times)
{
    if (times.size() < 2)
        return 0;
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    const double seconds = std::chrono::duration<double>(*last - *first).count();
    // n times give n - 1 intervals over their span: 11 times spread over 2 s give 5 per second. If
    // all the times are equal, the result is 0.
    return seconds > 0 ? static_cast<double>(times.size() - 1) / seconds : 0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = fraction * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(rank));
    const size_t high = std::min(values.size() - 1, low + 1);
    // Linear interpolation between sorted neighbours: for 10, 20, 30, 40 and fraction 0.5, the
    // rank is 1.5 and the result 25. A fraction of 1 gives the largest value, because high is
    // clamped.
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

} // namespace PellworthBench
