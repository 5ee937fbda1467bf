// Runs the service and, for comparison, a plain CoAP server under a bounded
// load of "ca/te" readings on loopback, and prints what it measured as
// "name value" lines. Needs private namespaces: run it under tests/isolated.

#include "CoapReading.h"
#include "LoadRun.h"
#include "ProcessProbe.h"
#include "ReadingId.h"
#include "SensorNetwork.h"

#include "support/ChildProcess.h"
#include "support/GatewayListener.h"
#include "support/LogLines.h"
#include "support/ProgramDirectory.h"

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace
{

const char* const kGatewaySocket = "/dev/shm/NORVANETevalisUnixSocket";
const uint16_t kServicePort = 5683;
const uint16_t kPlainServerPort = 5690;
const uint8_t kCodeValid = 0x43;   // 2.03, the service's answer
const uint8_t kCodeChanged = 0x44; // 2.04, the plain server's answer to a POST

// Steady load comes from these sensors; the address sweep uses 1000 others.
const size_t kSteadySensors = 64;
const size_t kSweepFirst = 1000;
const size_t kSweepCount = 1000;
const size_t kSweepSteps = 4;
const size_t kSockets = 16;

struct Options
{
    std::string program;
    std::string plainServer = "/usr/bin/coap-server-notls";
    int idleSeconds = 20;
    int loadSeconds = 20;
    int saturationSeconds = 15;
};

void progress(const std::string& text)
{
    std::cerr << "bench: " << text << std::endl;
}

void figure(const std::string& name, double value)
{
    std::printf("%s %.6g\n", name.c_str(), value);
    std::fflush(stdout);
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

struct Delivery
{
    size_t reached = 0;
    size_t duplicated = 0;
    size_t lost = 0;
    double ratePerSecond = 0;
};

// What the gateway socket saw of the readings of one run.
Delivery deliveryOf(GatewayListener& gateway, const LoadResult& run)
{
    // Each text is sent before its acknowledgement; give the listener a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::map<int64_t, size_t> seen;
    std::vector<Clock::time_point> times;
    for (const GatewayListener::Arrival& arrival : gateway.arrivals())
    {
        const int64_t first = run.firstId;
        const int64_t readingId = readingIdOf(arrival.text);
        if (readingId < first || readingId >= first + static_cast<int64_t>(run.sent))
            continue;
        if (seen[readingId]++ == 0)
            times.push_back(arrival.at);
    }
    Delivery delivery;
    delivery.reached = seen.size();
    for (const auto& entry : seen)
        delivery.duplicated += entry.second - 1;
    delivery.lost = run.sent - delivery.reached;
    delivery.ratePerSecond = ratePerSecond(times);
    return delivery;
}

void reportRun(const std::string& prefix, const LoadResult& run)
{
    figure(prefix + ".sent", static_cast<double>(run.sent));
    figure(prefix + ".acknowledged", static_cast<double>(run.acknowledged));
    figure(prefix + ".unacknowledged", static_cast<double>(run.sent - run.acknowledged));
    figure(prefix + ".retransmissions", static_cast<double>(run.retransmissions));
    figure(prefix + ".other_codes", static_cast<double>(run.otherCodes));
    figure(prefix + ".ack_per_s", ratePerSecond(run.ackTimes));
    figure(prefix + ".latency_p50_ms", percentile(run.latencyMs, 0.50));
    figure(prefix + ".latency_p99_ms", percentile(run.latencyMs, 0.99));
    figure(prefix + ".latency_max_ms", percentile(run.latencyMs, 1.0));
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
    std::sort(times.begin(), times.end());
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    return median(gaps);
}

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
    LoadResult run;
    Window before;
    Window after;
};

MeasuredRun measuredRun(LoadRun& load, const LoadPlan& plan, pid_t pid)
{
    MeasuredRun measured;
    measured.before = sampleNow(pid);
    measured.run = load.run(plan);
    measured.after = sampleNow(pid);
    return measured;
}

// Per reading from the precise run time; the percentage from /proc/PID/stat.
void reportCost(const std::string& prefix, const MeasuredRun& measured, double idleOnCpuPercent)
{
    const double cpu = measured.after.process.onCpuSeconds - measured.before.process.onCpuSeconds;
    const double seconds = secondsBetween(measured.before.at, measured.after.at);
    const double readings = static_cast<double>(std::max<size_t>(1, measured.run.acknowledged));
    figure(prefix + ".cpu_percent", cpuPercent(measured.before, measured.after));
    figure(prefix + ".on_cpu_percent", onCpuPercent(measured.before, measured.after));
    figure(prefix + ".rss_kib", static_cast<double>(measured.after.process.rssKiB));
    figure(prefix + ".cpu_us_per_reading", 1e6 * cpu / readings);
    figure(prefix + ".cpu_us_per_reading_above_idle",
           1e6 * (cpu - idleOnCpuPercent / 100.0 * seconds) / readings);
}

// A control for the idle figures: runs turn() in its own thread until it
// returns false, and keeps that thread's run time.
class ControlLoop
{
public:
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
        mThread.join();
        return 100.0 * mOnCpuSeconds / seconds;
    }

private:
    static double threadOnCpuSeconds()
    {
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
    double loopPeriodMs = 0;
    std::string wakingThread;
    double bareWaitLoopPercent = 0; // 25 ms waits on a condition variable
    double pocoWaitLoopPercent = 0; // 25 ms waits in Poco's notification queue
};

IdleFigures measureIdle(pid_t pid, int seconds)
{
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
            return !changed.wait_for(lock, std::chrono::milliseconds(25), [&] { return stop; });
        });
    Poco::NotificationQueue queue;
    ControlLoop pocoWaits(
        [&]
        {
            const Poco::AutoPtr<Poco::Notification> notification(queue.waitDequeueNotification(25));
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
bool createPlainResource(SensorSockets& sockets, const sockaddr_in6& target)
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const uint16_t messageId = static_cast<uint16_t>(0x7000 + attempt);
        sockets.send(0, sensorAddress(0), target, buildCreateRequest(messageId, 0xC0DA0000u));
        pollfd fd{sockets.fd(0), POLLIN, 0};
        if (::poll(&fd, 1, 200) == 1)
        {
            uint8_t buffer[256];
            const ssize_t got = ::recv(sockets.fd(0), buffer, sizeof(buffer), 0);
            Acknowledgement ack;
            if (got > 0 && parseAcknowledgement(buffer, static_cast<size_t>(got), ack) &&
                ack.messageId == messageId)
                return (ack.code >> 5) == 2;
        }
    }
    return false;
}

