/*
 * Checks how the stack forms, stores and resumes a Thread network through the test platform's
 * settings store. The first start writes the network record and an auto-start flag. A restart with
 * auto-start resumes the same network and refuses new parameters, and a missing or foreign record
 * means no network. Other tests cover the preconditions for starting Thread, the channel range,
 * the effects of disabling IPv6 and of finalizing, that no datagram reaches a resource without a
 * running network, and the error names.
 */
#include "StackFixture.h"

#include <cstring>

#include <openthread/platform/datagram.h>
#include <openthread/platform/settings.h>
#include <openthread/tasklet.h>

namespace
{

using namespace StackTest;

// Copies the 16-byte mesh-local EID so that it can be compared across restarts.
std::vector<uint8_t> eidBytes(otInstance* aInstance)
{
    const otIp6Address* eid = otThreadGetMeshLocalEid(aInstance);
    return std::vector<uint8_t>(eid->mFields.m8, eid->mFields.m8 + OT_IP6_ADDRESS_SIZE);
}

// Plain byte search: it returns true when aNeedle occurs anywhere, so it shows presence, not the
// field's place in the record. A zero aLength matches at once.
bool contains(const std::vector<uint8_t>& aHaystack, const uint8_t* aNeedle, size_t aLength)
{
    for (size_t at = 0; at + aLength <= aHaystack.size(); ++at)
    {
        if (std::memcmp(&aHaystack[at], aNeedle, aLength) == 0)
        {
            return true;
        }
    }
    return false;
}

using NetworkSettings = StackFixture;

TEST_F(NetworkSettings, FirstStartFormsAndStoresTheNetwork)
{
    EXPECT_FALSE(OtTestPlatform::hasSetting(OT_SETTINGS_KEY_NETWORK_INFO));
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED);
    bringUpNetwork();

    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_LEADER);
    const std::vector<uint8_t> eid = eidBytes(mInstance);
    EXPECT_EQ(eid[0], 0xfd) << "mesh-local prefix outside fd00::/8";
    // The 15 bytes after fd must not all be zero, so the prefix and interface id were filled in.
    EXPECT_NE(std::vector<uint8_t>(eid.begin() + 1, eid.end()), std::vector<uint8_t>(15, 0));

    const std::vector<uint8_t> stored = OtTestPlatform::setting(OT_SETTINGS_KEY_NETWORK_INFO);
    const uint8_t panLittleEndian[] = {0xda, 0xc0};
    EXPECT_TRUE(contains(stored, panLittleEndian, 2));
    EXPECT_TRUE(contains(stored, &kChannel, 1));
    EXPECT_TRUE(contains(stored, kMasterKey.m8, OT_MASTER_KEY_SIZE));
    // The first 8 EID bytes are the mesh-local prefix and the last 8 the interface id, and each
    // must appear in the record.
    EXPECT_TRUE(contains(stored, eid.data(), 8)) << "mesh-local prefix not stored";
    EXPECT_TRUE(contains(stored, eid.data() + 8, 8)) << "interface id not stored";
    // After bringUpNetwork, auto-start is stored as the single byte 1.
    EXPECT_EQ(OtTestPlatform::setting(OT_SETTINGS_KEY_THREAD_AUTO_START), std::vector<uint8_t>{1});
}

