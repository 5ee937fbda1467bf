/*
 * Tests how a network master key is parsed from text and read from a configuration setting.
 * parseNetworkKey takes exactly 32 hexadecimal digits, in either case, and yields 16 bytes in the
 * order written; every other form yields no key. readNetworkKey reads pellworth.network.masterKey,
 * expands references in it, and reports the key together with a problem of None, Missing or
 * Malformed instead of throwing.
 */
#include "NetworkKey.h"

#include <Poco/AutoPtr.h>
#include <Poco/Util/MapConfiguration.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{

using Pellworth::NetworkKeyProblem;
using Pellworth::parseNetworkKey;
using Pellworth::readNetworkKey;

// Copies the 16 bytes of m8 into a std::array, so that two keys compare with EXPECT_EQ and a
// failure prints every byte.
std::array<uint8_t, 16> bytesOf(const otMasterKey& key)
{
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = key.m8[i];
    return bytes;
}

TEST(NetworkKey, ThirtyTwoHexDigitsGiveTheBytesInOrder)
{
    const auto key = parseNetworkKey("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(key);
    // Digit pairs map to bytes from left to right: "00" becomes m8[0] and "ff" becomes m8[15].
    EXPECT_EQ(bytesOf(*key),
              (std::array<uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                       0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
}

TEST(NetworkKey, BothCasesGiveTheSameKey)
{
    const auto lower = parseNetworkKey("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    const auto upper = parseNetworkKey("0A1B2C3D4E5F60718293A4B5C6D7E8F9");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(bytesOf(*lower), bytesOf(*upper));
    // "0a" and "0A" both become 0x0a at the start, and "f9" and "F9" both become 0xf9 at the end.
    EXPECT_EQ(lower->m8[0], 0x0a);
    EXPECT_EQ(lower->m8[15], 0xf9);
}

TEST(NetworkKey, EveryOtherFormIsRefused)
{
    const std::string valid = "00112233445566778899aabbccddeeff";
    // Each case is one character off a valid key, or only shaped like one. The case with a NUL at
    // position 16 still has 32 characters, so the parser must look at the whole std::string and
    // not stop at the NUL as a C string would.
    const std::string cases[] = {
        "",
        valid.substr(0, 31),                // one digit short
        valid + "0",                        // one digit over
        valid.substr(0, 30),                // 15 bytes
        valid + "00",                       // 17 bytes
        "0x" + valid.substr(2),             // a prefix in place of two digits
        " " + valid.substr(1),              // blank at the start
        valid.substr(0, 31) + " ",          // blank at the end
        valid.substr(0, 31) + "g",          // not a hex digit
        "00:11:22:33:44:55:66:77:88:99:aa", // separators
        valid.substr(0, 16) + std::string(1, '\0') + valid.substr(17),
        "-0112233445566778899aabbccddeeff", // a sign
        "+0112233445566778899aabbccddeeff",
    };
    for (const std::string& text : cases)
        EXPECT_FALSE(parseNetworkKey(text)) << '"' << text << '"';
}

TEST(NetworkKey, SettingMissingMalformedOrGood)
{
    Poco::AutoPtr<Poco::Util::MapConfiguration> configuration(new Poco::Util::MapConfiguration);
    auto result = readNetworkKey(*configuration);
    EXPECT_FALSE(result.key);
    EXPECT_EQ(result.problem, NetworkKeyProblem::Missing);

    configuration->setString("pellworth.network.masterKey", "not a key");
    result = readNetworkKey(*configuration);
    EXPECT_FALSE(result.key);
    EXPECT_EQ(result.problem, NetworkKeyProblem::Malformed);

    // An empty setting is still present, so it counts as Malformed rather than Missing.
    configuration->setString("pellworth.network.masterKey", "");
    result = readNetworkKey(*configuration);
    EXPECT_FALSE(result.key);
    EXPECT_EQ(result.problem, NetworkKeyProblem::Malformed);

    configuration->setString("pellworth.network.masterKey", "ffeeddccbbaa99887766554433221100");
    result = readNetworkKey(*configuration);
    ASSERT_TRUE(result.key);
    EXPECT_EQ(result.problem, NetworkKeyProblem::None);
    EXPECT_EQ(result.key->m8[0], 0xff);
    EXPECT_EQ(result.key->m8[15], 0x00);
}

TEST(NetworkKey, ReferencesInTheSettingAreExpanded)
{
    Poco::AutoPtr<Poco::Util::MapConfiguration> configuration(new Poco::Util::MapConfiguration);
    configuration->setString("keys.site", "ffeeddccbbaa99887766554433221100");
    configuration->setString("pellworth.network.masterKey", "${keys.site}");
    const auto result = readNetworkKey(*configuration);
    ASSERT_TRUE(result.key);
    EXPECT_EQ(result.key->m8[0], 0xff);
}

TEST(NetworkKey, AReferenceThatCannotBeExpandedIsMalformedNotAnException)
{
    Poco::AutoPtr<Poco::Util::MapConfiguration> configuration(new Poco::Util::MapConfiguration);
    // The setting refers to itself, so the reference cannot be expanded; readNetworkKey must
    // report this as Malformed and let no exception out.
    configuration->setString("pellworth.network.masterKey", "${pellworth.network.masterKey}");
    Pellworth::ConfiguredNetworkKey result;
    EXPECT_NO_THROW(result = readNetworkKey(*configuration));
    EXPECT_FALSE(result.key);
    EXPECT_EQ(result.problem, NetworkKeyProblem::Malformed);
}

} // namespace
