/*
 * Exercises the worker end to end: forming and resuming a network, serving sensor readings and the
 * discovery resource, and handing over notifications. The first test runs two starts in one
 * process against a gateway listener, a sensor socket and a CoAP client program, and checks the
 * stack, the replies and the output lines. The other two use CountingWorker, which records each
 * notification handed to the worker and can pause the worker thread at the end of a chosen
 * hand-over; together with ot_mutex, that pause fixes the order of events between the test thread
 * and the worker.
 */
#include "WorkerHarness.h"
#include "support/GatewayListener.h"

#include <QZ/Utility/Notification.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

using namespace WorkerTest;
using Pellworth::WorkerThread;
using PellworthTest::GatewayListener;

constexpr uint8_t kAcknowledgement203 = 0x43;

// Only a to f are changed, which is enough for hex key texts: "0a1b" becomes "0A1B".
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The worker's own stage lines, each without its timestamp; the handlers'
// lines about received requests are left out.
std::vector<std::string> stageLines(const std::string& out)
{
    std::vector<std::string> stages;
    for (std::string line : splitLines(out))
    {
        // A leading carriage return is dropped, so that the timestamp is found at the start of the
        // line.
        if (!line.empty() && line[0] == '\r')
            line.erase(0, 1);
        const auto text = textAfterTimestamp(line);
        // Lines without a timestamp are dropped too; a handler line is recognised by its text
        // starting with " Server received ".
        if (text && text->find(" Server received ") != 0)
            stages.push_back(*text);
    }
    return stages;
}

// Both cases are checked, since the key could be printed in either.
void expectNoKeyIn(const OutputCapture& capture, const std::string& keyText)
{
    for (const std::string& form : {keyText, upper(keyText)})
    {
        EXPECT_EQ(capture.out().find(form), std::string::npos) << "key on standard output";
        EXPECT_EQ(capture.err().find(form), std::string::npos) << "key on standard error";
    }
}

// The 16 raw address bytes as a string, to compare with the bytes the CoAP client writes to its
// reply file.
std::string eidBytes(const otIp6Address& address)
{
    return std::string(reinterpret_cast<const char*>(address.mFields.m8), OT_IP6_ADDRESS_SIZE);
}

