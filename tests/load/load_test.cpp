// Load and fault suite against the real program, run in private namespaces
// (tests/isolated): many sensor nodes on addresses of their own on lo, the
// test's own gateway on the Unix-domain socket. Every loop is bounded in count
// and time; the figures are printed, and only generous bounds are asserted.

#include "MeshLocalDiscovery.h"
#include "TrafficBursts.h"

#include "support/GatewayListener.h"
#include "support/GatewayTally.h"
#include "support/ProcessStatus.h"
#include "support/ProgramDirectory.h"
#include "support/SensorFleet.h"
#include "support/SensorSocket.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>
#include <memory>
#include <random>
#include <thread>

namespace PellworthLoad
{
namespace
{

using namespace std::chrono_literals;
using namespace PellworthTest;

// startService waits for this text, and it is matched anywhere in the output.
const char* const kReadyLine = " Initialisation complete.";
// Counting this text gives the number of starts of the program within one process.
const char* const kBanner = "Pellworth, version: 191003A";
// Counted to compare the service's error lines with readings acknowledged while no gateway listens
// or the gateway closes at once.
const char* const kSocketErrorLine = "UNIX Socket error: ";
// A generous bound on growth of the resident set over one case, in kB.
constexpr long kResidentGrowthBoundKb = 32 * 1024;

// std::endl flushes, so each line shows up even if a later step of the case fails.
void printFigures(const std::string& name, const std::string& figures)
{
    std::cout << "[ figures  ] " << name << ": " << figures << std::endl;
}

std::string residentFigures(long startKb, long endKb, long peakKb)
{
    return "VmRSS start " + std::to_string(startKb) + " kB, end " + std::to_string(endKb) +
           " kB, peak " + std::to_string(peakKb) + " kB";
}

// The end of a long output, for a failure message.
std::string tail(const std::string& text, size_t length = 3000)
{
    // Keeps the last length characters.
    return text.size() <= length ? text : text.substr(text.size() - length);
}

// Waits until the gateway has had no new text for a while: every reading the
// service forwarded before it acknowledged it has then been read to its end.
std::vector<std::string> settledTexts(GatewayListener& gateway)
{
    // Settled means no new connection over five 100 ms sleeps in a row (0.5 s). After 300 rounds
    // (30 s) it returns whatever texts there are.
    size_t seen = gateway.connections();
    for (int quiet = 0, rounds = 0; quiet < 5 && rounds < 300; ++rounds)
    {
        std::this_thread::sleep_for(100ms);
        const size_t now = gateway.connections();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    return gateway.texts();
}

// Gateway sequence numbers step by one while the gateway listens throughout.
size_t sequenceSteps(const std::vector<ForwardedReading>& forwarded)
{
    // Counts breaks, so 0 means unbroken: 7, 8, 10 counts 1, and a restart at a lower number also
    // counts.
    size_t breaks = 0;
    for (size_t i = 1; i < forwarded.size(); ++i)
        if (forwarded[i].sequenceNumber != forwarded[i - 1].sequenceNumber + 1)
            ++breaks;
    return breaks;
}

// The program copy and addresses are shared by all cases; each case starts its own service and
// fleets.
class LoadSuite : public ::testing::Test
{
protected:
    // Sixteen addresses serve the fleets and discovery, and two more serve the burst and the
    // garbage, apart from those.
    static void SetUpTestSuite()
    {
        sProgram = new ProgramDirectory(PELLWORTH_PROGRAM, ProgramDirectory::Placement::Copy);
        sAddresses = sensorAddresses(0x10, 16);
        sOddAddresses = sensorAddresses(0x90, 2);
        ASSERT_TRUE(addLoopbackAddresses(sAddresses));
        ASSERT_TRUE(addLoopbackAddresses(sOddAddresses));
    }

    static void TearDownTestSuite()
    {
        // Deleted after the last case.
        delete sProgram;
        sProgram = nullptr;
    }

    // The program as node nodeId, up and answering discovery.
    std::unique_ptr<ChildProcess> startService(int nodeId,
                                               const std::vector<std::string>& environment = {})
    {
        auto service = sProgram->start({std::to_string(nodeId)}, environment);
        EXPECT_NE(service->waitForOutput(kReadyLine, 30s), std::string::npos)
            << service->output() << service->errors();
        mEid = discoverMeshLocalEid(sAddresses[0], 20s);
        EXPECT_TRUE(mEid.has_value()) << "no discovery reply\n" << service->errors();
        return service;
    }

    // The slice [first, first + count) of sAddresses; cases take different slices within the 16.
    std::vector<std::string> addresses(size_t first, size_t count)
    {
        return std::vector<std::string>(sAddresses.begin() + static_cast<long>(first),
                                        sAddresses.begin() + static_cast<long>(first + count));
    }

    // Outlives every case and is deleted in TearDownTestSuite.
    static ProgramDirectory* sProgram;
    static std::vector<std::string> sAddresses;
    static std::vector<std::string> sOddAddresses;
    // Set by each startService call and compared with later discoveries.
    std::optional<Bytes> mEid;
};

ProgramDirectory* LoadSuite::sProgram = nullptr;
std::vector<std::string> LoadSuite::sAddresses;
std::vector<std::string> LoadSuite::sOddAddresses;

// 8 addresses with 4 ports make 32 sensors. The second run continues the same fleet, so reading
// numbers and message ids carry on and the tally covers both phases, up to 400 + 640 starts.
TEST_F(LoadSuite, SteadyStreamAtAndAbovePaceIsForwardedOnceInOrderWithFlatMemory)
{
    GatewayListener gateway;
    auto service = startService(11);
    const long startKb = residentKilobytes(service->pid());

    SensorFleet::Options options;
    options.addresses = addresses(0, 8);
    options.portsPerAddress = 4;
    SensorFleet fleet(options);
    fleet.run(40, 10s); // the pace of the loop: one event per 25 ms turn
    const long afterPaceKb = residentKilobytes(service->pid());
    fleet.run(80, 8s); // twice that

    // The gateway must have settled first, or readings still in transit would count as lost.
    const auto forwarded = parseGatewayTexts(settledTexts(gateway));
    const Tally tally = tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
    const long endKb = residentKilobytes(service->pid());
    const auto& figures = fleet.figures();
    printFigures("steady stream",
                 "sensors " + std::to_string(fleet.sensorCount()) + ", datagrams sent " +
                     std::to_string(figures.datagramsSent) + ", retransmissions " +
                     std::to_string(figures.retransmissions) + ", given up " +
                     std::to_string(figures.givenUp) + ", " + describe(tally) + ", " +
                     residentFigures(startKb, endKb, peakResidentKilobytes(service->pid())) +
                     " (after the paced phase " + std::to_string(afterPaceKb) + " kB)");

    EXPECT_TRUE(service->running());
    EXPECT_GT(tally.acknowledged, 300u);
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.duplicates, 0u);
    EXPECT_EQ(tally.outOfOrder, 0u);
    EXPECT_EQ(figures.wrongReplies, 0u);
    EXPECT_EQ(sequenceSteps(forwarded), 0u) << "the gateway listened throughout";
    // The growth bound is 32 * 1024 kB, that is 32 MiB over the case.
    EXPECT_LT(endKb, startKb + kResidentGrowthBoundKb);
}

TEST_F(LoadSuite, BurstFarAbovePaceLeavesTheServiceRunningAndAnswering)
{
    GatewayListener gateway;
    auto service = startService(21);
    const long startKb = residentKilobytes(service->pid());

    // 100 sockets on ports 30000 to 30099 with keys 5000 to 5099; 10000 datagrams give each socket
    // readings 1 to 100.
    ReadingBurst burst(sOddAddresses[0], 30000, 100, 5000);
    const auto burstStart = std::chrono::steady_clock::now();
    burst.send(10000);
    const auto sendTime = std::chrono::steady_clock::now() - burstStart;
    // Once the burst is worked off, discovery is answered again.
    const auto answer = discoverMeshLocalEid(sAddresses[1], 180s);
    const auto answerTime = std::chrono::steady_clock::now() - burstStart;
    // Called again after settling: each call drains only what has arrived since, so no
    // acknowledgement is counted twice.
    burst.collectAcknowledgements();
    const long afterBurstKb = residentKilobytes(service->pid());

    // Two addresses with 2 ports make 4 sensors at 20 per second for 3 s, to show the service
    // still handles ordinary readings.
    SensorFleet::Options options;
    options.addresses = addresses(1, 2);
    options.portsPerAddress = 2;
    SensorFleet fleet(options);
    fleet.run(20, 3s);

    const auto forwarded = parseGatewayTexts(settledTexts(gateway));
    burst.collectAcknowledgements();
    const Tally burstTally = tallyReadings(burst.acknowledgedReadings(), 5000, forwarded);
    const Tally afterTally =
        tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
    printFigures(
        "burst",
        "datagrams sent " + std::to_string(burst.sent()) + " in " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(sendTime).count()) +
            " ms, discovery answered again after " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(answerTime).count()) +
            " ms, " + describe(burstTally) + "; afterwards " + describe(afterTally) + ", " +
            residentFigures(startKb, residentKilobytes(service->pid()),
                            peakResidentKilobytes(service->pid())) +
            " (right after the burst " + std::to_string(afterBurstKb) + " kB)");

