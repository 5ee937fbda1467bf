// The processing loop's pace: without notifications, one processing step and
// then a wait of up to 25 ms, so about 40 steps in an idle second.
#include "WorkerHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

std::atomic<unsigned> gRendezvousCalls{0};

} // namespace

// Each processing step makes one radio rendezvous: the binary is linked with
// --wrap=PlatformRadioProcess, so the worker's calls are counted here.
extern "C" int __real_PlatformRadioProcess(void);
extern "C" int __wrap_PlatformRadioProcess(void)
{
    ++gRendezvousCalls;
    return __real_PlatformRadioProcess();
}

namespace
{

using namespace WorkerTest;
using Clock = std::chrono::steady_clock;

TEST(WorkerLoopPace, AnIdleSecondHasAboutFortyProcessingSteps)
{
    TestApplication application;
    OutputCapture capture;
    WorkerRun<> run;
    run.start();
    ASSERT_TRUE(capture.waitForOut(" Initialisation complete."));

    // The window that is counted, not a wait for something to happen.
    const unsigned before = gRendezvousCalls;
    const auto from = Clock::now();
    std::this_thread::sleep_for(1s);
    const unsigned steps = gRendezvousCalls - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    const double perSecond = steps / seconds;

    run.enqueueStop();
    ASSERT_TRUE(run.join());
    // Generous either way: a loaded machine makes fewer, a shorter wait many more.
    EXPECT_GE(perSecond, 20.0) << steps << " steps in " << seconds << " s";
    EXPECT_LE(perSecond, 60.0) << steps << " steps in " << seconds << " s";
}

} // namespace
