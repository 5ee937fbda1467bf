// Multicast to the all-nodes groups. Loopback cannot carry IPv6 multicast
// back to a local socket, so the test's namespace gets a veth pair, two
// interfaces, and the radio is bound to the unspecified address (a socket
// bound to one unicast address receives no multicast).
#include "FakeStack.h"
#include "RadioWaits.h"
#include "UdpPeer.h"

#include <openthread/platform/datagram.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

// IPv6 comes to a veth end some time after "ip link set up", with carrier;
// until its link-local address is usable, sending out of it fails with
// ENETUNREACH. (/sys shows the host's interfaces, /proc/net this namespace's.)
bool linkReady(const std::string& aName)
{
    constexpr unsigned long kTentative = 0x40;
    // address, index, prefix length, scope (20: link), flags, name
    std::ifstream addresses("/proc/net/if_inet6");
    std::string address, index, prefix, scope, flags, name;
    while (addresses >> address >> index >> prefix >> scope >> flags >> name)
        if (name == aName && scope == "20" && (std::stoul(flags, nullptr, 16) & kTentative) == 0)
            return true;
    return false;
}

bool setUpMulticastLink()
{
    return std::system("echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad && "
                       "ip link add mcast0 type veth peer name mcast1 && "
                       "ip link set mcast0 up && ip link set mcast1 up") == 0;
}

TEST(RadioMulticast, DeliversWithTheGroupAsDestination)
{
    if (!setUpMulticastLink())
        GTEST_SKIP() << "the kernel refused a veth pair in this namespace; multicast untested";
    ASSERT_TRUE(waitFor([] { return linkReady("mcast0") && linkReady("mcast1"); }));
    setenv("PELLWORTH_RADIO_ADDRESS", "::", 1);
    ASSERT_EQ(0, posixPlatformInit());
    otPlatDatagramEnable(fakeInstance());

    UdpPeer peer("::");
    for (const char* group : {"ff02::1", "ff03::1"})
    {
        peer.sendTo(std::string(group) + "%mcast0", bytesOf(group));
        Delivery delivery;
        ASSERT_TRUE(pumpUntilDelivered(bytesOf(group), delivery)) << group;
        EXPECT_EQ(group, addressText(delivery.info.mSockAddr));
        EXPECT_EQ(5683, delivery.info.mSockPort);
        EXPECT_EQ(peer.port(), delivery.info.mPeerPort);
    }

    // Bound to :: the radio listens on every interface, so it hears the
    // groups on each. Without the loop back to this host, a group datagram
    // sent out of one end of the pair arrives only at the other.
    UdpPeer remote("::");
    remote.setMulticastLoop(false);
    for (const char* group : {"ff02::1", "ff03::1"})
    {
        for (const char* outOf : {"mcast0", "mcast1"})
        {
            const std::string destination = std::string(group) + "%" + outOf;
            SCOPED_TRACE(destination);
            remote.sendTo(destination, bytesOf("to " + destination));
            Delivery delivery;
            ASSERT_TRUE(pumpUntilDelivered(bytesOf("to " + destination), delivery));
            EXPECT_EQ(group, addressText(delivery.info.mSockAddr));
            EXPECT_EQ(remote.port(), delivery.info.mPeerPort);
        }
    }

    // Unicast on loopback still works with the radio on the unspecified address.
    UdpPeer local;
    local.sendTo("::1", bytesOf("unicast"));
    Delivery delivery;
    ASSERT_TRUE(pumpUntilDelivered(bytesOf("unicast"), delivery));
    EXPECT_EQ("::1", addressText(delivery.info.mSockAddr));
    EXPECT_EQ("::1", addressText(delivery.info.mPeerAddr));
}

} // namespace