    EXPECT_TRUE(service->running());
    EXPECT_TRUE(answer.has_value());
    // The identifier after the burst must equal the one discovered at start.
    EXPECT_EQ(answer, mEid);
    EXPECT_EQ(burstTally.lost, 0u);
    EXPECT_EQ(burstTally.duplicates, 0u);
    EXPECT_EQ(afterTally.lost, 0u);
    EXPECT_EQ(fleet.figures().givenUp, 0u);
    EXPECT_GT(afterTally.acknowledged, 0u);
    EXPECT_LT(residentKilobytes(service->pid()), startKb + kResidentGrowthBoundKb);
}

TEST_F(LoadSuite, RetransmissionsAfterLostAcknowledgementsAreForwardedOnce)
{
    GatewayListener gateway;
    auto service = startService(31);

    // Four addresses with 2 ports make 8 sensors, and every acknowledged reading is sent twice
    // more.
    SensorFleet::Options options;
    options.addresses = addresses(2, 4);
    options.portsPerAddress = 2;
    options.repeatsAfterAck = 2;
    SensorFleet fleet(options);
    fleet.run(12, 5s);

    const auto forwarded = parseGatewayTexts(settledTexts(gateway));
    const Tally tally = tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
    const auto& figures = fleet.figures();
    printFigures("lost acknowledgements",
                 "datagrams sent " + std::to_string(figures.datagramsSent) + ", repeats answered " +
                     std::to_string(figures.repeatsAnswered) + ", repeats unanswered " +
                     std::to_string(figures.repeatsUnanswered) + ", " + describe(tally));

    EXPECT_GT(tally.acknowledged, 20u);
    // Exactly two answered repeats per acknowledged reading; receiveReplies sends no more repeats
    // than that.
    EXPECT_EQ(figures.repeatsAnswered, 2 * tally.acknowledged);
    EXPECT_EQ(figures.repeatsUnanswered, 0u);
    EXPECT_EQ(figures.wrongReplies, 0u);
    EXPECT_EQ(tally.duplicates, 0u);
    EXPECT_EQ(tally.lost, 0u);
    // A repeat answered from the stack's copy writes no second reading line.
    EXPECT_EQ(service->countInOutput(" Server received temperature"), tally.forwarded);
}

