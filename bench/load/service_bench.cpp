// Runs the service and, for comparison, a plain CoAP server under a bounded
// load of "ca/te" readings on loopback, and prints what it measured as
// "name value" lines. Needs private namespaces: run it under tests/isolated.

#include "ProcessProbe.h"
#include "Statistics.h"

#include "support/ChildProcess.h"
#include "support/CoapEncoding.h"
#include "support/GatewayListener.h"
#include "support/GatewayTally.h"
#include "support/LibcoapDecoding.h"
#include "support/LogLines.h"
#include "support/ProgramDirectory.h"
#include "support/SensorFleet.h"
#include "support/SensorSocket.h"

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace PellworthBench;
using PellworthTest::ChildProcess;
using PellworthTest::GatewayListener;
using PellworthTest::ProgramDirectory;
using PellworthTest::sensorAddresses;
using PellworthTest::SensorFleet;

namespace
{

// The plain server is started on this port and loaded through it. The service's port comes from
// PellworthTest::kServicePort.
const uint16_t kPlainServerPort = 5690;

// Steady load comes from these sensors; the address sweep uses 1000 others.
const size_t kSteadySensors = 64;
// The sweep uses sensors 1000..1999, in four steps of 250, with a new fleet of fresh addresses for
// each step.
const size_t kSweepFirst = 1000;
const size_t kSweepCount = 1000;
const size_t kSweepSteps = 4;
// The sockets every sensor speaks through.
const size_t kSockets = 16;

// Command-line settings with their defaults. parseOptions raises each number of seconds to at
// least 1.
struct Options
{
    std::string program;
    std::string plainServer = "/usr/bin/coap-server-notls";
    int idleSeconds = 20;
    int loadSeconds = 20;
    int saturationSeconds = 15;
};

// Progress goes to standard error, so standard output holds only the figure lines.
void progress(const std::string& text)
{
    std::cerr << "bench: " << text << std::endl;
}

void figure(const std::string& name, double value)
{
    // %.6g keeps six significant digits: 12.3456789 prints as "12.3457". The flush sends out each
    // line at once, even if a later step fails.
    std::printf("%s %.6g\n", name.c_str(), value);
    std::fflush(stdout);
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Counts over distinct readings of one run, each identified by its key and reading pair.
struct Delivery
{
    size_t reached = 0;
    size_t duplicated = 0;
    size_t lost = 0;
    double ratePerSecond = 0;
};

std::vector<Clock::time_point> acknowledgementTimes(const SensorFleet::Run& run)
{
    std::vector<Clock::time_point> times;
    for (const SensorFleet::Exchange& exchange : run.exchanges)
        if (exchange.acknowledgedAt)
            times.push_back(*exchange.acknowledgedAt);
    return times;
}

// First send to acknowledgement.
std::vector<double> latenciesMs(const SensorFleet::Run& run)
{
    std::vector<double> latencies;
    for (const SensorFleet::Exchange& exchange : run.exchanges)
        if (exchange.acknowledgedAt)
            latencies.push_back(std::chrono::duration<double, std::milli>(*exchange.acknowledgedAt -
                                                                          exchange.firstSent)
                                    .count());
    return latencies;
}

// What the gateway socket saw of the readings of one run.
Delivery deliveryOf(GatewayListener& gateway, const SensorFleet::Run& run)
{
    // Each text is sent before its acknowledgement; give the listener a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Every reading of the run starts with count 0. Arrivals whose pair is not here, from other
    // runs or unparseable text, are ignored, although the listener keeps every arrival since it
    // started.
    std::map<std::pair<uint32_t, uint32_t>, size_t> seen;
    for (const SensorFleet::Exchange& exchange : run.exchanges)
        seen[{exchange.key, exchange.reading}] = 0;
    std::vector<Clock::time_point> times;
    for (const GatewayListener::Arrival& arrival : gateway.arrivals())
    {
        const auto reading = PellworthTest::parseGatewayText(
            arrival.text, PellworthTest::ReadingLayout::WithLightAndPir);
        if (!reading)
            continue;
        const auto found = seen.find({reading->key, reading->reading});
        // Only the first arrival of each reading is timed. A reading that arrives 3 times counts
        // as reached once and duplicated twice.
        if (found != seen.end() && found->second++ == 0)
            times.push_back(arrival.at);
    }
    Delivery delivery;
    for (const auto& entry : seen)
        if (entry.second > 0)
        {
            ++delivery.reached;
            delivery.duplicated += entry.second - 1;
        }
    // Lost counts readings that never reached the gateway, whether acknowledged or not.
    delivery.lost = run.exchanges.size() - delivery.reached;
    delivery.ratePerSecond = ratePerSecond(times);
    return delivery;
}

void reportRun(const std::string& prefix, const SensorFleet::Run& run)
{
    const size_t sent = run.exchanges.size();
    const std::vector<double> latencies = latenciesMs(run);
    figure(prefix + ".sent", static_cast<double>(sent));
    figure(prefix + ".acknowledged", static_cast<double>(run.figures.acknowledged));
    // Unacknowledged readings include those still in flight when the run ended.
    figure(prefix + ".unacknowledged", static_cast<double>(sent - run.figures.acknowledged));
    figure(prefix + ".retransmissions", static_cast<double>(run.figures.retransmissions));
    figure(prefix + ".other_codes", static_cast<double>(run.figures.wrongReplies));
    figure(prefix + ".ack_per_s", ratePerSecond(acknowledgementTimes(run)));
    figure(prefix + ".latency_p50_ms", percentile(latencies, 0.50));
    figure(prefix + ".latency_p99_ms", percentile(latencies, 0.99));
    // The 1.0 percentile is the largest latency. With no acknowledgements, every latency figure is
    // 0.
    figure(prefix + ".latency_max_ms", percentile(latencies, 1.0));
}

void reportDelivery(const std::string& prefix, const Delivery& delivery)
{
    figure(prefix + ".gateway_per_s", delivery.ratePerSecond);
    figure(prefix + ".lost", static_cast<double>(delivery.lost));
    figure(prefix + ".duplicated", static_cast<double>(delivery.duplicated));
}

// The median gap between successive acknowledgements: one loop period while
// the service is kept busy.
double medianAckSpacingMs(std::vector<Clock::time_point> times)
{
    // Sorting keeps every gap non-negative. For times at 0, 25, 50 and 80 ms, the gaps are 25, 25
    // and 30, and the median is 25. Fewer than two times give 0.
    std::sort(times.begin(), times.end());
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    return median(gaps);
}

// The time and the sample are taken together, so CPU differences divide by the wall time between
// them.
struct Window
{
    Clock::time_point at;
    ProcessSample process;
};

Window sampleNow(pid_t pid)
{
    return {Clock::now(), sampleProcess(pid)};
}

double cpuPercent(const Window& from, const Window& to)
{
    // 100 means one core fully busy: 0.5 s of CPU over 10 s gives 5.
    return 100.0 * (to.process.cpuSeconds - from.process.cpuSeconds) /
           secondsBetween(from.at, to.at);
}

double onCpuPercent(const Window& from, const Window& to)
{
    return 100.0 * (to.process.onCpuSeconds - from.process.onCpuSeconds) /
           secondsBetween(from.at, to.at);
}

// A paced run with the process's CPU time around it.
struct MeasuredRun
{
    SensorFleet::Run run;
    Window before;
    Window after;
};

MeasuredRun measuredRun(SensorFleet& fleet, const SensorFleet::Pace& pace, pid_t pid)
{
    MeasuredRun measured;
    measured.before = sampleNow(pid);
    measured.run = fleet.run(pace);
    measured.after = sampleNow(pid);
    return measured;
}

// Per reading from the precise run time; the percentage from /proc/PID/stat.
void reportCost(const std::string& prefix, const MeasuredRun& measured, double idleOnCpuPercent)
{
    const double cpu = measured.after.process.onCpuSeconds - measured.before.process.onCpuSeconds;
    const double seconds = secondsBetween(measured.before.at, measured.after.at);
    // Raised to at least 1, so a run with no acknowledgements still divides.
    const double readings =
        static_cast<double>(std::max<size_t>(1, measured.run.figures.acknowledged));
    figure(prefix + ".cpu_percent", cpuPercent(measured.before, measured.after));
    figure(prefix + ".on_cpu_percent", onCpuPercent(measured.before, measured.after));
    figure(prefix + ".rss_kib", static_cast<double>(measured.after.process.rssKiB));
    figure(prefix + ".cpu_us_per_reading", 1e6 * cpu / readings);
    // Subtracts the idle share over the same window. With idle at 2 %, a 20 s window and 1.4 s of
    // CPU over 1000 readings, (1.4 - 0.4) s / 1000 gives 1000 µs.
    figure(prefix + ".cpu_us_per_reading_above_idle",
           1e6 * (cpu - idleOnCpuPercent / 100.0 * seconds) / readings);
}

// A control for the idle figures: runs turn() in its own thread until it
// returns false, and keeps that thread's run time.
class ControlLoop
{
public:
    // turn is copied into the thread, which calls it until it returns false. The thread stores its
    // own run time before it ends, and join makes that value visible.
    explicit ControlLoop(std::function<bool()> turn)
    {
        mThread = std::thread(
            [this, turn]
            {
                const double from = threadOnCpuSeconds();
                while (turn())
                {
                }
                mOnCpuSeconds = threadOnCpuSeconds() - from;
            });
    }

    // Waits for the loop to end; returns its run time as a share of one core.
    double join(double seconds)
    {
        // Must be called once before destruction, since a std::thread still joinable at
        // destruction ends the program.
        mThread.join();
        return 100.0 * mOnCpuSeconds / seconds;
    }

private:
    static double threadOnCpuSeconds()
    {
        // thread-self is the calling thread, so this measures only the loop's thread. The first
        // number is nanoseconds on a CPU.
        std::ifstream in("/proc/thread-self/schedstat");
        double nanoseconds = 0;
        in >> nanoseconds;
        return nanoseconds / 1e9;
    }

    double mOnCpuSeconds = 0;
    std::thread mThread;
};

// Idle CPU and the worker's wake-ups, over the given time with no traffic.
struct IdleFigures
{
    double cpuPercent = 0;
    double onCpuPercent = 0;
    long rssKiB = 0;
    // Mean milliseconds between the wake-ups of the busiest thread, or 0 when no thread switched.
    double loopPeriodMs = 0;
    std::string wakingThread;
    double bareWaitLoopPercent = 0; // 25 ms waits on a condition variable
    double pocoWaitLoopPercent = 0; // 25 ms waits in Poco's notification queue
};

IdleFigures measureIdle(pid_t pid, int seconds)
{
    // Order matters: the process is sampled first, then both control loops start, then the window
    // passes. The loops are stopped only after the closing sample.
    const Window from = sampleNow(pid);
    const std::vector<ThreadSample> threadsFrom = sampleThreads(pid);
    // What 40 wake-ups a second cost on this machine with nothing done between
    // them: the plain timed wait, and the one the worker makes.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    ControlLoop bareWaits(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            // wait_for returns the predicate's value, so the loop goes on while each 25 ms wait
            // times out, and ends once stop is set.
            return !changed.wait_for(lock, std::chrono::milliseconds(25), [&] { return stop; });
        });
    Poco::NotificationQueue queue;
    ControlLoop pocoWaits(
        [&]
        {
            const Poco::AutoPtr<Poco::Notification> notification(queue.waitDequeueNotification(25));
            // A null notification means the 25 ms wait timed out, so the loop goes on. The
            // notification enqueued below ends it.
            return notification.isNull();
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Window to = sampleNow(pid);
    const std::vector<ThreadSample> threadsTo = sampleThreads(pid);
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    queue.enqueueNotification(new Poco::Notification);

    IdleFigures idle;
    const double measured = secondsBetween(from.at, to.at);
    idle.bareWaitLoopPercent = bareWaits.join(measured);
    idle.pocoWaitLoopPercent = pocoWaits.join(measured);
    idle.cpuPercent = cpuPercent(from, to);
    idle.onCpuPercent = onCpuPercent(from, to);
    idle.rssKiB = to.process.rssKiB;
    // The worker sleeps once per turn, in its 25 ms wait, so its voluntary
    // switches count the loop's turns. It is the thread that wakes most at idle.
    long mostWakes = 0;
    // Threads are matched by tid, so a thread that started or exited during the window is skipped.
    // The first thread with the strictly highest count wins.
    for (const ThreadSample& after : threadsTo)
        for (const ThreadSample& before : threadsFrom)
            if (after.tid == before.tid &&
                after.voluntarySwitches - before.voluntarySwitches > mostWakes)
            {
                mostWakes = after.voluntarySwitches - before.voluntarySwitches;
                idle.wakingThread = after.name;
            }
    if (mostWakes > 0)
        idle.loopPeriodMs =
            1000.0 * secondsBetween(from.at, to.at) / static_cast<double>(mostWakes);
    return idle;
}

// Makes the plain server create "ca/te" so that a POST reaches a resource.
bool createPlainResource(const std::string& server)
{
    PellworthTest::SensorSocket socket(PellworthTest::sensorAddress(0), 0, server,
                                       kPlainServerPort);
    // Up to 50 tries of 200 ms each, about 10 s, which also covers a server still starting. Each
    // try uses its own message id, so a late answer to an earlier try is not taken.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const uint16_t messageId = static_cast<uint16_t>(0x7000 + attempt);
        PellworthTest::CoapRequest create =
            PellworthTest::coapRequest(PellworthTest::kConfirmable, PellworthTest::kCodePut,
                                       {"ca", "te"}, messageId, {0xC0, 0xDA, 0x00, 0x00});
        create.payload = {'0'};
        socket.send(create.encode());
        if (const std::optional<PellworthTest::Bytes> datagram =
                socket.receive(std::chrono::milliseconds(200)))
        {
            const PellworthTest::LibcoapDecoded ack = PellworthTest::decodeWithLibcoap(*datagram);
            if (ack.parsed && ack.type == PellworthTest::kAcknowledgement &&
                ack.messageId == messageId)
                return (ack.code >> 5) == 2;
        }
    }
    return false;
}

// The last lines of what the program wrote, for a run that went wrong.
void printTail(ChildProcess& child)
{
    // Prints the last 20 lines of the output, then of the errors.
    for (const std::string& text : {child.output(), child.errors()})
    {
        const std::vector<std::string> lines = PellworthTest::splitLines(text);
        for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
            std::cerr << "  | " << lines[i] << std::endl;
    }
}

// SIGTERM, then SIGKILL after the grace time; the status as the shell gives it.
int stop(ChildProcess& child, std::chrono::milliseconds grace)
{
    child.signal(SIGTERM);
    child.waitForExit(grace);
    const int status = child.waitStatus();
    // The shell's form: the exit code, or 128 plus the signal, so 143 for SIGTERM and 137 for
    // SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string radioAddress()
{
    const char* address = std::getenv("PELLWORTH_RADIO_ADDRESS");
    // An unset or empty variable gives ::1.
    return address && *address ? address : "::1";
}

// The load stays on this host.
bool isLoopback(const std::string& address)
{
    in6_addr parsed{};
    // Only ::1 counts as loopback here.
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1 && IN6_IS_ADDR_LOOPBACK(&parsed);
}

// The sensors of index first .. first + count - 1 through the shared sockets,
// with full readings and the retransmissions of a CoAP client (2 s, doubling,
// four times). Keys differ between any two sets of sensors.
SensorFleet::Options sensorNodes(size_t first, size_t count, const std::string& server,
                                 uint16_t port, uint8_t acknowledgementCode)
{
    SensorFleet::Options nodes;
    nodes.addresses = sensorAddresses(first, count);
    nodes.sharedSockets = kSockets;
    // The first key follows from the first sensor: sensor 0 gives 1, 1000 gives 16001 and 1250
    // gives 20001.
    nodes.firstKey = static_cast<uint32_t>(1 + first * kSockets);
    nodes.ackTimeout = std::chrono::seconds(2);
    nodes.maxRetransmissions = 4;
    nodes.fullReadings = true;
    nodes.serverAddress = server;
    nodes.serverPort = port;
    nodes.acknowledgementCode = acknowledgementCode;
    return nodes;
}

SensorFleet::Pace paced(double perSecond, size_t count, std::chrono::milliseconds sendTime)
{
    SensorFleet::Pace pace;
    pace.perSecond = perSecond;
    pace.count = count;
    pace.duration = sendTime;
    // Every run waits at most 10 s after sending for outstanding acknowledgements.
    pace.drainLimit = std::chrono::seconds(10);
    return pace;
}

// As fast as the acknowledgements allow, window readings in flight.
SensorFleet::Pace windowed(size_t window, size_t count, std::chrono::milliseconds sendTime)
{
    // A rate of 0 combined with a window.
    SensorFleet::Pace pace = paced(0, count, sendTime);
    pace.window = window;
    return pace;
}

// Runs in order: start, warm-up, idle window, saturation, steady pacing, the address sweep, then
// stop. It fills idle and limit for the plain server's run. It returns 1 at the first check that
// fails, after printing the program's last lines where it has them.
int benchService(const Options& options, GatewayListener& gateway, IdleFigures& idle, double& limit)
{
    const std::string target = radioAddress();
    if (!isLoopback(target))
    {
        progress("not the loopback address: " + target);
        return 1;
    }
    // A copy of the program beside its configuration.
    const ProgramDirectory program(options.program, ProgramDirectory::Placement::Copy);
    const std::unique_ptr<ChildProcess> started = program.start();
    ChildProcess& service = *started;
    progress("service started, pid " + std::to_string(service.pid()));
    // waitForOutput gives npos when the line has not appeared within 60 s.
    if (service.waitForOutput(" Initialisation complete.", std::chrono::seconds(60)) ==
        std::string::npos)
    {
        progress("the service did not complete its initialisation");
        printTail(service);
        return 1;
    }
    SensorFleet load(sensorNodes(0, kSteadySensors, target, PellworthTest::kServicePort,
                                 PellworthTest::kCodeValid));

    // Five warm-up readings, one at a time.
    if (load.run(windowed(1, 5, std::chrono::seconds(30))).figures.acknowledged == 0)
    {
        progress("the service acknowledged no reading");
        printTail(service);
        return 1;
    }
    // Lets the warm-up's traffic finish before the idle window opens.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    progress("idle for " + std::to_string(options.idleSeconds) + " s");
    idle = measureIdle(service.pid(), options.idleSeconds);
    figure("idle.cpu_percent", idle.cpuPercent);
    figure("idle.on_cpu_percent", idle.onCpuPercent);
    figure("idle.rss_kib", static_cast<double>(idle.rssKiB));
    figure("idle.bare_wait_loop_on_cpu_percent", idle.bareWaitLoopPercent);
    figure("idle.poco_wait_loop_on_cpu_percent", idle.pocoWaitLoopPercent);
    figure("loop.period_ms", idle.loopPeriodMs);
    std::printf("loop.thread %s\n", idle.wakingThread.c_str());
    // A 25 ms period gives 40 readings a second. Without a measured period, 40 is used.
    limit = idle.loopPeriodMs > 0 ? 1000.0 / idle.loopPeriodMs : 40.0;
    figure("loop.limit_per_s", limit);

    progress("as fast as the acknowledgements allow");
    const SensorFleet::Run saturated =
        load.run(windowed(4, 100000, std::chrono::seconds(options.saturationSeconds)));
    reportRun("saturated", saturated);
    reportDelivery("saturated", deliveryOf(gateway, saturated));
    figure("saturated.ack_spacing_ms", medianAckSpacingMs(acknowledgementTimes(saturated)));

    // With a limit of 40 the rate is 38 a second, and 20 load seconds give 760 readings. The send
    // time is 5 s longer than that count needs.
    const double rate = 0.95 * limit;
    progress("paced at " + std::to_string(rate) + " readings/s");
    figure("steady.rate_per_s", rate);
    const SensorFleet::Pace steady = paced(rate, static_cast<size_t>(rate * options.loadSeconds),
                                           std::chrono::seconds(options.loadSeconds + 5));
    const MeasuredRun steadyRun = measuredRun(load, steady, service.pid());
    reportRun("steady", steadyRun.run);
    reportDelivery("steady", deliveryOf(gateway, steadyRun.run));
    reportCost("steady", steadyRun, idle.onCpuPercent);

    progress("1000 new sensor addresses");
    // Growth is measured from the peak over the steps, so it is never negative.
    long rssBefore = sampleProcess(service.pid()).rssKiB;
    figure("sweep.rss_kib.0", static_cast<double>(rssBefore));
    long rssMost = rssBefore;
    size_t sweepLost = 0, sweepDuplicated = 0, sweepUnacknowledged = 0;
    // 250 per step, so the figures are named sweep.rss_kib.250 up to sweep.rss_kib.1000.
    const size_t perStep = kSweepCount / kSweepSteps;
    for (size_t step = 0; step < kSweepSteps; ++step)
    {
        SensorFleet sweep(sensorNodes(kSweepFirst + step * perStep, perStep, target,
                                      PellworthTest::kServicePort, PellworthTest::kCodeValid));
        // 250 readings at 38 a second take about 6.6 s, well inside the 60 s send time.
        const SensorFleet::Run swept = sweep.run(paced(rate, perStep, std::chrono::seconds(60)));
        const Delivery delivery = deliveryOf(gateway, swept);
        sweepLost += delivery.lost;
        sweepDuplicated += delivery.duplicated;
        sweepUnacknowledged += swept.exchanges.size() - swept.figures.acknowledged;
        const long rss = sampleProcess(service.pid()).rssKiB;
        rssMost = std::max(rssMost, rss);
        figure("sweep.rss_kib." + std::to_string((step + 1) * perStep), static_cast<double>(rss));
    }
    figure("sweep.rss_growth_kib", static_cast<double>(rssMost - rssBefore));
    figure("sweep.lost", static_cast<double>(sweepLost));
    figure("sweep.duplicated", static_cast<double>(sweepDuplicated));
    figure("sweep.unacknowledged", static_cast<double>(sweepUnacknowledged));

    // Counts the output lines that hold this text.
    figure("service.socket_errors",
           static_cast<double>(service.countInOutput("UNIX Socket error")));
    figure("service.exit_status", stop(service, std::chrono::seconds(5)));
    return 0;
}

// Paces the plain server at the same 0.95 × limit as the service, on ::1 at kPlainServerPort,
// expecting a Changed reply. It reports its idle, acknowledgement and cost figures, but no gateway
// delivery.
int benchPlainServer(const Options& options, double limit)
{
    ChildProcess::Options serverOptions;
    serverOptions.arguments = {options.plainServer,
                               "-A",
                               "::1",
                               "-p",
                               std::to_string(kPlainServerPort),
                               "-v",
                               "0",
                               "-d",
                               "4"};
    // Errors are merged into the output, so printTail shows both in order.
    serverOptions.errorsToOutput = true;
    ChildProcess server(serverOptions);
    if (!createPlainResource("::1"))
    {
        progress("the plain CoAP server did not create ca/te");
        printTail(server);
        return 1;
    }
    progress("plain CoAP server, paced the same");
    // The idle window is at most 5 s.
    const IdleFigures plainIdle = measureIdle(server.pid(), std::min(5, options.idleSeconds));
    figure("plain.idle_cpu_percent", plainIdle.cpuPercent);
    figure("plain.idle_on_cpu_percent", plainIdle.onCpuPercent);
    SensorFleet load(
        sensorNodes(0, kSteadySensors, "::1", kPlainServerPort, PellworthTest::kCodeChanged));
    const double rate = 0.95 * limit;
    const MeasuredRun plainRun =
        measuredRun(load,
                    paced(rate, static_cast<size_t>(rate * options.loadSeconds),
                          std::chrono::seconds(options.loadSeconds + 5)),
                    server.pid());
    reportRun("plain", plainRun.run);
    reportCost("plain", plainRun, plainIdle.onCpuPercent);
    stop(server, std::chrono::seconds(5));
    return 0;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    // Arguments come as name and value pairs. An unknown name fails. A value that is not a number
    // reads as 0 and is then raised to 1.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--program")
            options.program = value;
        else if (name == "--plain-server")
            options.plainServer = value;
        else if (name == "--idle-seconds")
            options.idleSeconds = std::max(1, std::atoi(value.c_str()));
        else if (name == "--load-seconds")
            options.loadSeconds = std::max(1, std::atoi(value.c_str()));
        else if (name == "--saturation-seconds")
            options.saturationSeconds = std::max(1, std::atoi(value.c_str()));
        else
            return false;
    }
    // An even argc means a name without a value, which fails.
    return !options.program.empty() && argc % 2 == 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
    {
        std::cerr << "usage: " << argv[0]
                  << " --program PATH [--plain-server PATH] [--idle-seconds N]"
                     " [--load-seconds N] [--saturation-seconds N]"
                  << std::endl;
        // 2 for a usage error, 1 for any failed step.
        return 2;
    }
    try
    {
        // All 64 steady and 1000 sweep addresses are added before anything starts.
        if (!PellworthTest::addLoopbackAddresses(sensorAddresses(0, kSteadySensors)) ||
            !PellworthTest::addLoopbackAddresses(sensorAddresses(kSweepFirst, kSweepCount)))
        {
            progress("could not add the sensor addresses to lo (run under tests/isolated)");
            return 1;
        }
        // A service stuck in mid-text must not stall the bench for good.
        GatewayListener gateway(GatewayListener::Behaviour::ReadToEnd,
                                PellworthTest::kGatewaySocketPath, std::chrono::seconds(5));
        // The listener is created before either bench and outlives both.
        IdleFigures idle;
        double limit = 0;
        if (benchService(options, gateway, idle, limit) != 0)
            return 1;
        // The plain server runs only after the service bench has succeeded, and it uses that
        // bench's limit.
        return benchPlainServer(options, limit);
    }
    catch (const std::exception& e)
    {
        progress(e.what());
        return 1;
    }
}
