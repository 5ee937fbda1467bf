// The radio on ::1 with real UDP clients: delivery through the rendezvous,
// the link switch, sending, and a flood larger than the queue.
#include "FakeStack.h"
#include "RadioEvents.h"
#include "RadioWaits.h"
#include "UdpPeer.h"

#include <openthread/platform/datagram.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <future>
#include <string>

namespace
{

// Parses numeric IPv6 text into the stack's address type. Callers pass only literal addresses.
otIp6Address ip6(const char* aText)
{
    otIp6Address address;
    inet_pton(AF_INET6, aText, address.mFields.m8);
    return address;
}

// Cumulative count of frames the I/O thread has put on the queue.
uint64_t queuedSoFar()
{
    return radioCounters().queued.load();
}

class RadioLinkTest : public ::testing::Test
{
protected:
    // Opened once for the whole suite. Every test below shares the open radio.
    static void SetUpTestSuite() { ASSERT_EQ(0, posixPlatformInit()); }

    void SetUp() override
    {
        // Enabled, then drained, so frames left by an earlier test are not delivered in this one.
        otPlatDatagramEnable(fakeInstance());
        drain();
    }

    void TearDown() override { setDeliveryHook(nullptr); }

    // Sends and waits until the I/O thread has queued what was sent.
    void sendAndQueue(UdpPeer& aPeer, const std::vector<std::vector<uint8_t>>& aFrames)
    {
        const uint64_t before = queuedSoFar();
        for (const auto& frame : aFrames)
            aPeer.sendTo("::1", frame);
        // The wait is on the counter, not a sleep, so the process calls that follow find every
        // frame queued. With 10 queued before and three sent, it waits for 13.
        ASSERT_TRUE(waitFor([&] { return queuedSoFar() >= before + aFrames.size(); }));
    }

