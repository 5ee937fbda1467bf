// The millisecond alarm: fires once when due, never early, and may be
// started again from the stack's own handler.
#include "FakeStack.h"
#include "RadioWaits.h"

#include <openthread/platform/alarm-milli.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <time.h>

namespace
{

// Fixture for the alarm tests. alarmFiredCount() keeps counting across tests in the process, so
// each test measures firings from a baseline taken in SetUp.
class AlarmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops any alarm an earlier test left pending, so it cannot fire into this test's count.
        otPlatAlarmMilliStop(fakeInstance());
        setAlarmHook(nullptr);
        // Baseline for fired(): a later firing that an earlier test caused would otherwise show
        // here.
        mFiredBefore = alarmFiredCount();
    }

    // Firings since SetUp, as the difference of two readings of the cumulative counter.
    unsigned fired() const { return alarmFiredCount() - mFiredBefore; }

    unsigned mFiredBefore = 0;
};

TEST_F(AlarmTest, FiresOnceWhenDue)
{
    // Due 30 ms from now. waitFor polls the process call until the handler has run at least once.
    otPlatAlarmMilliStartAt(fakeInstance(), otPlatAlarmMilliGetNow(), 30);
    ASSERT_TRUE(waitFor(
        [&]
        {
            posixPlatformAlarmProcess(fakeInstance());
            return fired() > 0;
        }));
    // A hundred more process calls must not fire it again: once fired, the alarm is spent.
    for (int i = 0; i < 100; i++)
        posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(1u, fired());
}

// One parameter set: where the alarm starts, its delay, and whether a single process call right
// away must find it due.
struct DueCase
{
    const char* name;
    // Start time relative to now and the delay, in milliseconds.
    int64_t start;
    uint32_t delay;
    bool due;
};

class AlarmDueTest : public AlarmTest, public ::testing::WithParamInterface<DueCase>
{
};

TEST_P(AlarmDueTest, IsDueOnlyOnceItsTimeHasCome)
{
    // The clock is read once, so the start can be set relative to it. A negative start wraps in 32
    // bits: now = 500 and start = -1000 give 2^32 - 500, which must still count as 1000 ms in the
    // past.
    const uint32_t now = otPlatAlarmMilliGetNow();
    otPlatAlarmMilliStartAt(fakeInstance(), static_cast<uint32_t>(now + GetParam().start),
                            GetParam().delay);
    // Exactly one process call: a due alarm fires in it, one not yet due does not.
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(GetParam().due ? 1u : 0u, fired());
}

// FarOverdue starts 2^31 - 5000 ms back with no delay, just inside the half range.
// FarStartDueAhead starts 2^30 ms back with a delay of 2^30 ms plus an hour, so it falls due an
// hour ahead.
INSTANTIATE_TEST_SUITE_P(
    Times, AlarmDueTest,
    ::testing::Values(DueCase{"ZeroDelay", 0, 0, true}, DueCase{"Overdue", -1000, 10, true},
                      DueCase{"AnHourAhead", 0, 3600000, false},
                      DueCase{"StartedInThePastDueAhead", -1000, 3600000, false},
                      // Up to half the clock's range back still counts as the past.
                      DueCase{"FarOverdue", -(int64_t(1) << 31) + 5000, 0, true},
                      DueCase{"FarStartDueAhead", -(int64_t(1) << 30), (1u << 30) + 3600000u,
                              false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(AlarmTest, AStoppedAlarmDoesNotFire)
{
    // Already 100 ms overdue, so only the stop keeps it from firing in the process call.
    otPlatAlarmMilliStartAt(fakeInstance(), otPlatAlarmMilliGetNow() - 100, 0);
    otPlatAlarmMilliStop(fakeInstance());
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(0u, fired());
}

TEST_F(AlarmTest, TheHandlerMayStartTheNextAlarm)
{
    otInstance* seen = nullptr;
    // The hook runs inside the fired callback. Restarting from there checks that a start made in
    // the handler is kept after it returns.
    setAlarmHook(
        [&](otInstance* aInstance)
        {
            seen = aInstance;
            // The count already includes the current firing when the hook runs, so this restarts
            // only after the first firing. That yields two firings over the three process calls.
            if (fired() == 1)
                otPlatAlarmMilliStartAt(aInstance, otPlatAlarmMilliGetNow(), 0);
        });
    otPlatAlarmMilliStartAt(fakeInstance(), otPlatAlarmMilliGetNow(), 0);
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(fakeInstance(), seen);
    // The third call finds nothing due, so the count stays at two.
    posixPlatformAlarmProcess(fakeInstance());
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(2u, fired());
}

// The monotonic clock in milliseconds, cut to 32 bits like the stack's clock, so the two wrap
// alike.
uint32_t monotonicMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// The stack's clock is the monotonic clock in whole milliseconds: read
// between two readings of it, it lies between them.
TEST(AlarmClock, IsTheMonotonicClockInMilliseconds)
{
    for (int i = 0; i < 1000; i++)
    {
        const uint32_t before = monotonicMilliseconds();
        const uint32_t now = otPlatAlarmMilliGetNow();
        const uint32_t after = monotonicMilliseconds();
        // The signed difference of wrapped readings stays correct across the wrap. before =
        // 0xFFFFFFFF and now = 0 give 1.
        ASSERT_GE(static_cast<int32_t>(now - before), 0) << "reading " << i;
        ASSERT_GE(static_cast<int32_t>(after - now), 0) << "reading " << i;
    }
}

} // namespace
