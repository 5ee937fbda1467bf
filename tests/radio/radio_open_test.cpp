// Opening the radio: refused while its port is taken or its address is not
// usable, then opened, with nothing left behind by the failed attempts.
#include "FakeStack.h"
#include "RadioWaits.h"
#include "UdpPeer.h"

#include <openthread/platform/datagram.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int bindBlocker(const char* aAddress)
{
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(5683);
    inet_pton(AF_INET6, aAddress, &address.sin6_addr);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)));
    return fd;
}

TEST(RadioOpen, RefusedWhileThePortIsTakenThenOpensWithoutLeaks)
{
    int blocker = bindBlocker("::1");
    ASSERT_LT(posixPlatformInit(), 0);
    const int descriptors = countProcEntries("fd");
    const int threads = countProcEntries("task");
    for (int attempt = 0; attempt < 3; attempt++)
        EXPECT_LT(posixPlatformInit(), 0) << "attempt " << attempt;
    EXPECT_EQ(descriptors, countProcEntries("fd"));
    EXPECT_EQ(threads, countProcEntries("task"));

    // Other addresses are no way round it.
    for (const char* address : {"not-an-address", "192.0.2.1", "fd00::1234"})
    {
        setenv("PELLWORTH_RADIO_ADDRESS", address, 1);
        EXPECT_LT(posixPlatformInit(), 0) << address;
    }
    unsetenv("PELLWORTH_RADIO_ADDRESS");
    EXPECT_EQ(descriptors, countProcEntries("fd"));
    EXPECT_EQ(threads, countProcEntries("task"));

    close(blocker);
    ASSERT_EQ(0, posixPlatformInit());

    // And it is the radio: a datagram comes through.
    otPlatDatagramEnable(fakeInstance());
    UdpPeer peer;
    peer.sendTo("::1", bytesOf("opened"));
    Delivery delivery;
    EXPECT_TRUE(pumpUntilDelivered(bytesOf("opened"), delivery));
}

} // namespace