TEST_F(NetworkSettings, RestartWithAutoStartResumesAndRefusesNewParameters)
{
    bringUpNetwork();
    const std::vector<uint8_t> eid = eidBytes(mInstance);
    const std::vector<uint8_t> stored = OtTestPlatform::setting(OT_SETTINGS_KEY_NETWORK_INFO);

    // The restarted stack comes up from the store alone: IPv6, the platform's datagram link and
    // the leader role return with the same EID.
    restart();
    EXPECT_TRUE(otIp6IsEnabled(mInstance));
    EXPECT_TRUE(OtTestPlatform::datagramEnabled());
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_LEADER);
    EXPECT_TRUE(otThreadGetAutoStart(mInstance));
    EXPECT_EQ(eidBytes(mInstance), eid);

    // The service's start sequence with other values changes nothing.
    const otMasterKey otherKey = {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_EQ(otIp6SetEnabled(mInstance, true), OT_ERROR_NONE);
    // While Thread runs, the PAN ID, key and channel setters return INVALID_STATE, and enabling
    // what already runs returns NONE.
    EXPECT_EQ(otLinkSetPanId(mInstance, 0x1234), OT_ERROR_INVALID_STATE);
    EXPECT_EQ(otThreadSetMasterKey(mInstance, &otherKey), OT_ERROR_INVALID_STATE);
    EXPECT_EQ(otLinkSetChannel(mInstance, 15), OT_ERROR_INVALID_STATE);
    EXPECT_EQ(otThreadSetEnabled(mInstance, true), OT_ERROR_NONE);
    EXPECT_EQ(otThreadSetAutoStart(mInstance, true), OT_ERROR_NONE);

    EXPECT_EQ(otLinkGetPanId(mInstance), kPanId);
    EXPECT_EQ(otLinkGetChannel(mInstance), kChannel);
    EXPECT_EQ(std::memcmp(otThreadGetMasterKey(mInstance)->m8, kMasterKey.m8, OT_MASTER_KEY_SIZE),
              0);
    EXPECT_EQ(eidBytes(mInstance), eid);
    // The stored record is unchanged byte for byte.
    EXPECT_EQ(OtTestPlatform::setting(OT_SETTINGS_KEY_NETWORK_INFO), stored);
}

TEST_F(NetworkSettings, AutoStartSetByThePlatformAloneResumesTheNetwork)
{
    // The network is set up without bringUpNetwork, so no auto-start flag is written.
    ASSERT_EQ(otIp6SetEnabled(mInstance, true), OT_ERROR_NONE);
    ASSERT_EQ(otLinkSetPanId(mInstance, kPanId), OT_ERROR_NONE);
    ASSERT_EQ(otThreadSetMasterKey(mInstance, &kMasterKey), OT_ERROR_NONE);
    ASSERT_EQ(otThreadSetEnabled(mInstance, true), OT_ERROR_NONE);
    const std::vector<uint8_t> eid = eidBytes(mInstance);

    restart();
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED)
        << "auto-start was never set";

    // As the radio platform does before it re-executes the process.
    OtTestPlatform::setSetting(OT_SETTINGS_KEY_THREAD_AUTO_START, {1});
    // The platform writes the flag itself, and the next restart resumes the stored network with
    // its EID.
    restart();
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_LEADER);
    EXPECT_EQ(eidBytes(mInstance), eid);
}

TEST_F(NetworkSettings, StoredNetworkWithoutAutoStartIsResumedNotFormedAgain)
{
    bringUpNetwork();
    const std::vector<uint8_t> eid = eidBytes(mInstance);
    // Clearing auto-start is stored as the byte 0.
    ASSERT_EQ(otThreadSetAutoStart(mInstance, false), OT_ERROR_NONE);
    EXPECT_EQ(OtTestPlatform::setting(OT_SETTINGS_KEY_THREAD_AUTO_START), std::vector<uint8_t>{0});

    restart();
    EXPECT_FALSE(otIp6IsEnabled(mInstance));
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED);
    // Without auto-start the record is still read: the PAN ID is back while IPv6 and Thread stay
    // off.
    EXPECT_EQ(otLinkGetPanId(mInstance), kPanId) << "stored PAN ID not restored";

    ASSERT_EQ(otIp6SetEnabled(mInstance, true), OT_ERROR_NONE);
    ASSERT_EQ(otThreadSetEnabled(mInstance, true), OT_ERROR_NONE);
    // Enabling by hand resumes the stored network with the same EID rather than forming a new one.
    EXPECT_EQ(eidBytes(mInstance), eid);
}

TEST_F(NetworkSettings, AutoStartWithoutStoredNetworkStartsNothing)
{
    OtTestPlatform::setSetting(OT_SETTINGS_KEY_THREAD_AUTO_START, {1});
    // An auto-start flag without a network record starts neither IPv6 nor Thread.
    restart();
    EXPECT_FALSE(otIp6IsEnabled(mInstance));
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED);
}

TEST_F(NetworkSettings, ANetworkFormedAfterTheSettingsAreGoneIsANewOne)
{
    bringUpNetwork();
    const std::vector<uint8_t> first = eidBytes(mInstance);
    // With the store cleared, the next bringUpNetwork forms a new network with a different EID,
    // still in fd00::/8.
    OtTestPlatform::clearSettings();
    restart();
    bringUpNetwork();
    EXPECT_NE(eidBytes(mInstance), first) << "prefix and interface id must be drawn afresh";
    EXPECT_EQ(eidBytes(mInstance)[0], 0xfd);
}