// One process, two starts: the first forms and stores the network and serves
// both resources; the second, with another key configured, resumes it.
TEST(Worker, FirstStartFormsAndServesTheNetworkASecondStartResumesIt)
{
    // The listener outlives both starts; only the first start is sent a reading.
    GatewayListener gateway;
    StackView formed{};
    {
        TestApplication application(kTestKeyText);
        OutputCapture capture;
        {
            WorkerRun<> run;
            run.start();
            ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));

            formed = waitForRole(OT_DEVICE_ROLE_LEADER);
            EXPECT_EQ(formed.role, OT_DEVICE_ROLE_LEADER);
            EXPECT_EQ(formed.panId, 0xC0DA);
            EXPECT_EQ(formed.channel, 22);
            // The stack holds exactly the configured key.
            EXPECT_EQ(hex(formed.key.m8, OT_MASTER_KEY_SIZE), kTestKeyText);

            SensorSocket node(kServiceAddress, 0);
            // A confirmable reading with message id 0x1234 and token a1 b2; the acknowledgement
            // must echo both, as 0x12 0x34 followed by a1 b2.
            node.send(readingRequest(kConfirmable, 0x1234, {0xa1, 0xb2}, readingPayload(215, 45))
                          .encode());
            const auto reply = node.receive(5s);
            ASSERT_TRUE(reply) << "no acknowledgement";
            EXPECT_EQ(*reply,
                      (std::vector<uint8_t>{0x62, kAcknowledgement203, 0x12, 0x34, 0xa1, 0xb2}));
            // The reading reaches the gateway as text: the 215 that was sent appears as 21.5, and
            // the 45 as 45.
            const auto texts = gateway.waitForTexts(1);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find("\"temperature\": 21.5"), std::string::npos) << texts[0];
            EXPECT_NE(texts[0].find("\"humidity\": 45"), std::string::npos) << texts[0];

            // The process id keeps this reply file apart from those of other test processes.
            const std::string replyFile = "/tmp/worker-discovery-" + std::to_string(::getpid());
            // A GET of /ca/di on loopback must answer with the raw bytes of the mesh-local EID of
            // the network just formed.
            const ProgramResult client = runProgram(
                {COAP_CLIENT, "-m", "get", "-B", "5", "-o", replyFile, "coap://[::1]/ca/di"});
            EXPECT_EQ(client.status, 0) << client.err;
            EXPECT_EQ(readFile(replyFile), eidBytes(formed.meshLocalEid));
            ::unlink(replyFile.c_str());

            run.enqueueStop();
            ASSERT_TRUE(run.join());
        }

        const auto outLines = splitLines(capture.out());
        ASSERT_FALSE(outLines.empty());
        // The first and last lines are also checked on the raw output, so that no handler line
        // comes before or after the worker's own lines.
        EXPECT_EQ(textAfterTimestamp(outLines.front()), std::string(" Thread Sensor Server ") +
                                                            ca821x_get_version() +
                                                            " initialising...");
        EXPECT_EQ(textAfterTimestamp(outLines.back()), std::string(" Worker thread terminates."));
        const auto stages = stageLines(capture.out());
        EXPECT_EQ(stages, (std::vector<std::string>{std::string(" Thread Sensor Server ") +
                                                        ca821x_get_version() + " initialising...",
                                                    " Initialisation complete.",
                                                    " Worker thread terminates."}));
        // ISO 8601 texts of one width compare in time order.
        std::string previous;
        // Lines without a timestamp are skipped; previous starts out empty, so the first stamp
        // always passes.
        for (const std::string& line : outLines)
        {
            if (!textAfterTimestamp(line))
                continue;
            const std::string stamp =
                line.substr(0, line.size() - textAfterTimestamp(line)->size());
            EXPECT_LE(previous, stamp);
            previous = stamp;
        }
        expectNoKeyIn(capture, kTestKeyText);
    }

    // The second start configures another key, but the stored network wins, so the stack still
    // holds the first key.
    TestApplication application(kOtherKeyText);
    OutputCapture capture;
    {
        WorkerRun<> run;
        run.start();
        ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));
        const StackView resumed = waitForRole(OT_DEVICE_ROLE_LEADER);
        EXPECT_EQ(resumed.role, OT_DEVICE_ROLE_LEADER);
        // The same mesh-local EID shows that the network was resumed and not formed anew.
        EXPECT_EQ(eidBytes(resumed.meshLocalEid), eidBytes(formed.meshLocalEid));
        EXPECT_EQ(resumed.panId, 0xC0DA);
        EXPECT_EQ(resumed.channel, 22);
        EXPECT_EQ(hex(resumed.key.m8, OT_MASTER_KEY_SIZE), kTestKeyText);

        const std::string replyFile = "/tmp/worker-discovery-" + std::to_string(::getpid());
        const ProgramResult client = runProgram(
            {COAP_CLIENT, "-m", "get", "-B", "5", "-o", replyFile, "coap://[::1]/ca/di"});
        EXPECT_EQ(client.status, 0) << client.err;
        EXPECT_EQ(readFile(replyFile), eidBytes(formed.meshLocalEid));
        ::unlink(replyFile.c_str());

        run.enqueueStop();
        ASSERT_TRUE(run.join());
    }
    // The refused PAN ID, key and channel leave no trace.
    EXPECT_EQ(stageLines(capture.out()),
              (std::vector<std::string>{
                  std::string(" Thread Sensor Server ") + ca821x_get_version() + " initialising...",
                  " Initialisation complete.", " Worker thread terminates."}));
    expectNoKeyIn(capture, kTestKeyText);
    // Neither the stored key nor the refused key may appear.
    expectNoKeyIn(capture, kOtherKeyText);
}

// Counts the hand-overs and looks at the notification as it arrives.
class CountingWorker : public WorkerThread
{
public:
    using WorkerThread::WorkerThread;