TEST_F(LoadSuite, GatewayAbsentThenStartedThenClosingAtOnce)
{
    auto service = startService(41);
    // The same options serve all four phases; only firstKey changes (1, 1001, 2001, 3001), which
    // keeps each phase's readings apart in the gateway texts and gives each fleet a different
    // message id seed.
    SensorFleet::Options options;
    options.addresses = addresses(6, 2);
    options.portsPerAddress = 2;

    // No gateway: acknowledged all the same, each reading using its number.
    size_t absentAcknowledged = 0;
    {
        SensorFleet fleet(options);
        fleet.run(20, 3s);
        absentAcknowledged = fleet.figures().acknowledged;
        EXPECT_EQ(fleet.figures().givenUp, 0u);
    }
    const size_t absentErrors = service->countInOutput(kSocketErrorLine);

    size_t closingAcknowledged = 0;
    size_t closingErrors = 0;
    {
        GatewayListener gateway;
        options.firstKey = 1001;
        SensorFleet fleet(options);
        fleet.run(20, 3s);
        const auto forwarded = parseGatewayTexts(settledTexts(gateway));
        const Tally tally =
            tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
        printFigures(
            "gateway absent, then started",
            "acknowledged while absent " + std::to_string(absentAcknowledged) + " with " +
                std::to_string(absentErrors) + " error lines; then " + describe(tally) +
                ", first sequence number " +
                (forwarded.empty() ? "none" : std::to_string(forwarded.front().sequenceNumber)));
        // One error line for each reading acknowledged while no gateway listened.
        EXPECT_EQ(absentErrors, absentAcknowledged);
        EXPECT_EQ(tally.lost, 0u) << tail(service->output());
        EXPECT_EQ(tally.duplicates, 0u);
        ASSERT_FALSE(forwarded.empty());
        // Sequence numbers kept rising while the gateway was absent, so the first one it sees is
        // above the count acknowledged then.
        EXPECT_GT(forwarded.front().sequenceNumber, absentAcknowledged) << "the gap shows";
        EXPECT_EQ(sequenceSteps(forwarded), 0u);
    }
    {
        GatewayListener gateway(GatewayListener::Behaviour::CloseAtOnce);
        options.firstKey = 2001;
        SensorFleet fleet(options);
        const size_t errorsBefore = service->countInOutput(kSocketErrorLine);
        fleet.run(20, 3s);
        closingAcknowledged = fleet.figures().acknowledged;
        // Only the error lines written during this phase are counted.
        closingErrors = service->countInOutput(kSocketErrorLine) - errorsBefore;
        EXPECT_EQ(fleet.figures().givenUp, 0u);
    }
    {
        // An ordinary gateway again, to show that forwarding works after the closing phase.
        GatewayListener gateway;
        options.firstKey = 3001;
        SensorFleet fleet(options);
        fleet.run(20, 2s);
        const auto forwarded = parseGatewayTexts(settledTexts(gateway));
        const Tally tally =
            tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
        printFigures("gateway closing each connection at once",
                     "acknowledged " + std::to_string(closingAcknowledged) + " with " +
                         std::to_string(closingErrors) + " error lines; afterwards " +
                         describe(tally));
        EXPECT_GT(tally.acknowledged, 0u);
        EXPECT_EQ(tally.lost, 0u);
    }
    // Poco blocks SIGPIPE in the main thread as it loads, every thread
    // inherits that, and the radio platform starts its own threads with every
    // signal blocked: so here a closing gateway cannot raise SIGPIPE at all,
    // guard or no guard. What this shows is that the service survives it;
    // the socket client's own test, with the signal unblocked, shows the guard.
    const SigpipeMasks masks = sigpipeMasks(service->pid());
    // Printed for information only; nothing about the masks is asserted.
    printFigures("SIGPIPE in the program's threads", "blocked in " + std::to_string(masks.blocked) +
                                                         " of " + std::to_string(masks.threads));
    EXPECT_TRUE(service->running()) << "a closing gateway ended the service";
    EXPECT_GT(closingAcknowledged, 0u);
}