TEST_F(NetworkSettings, ThreadStartsOnlyWithIp6PanIdAndKey)
{
    // Each case leaves out one precondition and starts from an empty store and a restarted stack.
    struct Case
    {
        const char* name;
        bool ip6;
        otPanId panId;
        bool key;
    };
    const Case cases[] = {
        {"no master key", true, kPanId, false},
        {"no PAN ID", true, 0xffff, true},
        {"IPv6 down", false, kPanId, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OtTestPlatform::clearSettings();
        restart();
        ASSERT_EQ(otIp6SetEnabled(mInstance, c.ip6), OT_ERROR_NONE);
        ASSERT_EQ(otLinkSetPanId(mInstance, c.panId), OT_ERROR_NONE);
        if (c.key)
        {
            ASSERT_EQ(otThreadSetMasterKey(mInstance, &kMasterKey), OT_ERROR_NONE);
        }
        // Without IPv6, without a PAN ID other than 0xffff, or without a master key, starting
        // Thread returns INVALID_STATE and nothing is stored.
        EXPECT_EQ(otThreadSetEnabled(mInstance, true), OT_ERROR_INVALID_STATE);
        EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED);
        EXPECT_FALSE(OtTestPlatform::hasSetting(OT_SETTINGS_KEY_NETWORK_INFO));
    }
}

TEST_F(NetworkSettings, ChannelMustLieIn11To26)
{
    const struct
    {
        uint8_t channel;
        otError expected;
    } cases[] = {{0, OT_ERROR_INVALID_ARGS},  {10, OT_ERROR_INVALID_ARGS},
                 {11, OT_ERROR_NONE},         {26, OT_ERROR_NONE},
                 {27, OT_ERROR_INVALID_ARGS}, {255, OT_ERROR_INVALID_ARGS},
                 {kChannel, OT_ERROR_NONE}};
    // current tracks the last accepted channel: a refused value must leave the channel as it was,
    // and the last case sets kChannel back.
    uint8_t current = otLinkGetChannel(mInstance);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.channel));
        EXPECT_EQ(otLinkSetChannel(mInstance, c.channel), c.expected);
        if (c.expected == OT_ERROR_NONE)
        {
            current = c.channel;
        }
        EXPECT_EQ(otLinkGetChannel(mInstance), current);
    }
}

TEST_F(NetworkSettings, Ip6DownStopsThreadAndFreesTheParameters)
{
    bringUpNetwork();
    // Disabling IPv6 stops Thread and the platform link; the PAN ID can be set again, unlike while
    // the network runs, and the record stays in the store.
    ASSERT_EQ(otIp6SetEnabled(mInstance, false), OT_ERROR_NONE);
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED);
    EXPECT_FALSE(OtTestPlatform::datagramEnabled());
    EXPECT_EQ(otLinkSetPanId(mInstance, 0x1234), OT_ERROR_NONE);
    EXPECT_TRUE(OtTestPlatform::hasSetting(OT_SETTINGS_KEY_NETWORK_INFO));
}

TEST_F(NetworkSettings, FinalizeStopsEverythingAndKeepsTheStore)
{
    bringUpNetwork();
    const std::vector<uint8_t> stored = OtTestPlatform::setting(OT_SETTINGS_KEY_NETWORK_INFO);
    // Finalize turns the link off but leaves the record. A fresh otInstanceInitSingle resumes as
    // leader from it, and mInstance is pointed at that instance.
    otInstanceFinalize(mInstance);
    EXPECT_FALSE(OtTestPlatform::datagramEnabled());
    EXPECT_EQ(OtTestPlatform::setting(OT_SETTINGS_KEY_NETWORK_INFO), stored);
    mInstance = otInstanceInitSingle();
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_LEADER);
}

TEST_F(NetworkSettings, InitSingleAgainGivesTheSameRunningInstance)
{
    bringUpNetwork();
    // While an instance runs, otInstanceInitSingle returns the same pointer, not a second
    // instance.
    EXPECT_EQ(otInstanceInitSingle(), mInstance);
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_LEADER);
}