    // One record per hand-over: which notification it was, its reference count on arrival, whether
    // ot_mutex could be taken at that moment, and what the base class answered.
    struct HandOver
    {
        const Poco::Notification* notification;
        int references;
        bool stackLockFree;
        bool result;
    };

    bool handleNotification(Poco::AutoPtr<Poco::Notification> notification) override
    {
        // Read before the base class runs, so the count is the one at the moment of hand-over.
        const int references = notification->referenceCount();
        // A successful trylock means that no thread, the worker included, held the stack lock
        // during the hand-over; the lock is released at once, so nothing is kept waiting.
        const bool lockFree = pthread_mutex_trylock(&WorkerThread::ot_mutex) == 0;
        if (lockFree)
            pthread_mutex_unlock(&WorkerThread::ot_mutex);
        const bool result = WorkerThread::handleNotification(notification);
        // The pause is copied under mMutex and run after mMutex is released, so the test can call
        // handOvers while the worker is paused.
        std::function<void()> pause;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mHandOvers.push_back({notification.get(), references, lockFree, result});
            // A pointer comparison: only the notification named in pauseOn triggers the pause.
            if (notification.get() == mPauseOn)
                pause = mPause;
        }
        if (pause)
            pause();
        return result;
    }

    // Runs on the worker thread at the end of that notification's hand-over.
    void pauseOn(const Poco::Notification* notification, std::function<void()> pause)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPauseOn = notification;
        mPause = std::move(pause);
    }

    // A copy taken under mMutex, so the caller can read it while the worker goes on adding
    // records.
    std::vector<HandOver> handOvers()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHandOvers;
    }

private:
    std::mutex mMutex;
    std::vector<HandOver> mHandOvers;
    const Poco::Notification* mPauseOn = nullptr;
    std::function<void()> mPause;
};

// Polls up to 500 times at 20 ms, about 10 s in all, and checks once more at the end, so a
// condition that came true during the last sleep still counts.
template <typename Condition> bool waitUntil(Condition condition)
{
    for (int turn = 0; turn < 500 && !condition(); ++turn)
        std::this_thread::sleep_for(20ms);
    return condition();
}

// A notification with ACTION_NONE for both actions; the tests expect the base handler to answer
// false for it and to keep looping.
Poco::AutoPtr<QZ::Utility::Notification> plainNotification()
{
    return new QZ::Utility::Notification(QZ::Utility::Notification::ACTION_NONE,
                                         QZ::Utility::Notification::ACTION_NONE);
}

