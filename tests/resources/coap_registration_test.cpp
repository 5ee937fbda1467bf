/*
 * Checks how the worker's two CoAP resource records are set up and served. The fixture has already
 * registered both records, so each test starts with "ca/te" and "ca/di" live, and a second call to
 * registerCoapResources hits the stack's duplicate check. Requests go through exchange, which
 * returns the datagrams the stack sent. Byte 1 of each datagram is the CoAP code: 0x43 is 2.03
 * Valid, 0x45 is 2.05 Content and 0x84 is 4.04 Not Found.
 */
#include "ResourceFixture.h"
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <openthread/coap.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace PellworthTest;
using OtTestPlatform::SentDatagram;
using Pellworth::WorkerThread;

using CoapRegistrationTest = ResourceTest;

TEST_F(CoapRegistrationTest, RegistrationFillsBothRecordsAndWritesNothing)
{
    EXPECT_STREQ(WorkerThread::sTempUri, "ca/te");
    EXPECT_STREQ(WorkerThread::sDiscoverUri, "ca/di");
    EXPECT_EQ(WorkerThread::sTempResource.mUriPath, WorkerThread::sTempUri);
    EXPECT_EQ(WorkerThread::sTempResource.mHandler, &WorkerThread::handleTemperature);
    // Both records carry the stack instance as their handler context, so the handlers can reach
    // the instance that received the request.
    EXPECT_EQ(WorkerThread::sTempResource.mContext, mInstance);
    EXPECT_EQ(WorkerThread::sDiscoverResource.mUriPath, WorkerThread::sDiscoverUri);
    EXPECT_EQ(WorkerThread::sDiscoverResource.mHandler, &WorkerThread::handleDiscover);
    EXPECT_EQ(WorkerThread::sDiscoverResource.mContext, mInstance);
    // Registered most recently first: "ca/di" leads to "ca/te".
    EXPECT_EQ(WorkerThread::sDiscoverResource.mNext, &WorkerThread::sTempResource);
    EXPECT_EQ(takeOutput(), "");
}

TEST_F(CoapRegistrationTest, RequestsReachTheirHandlersByWholePath)
{
    CoapRequest withQuery = reading({0xd7, 0, 0, 0}, 0x0801);
    // Uri-Query options are not part of the path, so this request still matches "ca/te" and is
    // acknowledged as a reading.
    withQuery.option(kUriQuery, "node=5").option(kUriQuery, "x");
    const std::vector<SentDatagram> acknowledged = exchange(withQuery);
    ASSERT_EQ(acknowledged.size(), 1u);
    EXPECT_EQ(acknowledged[0].bytes[1], 0x43);
    EXPECT_EQ(mGateway->waitForTexts(1).size(), 1u);

    const std::vector<SentDatagram> discovered = exchange(discovery(0x0802));
    ASSERT_EQ(discovered.size(), 1u);
    EXPECT_EQ(discovered[0].bytes[1], 0x45);
    takeOutput();

    // No record matches: the stack's own 4.04, an acknowledgement here.
    const CoapRequest elsewhere =
        coapRequest(kConfirmable, kCodePost, {"ca", "tex"}, 0x0803, kToken);
    const std::vector<SentDatagram> notFound = exchange(elsewhere);
    ASSERT_EQ(notFound.size(), 1u);
    // 0x62 is version 1, type Acknowledgement and token length 2. Then come 4.04, message id
    // 0x0803 and the token a1 b2, with no options or payload.
    EXPECT_EQ(notFound[0].bytes, (std::vector<uint8_t>{0x62, 0x84, 0x08, 0x03, 0xa1, 0xb2}));
    EXPECT_EQ(takeOutput(), "");
    // Only the first request was a reading; the discovery and the unmatched POST took no sequence
    // number.
    EXPECT_EQ(WorkerThread::_sequenceNumber, 1u);
}

TEST_F(CoapRegistrationTest, RepeatedRegistrationLogsOneLineAndKeepsServing)
{
    WorkerThread::registerCoapResources(mInstance);
    // Error 24 is the stack's Already, because SetUp put both records in its list.
    EXPECT_EQ(takeOutput(), "<ts> Coap register failed: Error 24: Already\n");

    // The refused second registration leaves the records from SetUp answering both paths.
    EXPECT_EQ(exchange(reading({}, 0x0901)).size(), 1u);
    EXPECT_EQ(exchange(discovery(0x0902)).size(), 1u);
    EXPECT_EQ(mGateway->waitForTexts(1).size(), 1u);
}

// The stack refuses the reading record with 24 when a record at that address
// is already in its list; the discovery record is then not tried.
TEST_F(CoapRegistrationTest, RefusedReadingRecordLeavesDiscoveryUnregistered)
{
    restartStackUnregistered();
    ASSERT_EQ(otCoapAddResource(mInstance, &WorkerThread::sTempResource), OT_ERROR_NONE);
    WorkerThread::registerCoapResources(mInstance);
    EXPECT_EQ(takeOutput(), "<ts> Coap register failed: Error 24: Already\n");

    // No record for "ca/di": the stack's own 4.04, and no discovery line.
    const std::vector<SentDatagram> notFound = exchange(discovery(0x0a02));
    ASSERT_EQ(notFound.size(), 1u);
    EXPECT_EQ(notFound[0].bytes[1], 0x84);
    EXPECT_EQ(takeOutput(), "");
    // The record that was already there still serves "ca/te".
    const std::vector<SentDatagram> acknowledged = exchange(reading({}, 0x0a03));
    ASSERT_EQ(acknowledged.size(), 1u);
    EXPECT_EQ(acknowledged[0].bytes[1], 0x43);
}

TEST_F(CoapRegistrationTest, FailureLineIsWrittenInDaemonModeToo)
{
    // Setting isThisDaemon does not silence the registration failure line, which is written
    // exactly as in terminal mode.
    WorkerThread::isThisDaemon = true;
    WorkerThread::registerCoapResources(mInstance);
    EXPECT_EQ(takeOutput(), "<ts> Coap register failed: Error 24: Already\n");
}

} // namespace