TEST_F(LoadSuite, GarbageMixedIntoValidTrafficChangesNothing)
{
    GatewayListener gateway;
    auto service = startService(51);
    SensorFleet::Options options;
    options.addresses = addresses(8, 4);
    options.portsPerAddress = 2;
    SensorFleet fleet(options);
    // Garbage comes from the second odd address on ports 40000 to 40003. It starts before the
    // fleet and stops after it, so it covers the whole run.
    GarbageSender garbage(sOddAddresses[1], 40000, 20);
    fleet.run(16, 8s);
    const size_t garbageSent = garbage.stop();

    size_t unparsed = 0;
    const auto forwarded = parseGatewayTexts(settledTexts(gateway), &unparsed);
    const Tally tally = tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
    printFigures("garbage mixed in",
                 "garbage datagrams " + std::to_string(garbageSent) + ", reading datagrams " +
                     std::to_string(fleet.figures().datagramsSent) + ", " + describe(tally));

    EXPECT_TRUE(service->running());
    EXPECT_GT(tally.acknowledged, 50u);
    EXPECT_EQ(fleet.figures().givenUp, 0u);
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_EQ(tally.duplicates, 0u);
    EXPECT_EQ(tally.outOfOrder, 0u);
    EXPECT_EQ(tally.foreign, 0u);
    // No gateway text may fail to parse, and no forwarded reading may come from outside the
    // fleet's keys.
    EXPECT_EQ(unparsed, 0u);
    EXPECT_EQ(sequenceSteps(forwarded), 0u);
}