TEST_F(NetworkSettings, AStoredRecordOfAnotherLayoutIsNoNetwork)
{
    // A 3-byte record lacks the record's layout, so even with auto-start set the stack treats it
    // as no network and can form a new one.
    OtTestPlatform::setSetting(OT_SETTINGS_KEY_NETWORK_INFO, {1, 2, 3});
    OtTestPlatform::setSetting(OT_SETTINGS_KEY_THREAD_AUTO_START, {1});
    restart();
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_DISABLED);
    bringUpNetwork();
    EXPECT_EQ(otThreadGetDeviceRole(mInstance), OT_DEVICE_ROLE_LEADER);
}

// A node without a network hears nothing: neither the platform's link is
// enabled, nor does the stack take what a platform delivers anyway.
TEST_F(NetworkSettings, WithoutANetworkNoDatagramComesIn)
{
    // The cases run in order on one instance, so each starts from the state the one before it
    // left.
    RecordingResource discover("ca/di", mInstance);
    ASSERT_EQ(otCoapStart(mInstance, OT_DEFAULT_COAP_PORT), OT_ERROR_NONE);
    ASSERT_EQ(otCoapAddResource(mInstance, &discover.record), OT_ERROR_NONE);
    const otIp6Address peer = OtTestPlatform::address("fd00::212:4b00:1a23:c4d");
    const std::vector<uint8_t> get = coapRequest(kConfirmable, 1, {"ca", "di"}).encode();
    // Hands the datagram straight to the stack, addressed to ff03::1, which skips the platform's
    // link check that inject() applies; the stack itself must drop it when no network runs.
    auto deliverAnyway = [&]
    {
        otMessageInfo info{};
        info.mSockAddr = OtTestPlatform::address("ff03::1");
        info.mSockPort = OT_DEFAULT_COAP_PORT;
        info.mPeerAddr = peer;
        info.mPeerPort = 49152;
        otPlatDatagramReceived(mInstance, get.data(), uint16_t(get.size()), &info);
    };

    struct Case
    {
        const char* name;
        bool ip6;
        bool key;
        bool thread;
        bool hears;
    };
    const Case cases[] = {
        {"IPv6 up, no key: Thread cannot start", true, false, true, false},
        {"IPv6 up, key, Thread not enabled", true, true, false, false},
        {"IPv6 up, key, Thread enabled", true, true, true, true},
        {"Thread stopped again", true, true, false, false},
        {"IPv6 down", false, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(otIp6SetEnabled(mInstance, c.ip6), OT_ERROR_NONE);
        // Return values go unchecked here because in later cases Thread is still running, and
        // these setters then return INVALID_STATE.
        otLinkSetPanId(mInstance, kPanId);
        if (c.key)
        {
            otThreadSetMasterKey(mInstance, &kMasterKey);
        }
        otThreadSetEnabled(mInstance, c.thread);
        // Hearing means exactly that Thread has a role and the platform's datagram link is on.
        EXPECT_EQ(otThreadGetDeviceRole(mInstance) != OT_DEVICE_ROLE_DISABLED, c.hears);
        EXPECT_EQ(OtTestPlatform::datagramEnabled(), c.hears);

        discover.calls.clear();
        EXPECT_EQ(OtTestPlatform::inject(get, peer, 49152, *otThreadGetMeshLocalEid(mInstance)),
                  c.hears);
        deliverAnyway();
        // With a network running, both the injected and the directly delivered request reach the
        // handler; without one, neither does.
        EXPECT_EQ(discover.calls.size(), c.hears ? 2u : 0u);
        // Running the tasklets and taking what they sent clears the replies before the next case.
        otTaskletsProcess(mInstance);
        OtTestPlatform::takeSent();
    }
}

TEST(ErrorNames, NamedCodesAndTheFallback)
{
    const struct
    {
        int code;
        const char* name;
    } cases[] = {{0, "OK"},
                 {3, "NoBufs"},
                 {7, "InvalidArgs"},
                 {13, "InvalidState"},
                 {23, "NotFound"},
                 {24, "Already"},
                 {25, "UnknownErrorType"},
                 {33, "UnknownErrorType"},
                 {200, "UnknownErrorType"},
                 {254, "UnknownErrorType"}};
    for (const auto& c : cases)
    {
        // Codes 25, 33, 200 and 254 all get the fallback name "UnknownErrorType".
        EXPECT_STREQ(otThreadErrorToString(otError(c.code)), c.name) << c.code;
    }
}

} // namespace
