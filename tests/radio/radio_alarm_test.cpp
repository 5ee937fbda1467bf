// The millisecond alarm: fires once when due, never early, and may be
// started again from the stack's own handler.
#include "FakeStack.h"
#include "RadioWaits.h"

#include <openthread/platform/alarm-milli.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

namespace
{

class AlarmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        otPlatAlarmMilliStop(fakeInstance());
        setAlarmHook(nullptr);
        mFiredBefore = alarmFiredCount();
    }

    unsigned fired() const { return alarmFiredCount() - mFiredBefore; }

    unsigned mFiredBefore = 0;
};

TEST_F(AlarmTest, FiresOnceWhenDue)
{
    otPlatAlarmMilliStartAt(fakeInstance(), otPlatAlarmMilliGetNow(), 30);
    ASSERT_TRUE(waitFor(
        [&]
        {
            posixPlatformAlarmProcess(fakeInstance());
            return fired() > 0;
        }));
    for (int i = 0; i < 100; i++)
        posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(1u, fired());
}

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
    const uint32_t now = otPlatAlarmMilliGetNow();
    otPlatAlarmMilliStartAt(fakeInstance(), static_cast<uint32_t>(now + GetParam().start),
                            GetParam().delay);
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(GetParam().due ? 1u : 0u, fired());
}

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
    otPlatAlarmMilliStartAt(fakeInstance(), otPlatAlarmMilliGetNow() - 100, 0);
    otPlatAlarmMilliStop(fakeInstance());
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(0u, fired());
}

TEST_F(AlarmTest, TheHandlerMayStartTheNextAlarm)
{
    otInstance* seen = nullptr;
    setAlarmHook(
        [&](otInstance* aInstance)
        {
            seen = aInstance;
            if (fired() == 1)
                otPlatAlarmMilliStartAt(aInstance, otPlatAlarmMilliGetNow(), 0);
        });
    otPlatAlarmMilliStartAt(fakeInstance(), otPlatAlarmMilliGetNow(), 0);
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(fakeInstance(), seen);
    posixPlatformAlarmProcess(fakeInstance());
    posixPlatformAlarmProcess(fakeInstance());
    EXPECT_EQ(2u, fired());
}

TEST(AlarmClock, NeverGoesBackwards)
{
    uint32_t previous = otPlatAlarmMilliGetNow();
    for (int i = 0; i < 10000; i++)
    {
        uint32_t now = otPlatAlarmMilliGetNow();
        ASSERT_GE(static_cast<int32_t>(now - previous), 0);
        previous = now;
    }
}

} // namespace
