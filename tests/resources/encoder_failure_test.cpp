// The reading resource with an encoder that fails (FailingEncoder.cpp stands
// in for the real one in this binary): the reading is still forwarded, as the
// empty text, and acknowledged, and it keeps its sequence number.
#include "FailingEncoder.h"
#include "ResourceFixture.h"
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace PellworthTest;
using OtTestPlatform::SentDatagram;
using Pellworth::WorkerThread;

using EncoderFailureTest = ResourceTest;

TEST_F(EncoderFailureTest, FailingEncoderStillForwardsAndAcknowledges)
{
    for (const bool daemon : {false, true})
    {
        SCOPED_TRACE(daemon ? "daemon" : "terminal");
        WorkerThread::isThisDaemon = daemon;
        gEncoderCalls.clear();
        const std::vector<SentDatagram> sent =
            exchange(reading({0xd7, 0, 0, 0}, daemon ? 0x0a02 : 0x0a01));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes[1], 0x43);

        ASSERT_EQ(gEncoderCalls.size(), 1u);
        EXPECT_EQ(gEncoderCalls[0].sensorId, kSensorId);
        EXPECT_EQ(gEncoderCalls[0].temperature, "21.5");
        const uint64_t number = daemon ? 2 : 1;
        EXPECT_EQ(gEncoderCalls[0].sequenceNumber, number);
        EXPECT_EQ(WorkerThread::_sequenceNumber, number);
        // The socket client is given the empty text all the same.
        EXPECT_EQ(mGateway->waitForTexts(1), std::vector<std::string>{""});
        // The handler adds no line of its own to the encoder's.
        EXPECT_EQ(takeOutput(), daemon ? "" : readingLine(" temperature 21.5*C", kSensorConsole));
        mGateway.emplace();
    }
}

} // namespace