TEST(Worker, ANotificationThatIsNotTheStopIsHandedOverOnceAndTheLoopGoesOn)
{
    GatewayListener gateway;
    TestApplication application;
    OutputCapture capture;
    WorkerRun<CountingWorker> run;
    run.start();
    ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));

    // The gate holds the worker until our own passing references to the
    // second notification are gone, so its count at hand-over is exact.
    std::mutex mutex;
    std::condition_variable changed;
    bool enqueued = false;
    auto gate = plainNotification();
    auto other = plainNotification();
    run.worker().pauseOn(gate.get(),
                         [&]
                         {
                             std::unique_lock<std::mutex> lock(mutex);
                             changed.wait_for(lock, 10s, [&] { return enqueued; });
                         });
    // A Ptr built with shared set to true adds a reference of its own for the temporary, while
    // gate and other keep the test's references.
    run.enqueue(Poco::Notification::Ptr(gate.get(), true));
    run.enqueue(Poco::Notification::Ptr(other.get(), true));
    {
        std::lock_guard<std::mutex> lock(mutex);
        enqueued = true;
        changed.notify_all();
    }
    // Once the worker has dropped them, only our references are left.
    ASSERT_TRUE(waitUntil([&] { return other->referenceCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return gate->referenceCount() == 1; }));

    SensorSocket node(kServiceAddress, 0);
    // A reading with an empty token; a reply echoing message id 0x0101 shows that the loop still
    // processes after the two hand-overs.
    node.send(readingRequest(kConfirmable, 0x0101, {}, readingPayload(-25, 60)).encode());
    const auto reply = node.receive(5s);
    ASSERT_TRUE(reply) << "the loop did not go on processing";
    EXPECT_EQ(*reply, (std::vector<uint8_t>{0x60, kAcknowledgement203, 0x01, 0x01}));
    EXPECT_EQ(gateway.waitForTexts(1).size(), 1u);

    const auto handOvers = run.worker().handOvers();
    ASSERT_EQ(handOvers.size(), 2u);
    EXPECT_EQ(handOvers[0].notification, gate.get());
    EXPECT_EQ(handOvers[1].notification, other.get());
    // Ours, the worker's held one, and the copy it passes.
    EXPECT_EQ(handOvers[1].references, 3);
    for (const auto& handOver : handOvers)
    {
        // No hand-over happens with the stack locked, and neither plain notification asks the
        // worker to stop.
        EXPECT_TRUE(handOver.stackLockFree);
        EXPECT_FALSE(handOver.result);
    }
    EXPECT_TRUE(run.running());

    // ACTION_TERMINATE makes the stop: its hand-over answers true and the loop ends.
    Poco::AutoPtr<QZ::Utility::Notification> stop(new QZ::Utility::Notification(
        QZ::Utility::Notification::ACTION_TERMINATE, QZ::Utility::Notification::ACTION_NONE));
    run.enqueue(Poco::Notification::Ptr(stop.get(), true));
    ASSERT_TRUE(run.join());
    const auto all = run.worker().handOvers();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].notification, stop.get());
    EXPECT_TRUE(all[2].result);
    // The worker let go of the stop notification.
    EXPECT_EQ(stop->referenceCount(), 1);
    EXPECT_EQ(textAfterTimestamp(splitLines(capture.out()).back()),
              std::string(" Worker thread terminates."));
}

// After a hand-over that answers false, the worker goes straight to its wait:
// with ot_mutex taken by the test from the end of the first hand-over on, a
// processing step would block the worker, so the second notification, already
// queued, could not be handed over.
TEST(Worker, AHandOverTurnDoesNoProcessingStep)
{
    TestApplication application;
    OutputCapture capture;
    WorkerRun<CountingWorker> run;
    run.start();
    ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));

    std::mutex mutex;
    std::condition_variable changed;
    bool lockWanted = false;
    bool lockTaken = false;
    auto first = plainNotification();
    auto second = plainNotification();
    // At the end of the first hand-over, the worker reports that it has arrived and then waits
    // until the test holds ot_mutex.
    run.worker().pauseOn(first.get(),
                         [&]
                         {
                             std::unique_lock<std::mutex> lock(mutex);
                             lockWanted = true;
                             changed.notify_all();
                             changed.wait_for(lock, 10s, [&] { return lockTaken; });
                         });
    run.enqueue(Poco::Notification::Ptr(first.get(), true));
    run.enqueue(Poco::Notification::Ptr(second.get(), true));

    bool wanted = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        wanted = changed.wait_for(lock, 10s, [&] { return lockWanted; });
        // The lock is taken only if the worker really paused; lockTaken is set either way, so a
        // worker that arrives late does not wait out its full 10 s.
        if (wanted)
            pthread_mutex_lock(&WorkerThread::ot_mutex);
        lockTaken = true;
        changed.notify_all();
    }
    ASSERT_TRUE(wanted) << "the first notification was not handed over";
    const bool secondWhileLocked = waitUntil([&] { return run.worker().handOvers().size() >= 2; });
    // Released before any assertion can return, so the worker is not left blocked when the run is
    // stopped.
    pthread_mutex_unlock(&WorkerThread::ot_mutex);

    EXPECT_TRUE(secondWhileLocked) << "a processing step came between the two hand-overs";
    const auto handOvers = run.worker().handOvers();
    ASSERT_GE(handOvers.size(), 2u);
    EXPECT_EQ(handOvers[0].notification, first.get());
    EXPECT_EQ(handOvers[1].notification, second.get());
    run.enqueueStop();
    ASSERT_TRUE(run.join());
    // The stop is handed over as well, as the third record.
    EXPECT_EQ(run.worker().handOvers().size(), 3u);
}

} // namespace