    static void drain()
    {
        // A return of 1 means one frame was delivered, 0 that none waited, so this loops until the
        // queue is empty.
        while (PlatformRadioProcess() == 1)
        {
        }
        // Drops the record of what the drain delivered.
        takeDeliveries();
    }
};

TEST_F(RadioLinkTest, DeliversExactlyOneDatagramPerCallOnTheDispatchThread)
{
    UdpPeer peer;
    sendAndQueue(peer, {bytesOf("first"), bytesOf("second"), bytesOf("third")});

    for (const char* expected : {"first", "second", "third"})
    {
        // Each call delivers exactly one frame, in the order sent.
        ASSERT_EQ(1, PlatformRadioProcess());
        std::vector<Delivery> deliveries = takeDeliveries();
        ASSERT_EQ(1u, deliveries.size());
        const Delivery& delivery = deliveries[0];
        EXPECT_EQ(bytesOf(expected), delivery.data);
        // The handler runs on a thread other than the caller's, yet the call waits for it.
        EXPECT_NE(std::this_thread::get_id(), delivery.thread);
        EXPECT_EQ(fakeInstance(), delivery.instance);
        EXPECT_EQ("::1", addressText(delivery.info.mSockAddr));
        // The radio's own port, to which the peer sent.
        EXPECT_EQ(5683, delivery.info.mSockPort);
        EXPECT_EQ("::1", addressText(delivery.info.mPeerAddr));
        // The peer's ephemeral port, so replies can reach it.
        EXPECT_EQ(peer.port(), delivery.info.mPeerPort);
    }
    // Three were sent and three delivered, so a fourth call finds nothing.
    EXPECT_EQ(0, PlatformRadioProcess());
    EXPECT_TRUE(takeDeliveries().empty());
}

TEST_F(RadioLinkTest, DatagramsUpToTheRadiosLimitPassWhole)
{
    UdpPeer peer;
    // An empty datagram, a single zero byte and 1280 bytes: the sizes that must pass whole.
    std::vector<std::vector<uint8_t>> frames = {{}, {0x00}, std::vector<uint8_t>(1280, 0xA5)};
    // Each byte holds its own index, so reordering or truncation would show in the comparison.
    for (size_t i = 0; i < frames[2].size(); i++)
        frames[2][i] = static_cast<uint8_t>(i);
    sendAndQueue(peer, frames);

    for (const auto& frame : frames)
    {
        ASSERT_EQ(1, PlatformRadioProcess());
        std::vector<Delivery> deliveries = takeDeliveries();
        ASSERT_EQ(1u, deliveries.size());
        EXPECT_EQ(frame, deliveries[0].data);
    }
}

TEST_F(RadioLinkTest, ALongerDatagramIsDroppedAndTheNextOneArrives)
{
    UdpPeer peer;
    // One byte over 1280. It is not waited on, since it is never queued. "after" being the only
    // delivery shows it was dropped.
    peer.sendTo("::1", std::vector<uint8_t>(1281, 0x11));
    sendAndQueue(peer, {bytesOf("after")});

    ASSERT_EQ(1, PlatformRadioProcess());
    std::vector<Delivery> deliveries = takeDeliveries();
    ASSERT_EQ(1u, deliveries.size());
    EXPECT_EQ(bytesOf("after"), deliveries[0].data);
    // Nothing else is queued, in particular no part of the long datagram.
    EXPECT_EQ(0, PlatformRadioProcess());
}

TEST_F(RadioLinkTest, ReturnsOnlyOnceTheEventHasBeenProcessed)
{
    UdpPeer peer;
    sendAndQueue(peer, {bytesOf("slow")});
    // The promise holds the handler inside the delivery until the test releases it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inHandler{false};
    setDeliveryHook(
        [&]
        {
            inHandler = true;
            released.wait();
        });

    // Run on another thread, since the call is expected to block until the handler returns.
    std::future<int> call = std::async(std::launch::async, [] { return PlatformRadioProcess(); });
    ASSERT_TRUE(waitFor([&] { return inHandler.load(); }));
    // Still running 100 ms after the handler was entered: the call waits for processing, not just
    // for the hand-off.
    EXPECT_EQ(std::future_status::timeout, call.wait_for(std::chrono::milliseconds(100)));
    release.set_value();
    // Returns 1 once the handler has been let go.
    EXPECT_EQ(1, call.get());
}

TEST_F(RadioLinkTest, NothingIsDeliveredWhileTheLinkIsDisabled)
{
    UdpPeer peer;
    otPlatDatagramDisable(fakeInstance());
    // Waiting for this counter to rise shows the I/O thread saw and dropped the datagram before
    // the process call is checked.
    const uint64_t droppedBefore = radioCounters().droppedLinkDisabled.load();
    peer.sendTo("::1", bytesOf("while disabled"));
    ASSERT_TRUE(waitFor([&] { return radioCounters().droppedLinkDisabled > droppedBefore; }));
    EXPECT_EQ(0, PlatformRadioProcess());

    otPlatDatagramEnable(fakeInstance());
    sendAndQueue(peer, {bytesOf("enabled again")});
    ASSERT_EQ(1, PlatformRadioProcess());
    std::vector<Delivery> deliveries = takeDeliveries();
    ASSERT_EQ(1u, deliveries.size());
    EXPECT_EQ(bytesOf("enabled again"), deliveries[0].data);
}

TEST_F(RadioLinkTest, DisablingTheLinkDropsWaitingFrames)
{
    UdpPeer peer;
    sendAndQueue(peer, {bytesOf("stale")});
    // Disabled and at once enabled again: the frame queued before the disable is gone.
    otPlatDatagramDisable(fakeInstance());
    otPlatDatagramEnable(fakeInstance());
    EXPECT_EQ(0, PlatformRadioProcess());
    EXPECT_TRUE(takeDeliveries().empty());
}

struct SendCase
{
    const char* name;
    const char* socketAddress;
};

class RadioSendTest : public RadioLinkTest, public ::testing::WithParamInterface<SendCase>
{
};

TEST_P(RadioSendTest, ReachesThePeerFromPort5683)
{
    UdpPeer peer;
    // Zeroed, so fields the case does not set, such as interface and hop limit, are zero.
    otMessageInfo info = {};
    info.mSockAddr = ip6(GetParam().socketAddress);
    info.mSockPort = 5683;
    info.mPeerAddr = ip6("::1");
    info.mPeerPort = peer.port();
    // The text names the case, so one case's reply cannot satisfy another's receive.
    const std::vector<uint8_t> reply = bytesOf(std::string("reply ") + GetParam().name);

    ASSERT_EQ(OT_ERROR_NONE, otPlatDatagramSend(fakeInstance(), reply.data(),
                                                static_cast<uint16_t>(reply.size()), &info));

    std::vector<uint8_t> received;
    struct sockaddr_in6 source = {};
    ASSERT_TRUE(peer.receive(received, source));
    EXPECT_EQ(reply, received);
    // Always sent from 5683, also when the socket address is unspecified or a group and the kernel
    // chooses the source.
    EXPECT_EQ(5683, ntohs(source.sin6_port));
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ("::1", inet_ntop(AF_INET6, &source.sin6_addr, text, sizeof(text)));
}

// A reply to a multicast request names the group as its socket address; the
// kernel then picks the source.
INSTANTIATE_TEST_SUITE_P(SocketAddresses, RadioSendTest,
                         ::testing::Values(SendCase{"unicast", "::1"},
                                           SendCase{"unspecified", "::"},
                                           SendCase{"multicast", "ff02::1"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(RadioLinkTest, ASourceAddressThatIsNotOursFailsThatSendOnly)
{
    UdpPeer peer;
    otMessageInfo info = {};
    // fd00::99 is not an address of this host, so a send from it fails.
    info.mSockAddr = ip6("fd00::99");
    info.mPeerAddr = ip6("::1");
    info.mPeerPort = peer.port();
    const uint8_t data[] = {1, 2, 3};
    EXPECT_NE(OT_ERROR_NONE, otPlatDatagramSend(fakeInstance(), data, sizeof(data), &info));

    // The radio goes on: delivery and sending still work.
    sendAndQueue(peer, {bytesOf("still here")});
    // Delivery still works after the failed send.
    EXPECT_EQ(1, PlatformRadioProcess());
    info.mSockAddr = ip6("::1");
    // The same info with ::1 as source now succeeds.
    EXPECT_EQ(OT_ERROR_NONE, otPlatDatagramSend(fakeInstance(), data, sizeof(data), &info));
    std::vector<uint8_t> received;
    struct sockaddr_in6 source = {};
    EXPECT_TRUE(peer.receive(received, source));
}

TEST_F(RadioLinkTest, AFloodLargerThanTheQueueIsDroppedAndLaterFramesArrive)
{
    UdpPeer peer;
    const uint64_t droppedBefore = radioCounters().droppedQueueFull.load();
    // Meant to exceed the queue, so that some frames are dropped.
    const unsigned kFlood = 1000;
    for (unsigned i = 0; i < kFlood; i++)
        peer.sendTo("::1", bytesOf("flood " + std::to_string(i)));
    ASSERT_TRUE(waitFor([&] { return radioCounters().droppedQueueFull > droppedBefore; }));

    // Drain until a frame sent after the flood comes through; it is resent
    // while the queue may still be full.
    unsigned delivered = 0;
    bool markerArrived = false;
    // Bounded at 20000 rounds, so the test ends even if the marker never arrives.
    for (unsigned round = 0; round < 20000 && !markerArrived; round++)
    {
        // On an empty queue the marker is sent again, since an earlier copy may have been dropped
        // while the queue was full. The 1 ms sleep lets the I/O thread queue it.
        if (PlatformRadioProcess() == 0)
        {
            peer.sendTo("::1", bytesOf("after the flood"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const Delivery& delivery : takeDeliveries())
        {
            // Marker copies are kept out of the flood count. Copies still queued are drained by
            // the next test's SetUp.
            if (delivery.data == bytesOf("after the flood"))
                markerArrived = true;
            else
                delivered++;
        }
    }
    EXPECT_TRUE(markerArrived);
    // At least a full queue was delivered, but fewer than all: the rest were dropped.
    EXPECT_GE(delivered, kFrameQueueCapacity);
    EXPECT_LT(delivered, kFlood);
}

TEST_F(RadioLinkTest, ASecondInitIsHarmless)
{
    // Thread and descriptor counts from before the second init must equal those after it: nothing
    // new was opened or started.
    const int threads = countProcEntries("task");
    const int descriptors = countProcEntries("fd");
    EXPECT_EQ(0, posixPlatformInit());
    EXPECT_EQ(threads, countProcEntries("task"));
    EXPECT_EQ(descriptors, countProcEntries("fd"));

    UdpPeer peer;
    sendAndQueue(peer, {bytesOf("once")});
    // The radio from the first init still delivers.
    EXPECT_EQ(1, PlatformRadioProcess());
    EXPECT_EQ(1u, takeDeliveries().size());
}

// The worker puts the text in its start line: one printable line, the same
// at every call.
TEST(RadioVersion, IsOnePrintableLineThatStaysTheSame)
{
    // ca821x_get_version must return a non-null, non-empty text.
    const char* version = ca821x_get_version();
    ASSERT_NE(version, nullptr);
    const std::string text(version);
    EXPECT_FALSE(text.empty());
    for (const char c : text)
        EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << "in \"" << text << "\"";
    // A second call returns the same text.
    EXPECT_EQ(std::string(ca821x_get_version()), text);
}

} // namespace
