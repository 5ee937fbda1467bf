#include "RadioEvents.h"
#include "WorkerHarness.h"
#include "support/GatewayListener.h"

#include <gtest/gtest.h>

namespace
{

using namespace WorkerTest;
using Pellworth::WorkerThread;
using PellworthTest::GatewayListener;

// Holding ot_mutex keeps the worker at its first processing step while
// readings queue up in the radio and the stop waits in the queue. Its own
// process: the readings left in the radio would reach a later worker.
TEST(WorkerStop, AStopBeforeTheFirstWaitEndsTheLoopAfterExactlyOneProcessingStep)
{
    GatewayListener gateway;
    TestApplication application;
    OutputCapture capture;
    WorkerRun<> run;
    SensorSocket node(kServiceAddress, 0);

    pthread_mutex_lock(&WorkerThread::ot_mutex);
    // Queued before the worker even starts: the first turn is still a
    // processing step.
    run.enqueueStop();
    run.start();
    const bool started = capture.waitForOut(" Initialisation complete.");
    bool queued = false;
    if (started)
    {
        const uint64_t queuedBefore = radioCounters().queued;
        for (uint16_t messageId = 1; messageId <= 3; ++messageId)
            node.send(
                readingRequest(kConfirmable, messageId, {}, readingPayload(200 + messageId, 50))
                    .encode());
        // All three wait in the radio before the worker's one step may run.
        queued = waitUntil([&] { return radioCounters().queued >= queuedBefore + 3; });
    }
    pthread_mutex_unlock(&WorkerThread::ot_mutex);
    ASSERT_TRUE(started);
    ASSERT_TRUE(queued) << "the radio did not take the datagrams in";
    ASSERT_TRUE(run.join());

    // One rendezvous let one reading in; a second one would show here.
    const auto texts = gateway.waitForTexts(2, 1s);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"temperature\": 20.1"), std::string::npos) << texts[0];
    // The acknowledgement waited for a tasklet run that never came.
    EXPECT_FALSE(node.receive(500ms));

    const auto outLines = splitLines(capture.out());
    ASSERT_FALSE(outLines.empty());
    EXPECT_EQ(textAfterTimestamp(outLines.back()), std::string(" Worker thread terminates."));
}

} // namespace