// The last lines of what the program wrote, for a run that went wrong.
void printTail(ChildProcess& child)
{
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string radioAddress()
{
    const char* address = std::getenv("PELLWORTH_RADIO_ADDRESS");
    return address && *address ? address : "::1";
}

int benchService(const Options& options, SensorSockets& sockets, GatewayListener& gateway,
                 IdleFigures& idle, double& limit)
{
    const sockaddr_in6 target = loopbackTarget(radioAddress(), kServicePort);
    // A copy of the program beside its configuration.
    const ProgramDirectory program(options.program, ProgramDirectory::Placement::Copy);
    const std::unique_ptr<ChildProcess> started = program.start();
    ChildProcess& service = *started;
    progress("service started, pid " + std::to_string(service.pid()));
    if (service.waitForOutput(" Initialisation complete.", std::chrono::seconds(60)) ==
        std::string::npos)
    {
        progress("the service did not complete its initialisation");
        printTail(service);
        return 1;
    }
    LoadRun load(sockets, kCodeValid);

    LoadPlan warmUp;
    warmUp.target = target;
    warmUp.window = 1;
    warmUp.count = 5;
    warmUp.sendTime = std::chrono::seconds(30);
    if (load.run(warmUp).acknowledged == 0)
    {
        progress("the service acknowledged no reading");
        printTail(service);
        return 1;
    }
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
    limit = idle.loopPeriodMs > 0 ? 1000.0 / idle.loopPeriodMs : 40.0;
    figure("loop.limit_per_s", limit);

    progress("as fast as the acknowledgements allow");
    LoadPlan saturation;
    saturation.target = target;
    saturation.window = 4;
    saturation.count = 100000;
    saturation.sendTime = std::chrono::seconds(options.saturationSeconds);
    saturation.sensorCount = kSteadySensors;
    const LoadResult saturated = load.run(saturation);
    reportRun("saturated", saturated);
    reportDelivery("saturated", deliveryOf(gateway, saturated));
    figure("saturated.ack_spacing_ms", medianAckSpacingMs(saturated.ackTimes));

    const double paced = 0.95 * limit;
    progress("paced at " + std::to_string(paced) + " readings/s");
    figure("steady.rate_per_s", paced);
    LoadPlan steady = saturation;
    steady.rate = paced;
    steady.count = static_cast<size_t>(paced * options.loadSeconds);
    steady.sendTime = std::chrono::seconds(options.loadSeconds + 5);
    const MeasuredRun steadyRun = measuredRun(load, steady, service.pid());
    reportRun("steady", steadyRun.run);
    reportDelivery("steady", deliveryOf(gateway, steadyRun.run));
    reportCost("steady", steadyRun, idle.onCpuPercent);

    progress("1000 new sensor addresses");
    long rssBefore = sampleProcess(service.pid()).rssKiB;
    figure("sweep.rss_kib.0", static_cast<double>(rssBefore));
    long rssMost = rssBefore;
    size_t sweepLost = 0, sweepDuplicated = 0, sweepUnacknowledged = 0;
    const size_t perStep = kSweepCount / kSweepSteps;
    for (size_t step = 0; step < kSweepSteps; ++step)
    {
        LoadPlan sweep = steady;
        sweep.firstSensor = kSweepFirst + step * perStep;
        sweep.sensorCount = perStep;
        sweep.count = perStep;
        sweep.sendTime = std::chrono::seconds(60);
        const LoadResult swept = load.run(sweep);
        const Delivery delivery = deliveryOf(gateway, swept);
        sweepLost += delivery.lost;
        sweepDuplicated += delivery.duplicated;
        sweepUnacknowledged += swept.sent - swept.acknowledged;
        const long rss = sampleProcess(service.pid()).rssKiB;
        rssMost = std::max(rssMost, rss);
        figure("sweep.rss_kib." + std::to_string((step + 1) * perStep), static_cast<double>(rss));
    }
    figure("sweep.rss_growth_kib", static_cast<double>(rssMost - rssBefore));
    figure("sweep.lost", static_cast<double>(sweepLost));
    figure("sweep.duplicated", static_cast<double>(sweepDuplicated));
    figure("sweep.unacknowledged", static_cast<double>(sweepUnacknowledged));

    figure("service.socket_errors",
           static_cast<double>(service.countInOutput("UNIX Socket error")));
    figure("service.exit_status", stop(service, std::chrono::seconds(5)));
    return 0;
}

int benchPlainServer(const Options& options, SensorSockets& sockets, double limit)
{
    const sockaddr_in6 target = loopbackTarget("::1", kPlainServerPort);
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
    serverOptions.errorsToOutput = true;
    ChildProcess server(serverOptions);
    if (!createPlainResource(sockets, target))
    {
        progress("the plain CoAP server did not create ca/te");
        printTail(server);
        return 1;
    }
    progress("plain CoAP server, paced the same");
    const IdleFigures plainIdle = measureIdle(server.pid(), std::min(5, options.idleSeconds));
    figure("plain.idle_cpu_percent", plainIdle.cpuPercent);
    figure("plain.idle_on_cpu_percent", plainIdle.onCpuPercent);
    LoadRun load(sockets, kCodeChanged);
    LoadPlan steady;
    steady.target = target;
    steady.rate = 0.95 * limit;
    steady.count = static_cast<size_t>(steady.rate * options.loadSeconds);
    steady.sendTime = std::chrono::seconds(options.loadSeconds + 5);
    steady.sensorCount = kSteadySensors;
    const MeasuredRun plainRun = measuredRun(load, steady, server.pid());
    reportRun("plain", plainRun.run);
    reportCost("plain", plainRun, plainIdle.onCpuPercent);
    stop(server, std::chrono::seconds(5));
    return 0;
}

bool parseOptions(int argc, char** argv, Options& options)
{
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
        return 2;
    }
    try
    {
        if (!addSensorAddresses(0, kSteadySensors) || !addSensorAddresses(kSweepFirst, kSweepCount))
        {
            progress("could not add the sensor addresses to lo (run under tests/isolated)");
            return 1;
        }
        SensorSockets sockets(kSockets);
        // A service stuck in mid-text must not stall the bench for good.
        GatewayListener gateway(GatewayListener::Behaviour::ReadToEnd, kGatewaySocket,
                                std::chrono::seconds(5));
        IdleFigures idle;
        double limit = 0;
        if (benchService(options, sockets, gateway, idle, limit) != 0)
            return 1;
        return benchPlainServer(options, sockets, limit);
    }
    catch (const std::exception& e)
    {
        progress(e.what());
        return 1;
    }
}