TEST_F(LoadSuite, KilledAtRandomMomentsTheServiceResumesItsNetwork)
{
    // The radio platform's line for a settings file it cannot read.
    const std::string kUnreadableSettings = "is not ours";
    std::optional<Bytes> formedEid;
    {
        // The first start forms the network and records its identifier; a SIGTERM must give exit
        // status 0.
        auto service = startService(61);
        formedEid = mEid;
        service->signal(SIGTERM);
        const int status = service->waitForExit(40s);
        ASSERT_EQ(status, 0) << "status " << status << "\n" << service->output();
    }
    ASSERT_TRUE(formedEid.has_value());

    // Readings keep coming throughout, as from a live network.
    SensorFleet::Options options;
    options.addresses = addresses(12, 2);
    options.portsPerAddress = 4;
    // Shorter waits for traffic across restarts: the drain limit becomes 500 ms * ((2 << 2) + 1) =
    // 4.5 s.
    options.ackTimeout = 500ms;
    options.maxRetransmissions = 2;
    SensorFleet fleet(options);
    // The fleet runs on its own thread, and its figures are read only after the join.
    std::thread traffic([&] { fleet.run(20, 12s); });

    std::mt19937 random(61);
    const int kRounds = 10;
    int resumed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        // Even rounds kill within 0 to 299 ms of the start; odd rounds first wait for readiness
        // and discovery.
        auto service = sProgram->start({"61"});
        if (round % 2 == 0)
        {
            // Anywhere in the start, the loading and storing of settings included.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
        }
        else
        {
            ASSERT_NE(service->waitForOutput(kReadyLine, 30s), std::string::npos)
                << service->errors();
            const auto eid = discoverMeshLocalEid(sAddresses[0], 20s);
            EXPECT_EQ(eid, formedEid) << "round " << round << "\n" << service->errors();
            // Counts only the odd, checked rounds, so it is at most 5.
            resumed += eid == formedEid;
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
        }
        service->signal(SIGKILL);
        const int status = service->waitForExit(10s);
        // Non-negative means the process was reaped within 10 s.
        EXPECT_GE(status, 0); // ended, by the signal or on its own
        EXPECT_EQ(service->errors().find(kUnreadableSettings), std::string::npos)
            << "round " << round << "\n"
            << service->errors();
    }
    traffic.join();
    {
        // The settings survived every kill.
        auto service = startService(61);
        EXPECT_EQ(mEid, formedEid) << service->errors();
        EXPECT_EQ(service->errors().find(kUnreadableSettings), std::string::npos)
            << service->errors();
    }
    printFigures("kill -9 at random moments",
                 std::to_string(kRounds) + " kills, the network resumed in " +
                     std::to_string(resumed) + " checked starts and at the end; readings " +
                     "acknowledged across the restarts " +
                     std::to_string(fleet.figures().acknowledged) + ", datagrams sent " +
                     std::to_string(fleet.figures().datagramsSent));
}

TEST_F(LoadSuite, RadioFaultUnderLoadReExecutesAndResumes)
{
    GatewayListener gateway;
    // The environment addition is the only difference from a normal start; the checks below expect
    // a second start inside the same process.
    auto service = startService(71, {"PELLWORTH_RADIO_FAULT_AFTER=150"});
    const std::optional<Bytes> eidBefore = mEid;

    SensorFleet::Options options;
    options.addresses = addresses(14, 2);
    options.portsPerAddress = 4;
    SensorFleet fleet(options);
    // Two addresses with 4 ports make 8 sensors at 30 per second for 12 s.
    fleet.run(30, 12s);

    const size_t starts = service->countInOutput(kBanner);
    const auto eidAfter = discoverMeshLocalEid(sAddresses[0], 20s);
    const auto forwarded = parseGatewayTexts(settledTexts(gateway));
    const Tally tally = tallyReadings(fleet.acknowledgedReadings(), options.firstKey, forwarded);
    size_t restartsInNumbers = 0;
    // A restart is any forwarded number lower than the one before it.
    for (size_t i = 1; i < forwarded.size(); ++i)
        restartsInNumbers += forwarded[i].sequenceNumber < forwarded[i - 1].sequenceNumber;
    printFigures("radio fault under load",
                 "datagrams sent " + std::to_string(fleet.figures().datagramsSent) +
                     ", starts of the program " + std::to_string(starts) +
                     ", sequence restarts seen by the gateway " +
                     std::to_string(restartsInNumbers) + ", given up " +
                     std::to_string(fleet.figures().givenUp) + ", " + describe(tally));

    // A process that is still running, together with two or more banners, shows that the program
    // started again inside the same process.
    EXPECT_TRUE(service->running()) << "re-executed in place, same process";
    EXPECT_GE(starts, 2u) << service->errors();
    EXPECT_GE(restartsInNumbers, 1u);
    EXPECT_EQ(eidAfter, eidBefore) << "the stored network resumed";
    EXPECT_EQ(tally.lost, 0u);
    EXPECT_GT(tally.acknowledged, 100u);
}

} // namespace
} // namespace PellworthLoad
