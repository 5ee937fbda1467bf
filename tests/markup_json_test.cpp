/*
 * Tests MarkupJSON::toJSON by checking the text it produces. Two worked readings are compared byte
 * for byte, and the type suffix is checked against which of light and PIR are nonempty. Further
 * cases cover negative values written without quotes, full 64-bit sequence numbers and that out is
 * replaced rather than appended to. A final case makes an allocation fail and expects false, one
 * logged line on standard output and an unchanged out. encode fixes sensor "abc", temperature
 * "21.5" and humidity "45", so cases vary only light, PIR and sequence.
 */
#include "MarkupJSON.h"
#include "support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace
{

using Pellworth::MarkupJSON;

std::string encode(const std::string& light, const std::string& pir, uint64_t sequence = 1)
{
    std::string out;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(MarkupJSON::toJSON("abc", sequence, "21.5", "45", light, pir, out));
    return out;
}

TEST(MarkupJSON, WorkedExamplesAreByteIdentical)
{
    std::string out;
    ASSERT_TRUE(MarkupJSON::toJSON("2124b001a23c4d", 7, "21.5", "45", "120", "3", out));
    EXPECT_EQ(out, "{ \"type\": \"NRV.tempHumidity.L.M\", \"payload\": {  \"temperature\": 21.5, "
                   "\"temperatureUnit\": \"C\", \"humidity\": 45, \"light\": 120, \"PIR\": 3 }, "
                   "\"sensorId\": \"2124b001a23c4d\", \"sequenceNumber\": 7 }");
    // The size check also catches a stray or missing space, such as the two spaces after the
    // opening brace of payload.
    EXPECT_EQ(out.size(), 186u);

    // Empty light and PIR texts drop both members and both type suffixes.
    ASSERT_TRUE(MarkupJSON::toJSON("2124b001a23c4d", 8, "19.8", "52", "", "", out));
    EXPECT_EQ(out, "{ \"type\": \"NRV.tempHumidity\", \"payload\": {  \"temperature\": 19.8, "
                   "\"temperatureUnit\": \"C\", \"humidity\": 52 }, \"sensorId\": "
                   "\"2124b001a23c4d\", \"sequenceNumber\": 8 }");
    EXPECT_EQ(out.size(), 158u);
}

TEST(MarkupJSON, TypeSuffixesFollowTheOptionalMembers)
{
    struct Case
    {
        const char* light;
        const char* pir;
        const char* type;
        const char* payloadTail;
    };
    // Only emptiness decides presence: "0" still adds light and ".L", and texts such as "-2" and
    // "4294967295" are written exactly as given.
    const Case cases[] = {
        {"", "", "NRV.tempHumidity", "\"humidity\": 45 }"},
        {"0", "", "NRV.tempHumidity.L", "\"humidity\": 45, \"light\": 0 }"},
        {"", "3", "NRV.tempHumidity.M", "\"humidity\": 45, \"PIR\": 3 }"},
        {"-2", "4294967295", "NRV.tempHumidity.L.M",
         "\"humidity\": 45, \"light\": -2, \"PIR\": 4294967295 }"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        const std::string out = encode(c.light, c.pir);
        // rfind with position 0 can only match at the start, so this is a prefix check.
        EXPECT_EQ(out.rfind(std::string("{ \"type\": \"") + c.type + "\", \"payload\": {  ", 0),
                  0u);
        // Requiring the sensorId right after the tail shows the payload closes directly after its
        // last present member.
        EXPECT_NE(out.find(std::string(c.payloadTail) + ", \"sensorId\": \"abc\""),
                  std::string::npos)
            << out;
    }
}

TEST(MarkupJSON, NegativeTextsStandBare)
{
    std::string out;
    ASSERT_TRUE(MarkupJSON::toJSON("0", 1, "-2.5", "0", "-32768", "", out));
    EXPECT_NE(out.find("\"temperature\": -2.5, "), std::string::npos);
    EXPECT_NE(out.find("\"light\": -32768 }"), std::string::npos);
}

TEST(MarkupJSON, SequenceNumberIsFullUnsigned64BitDecimal)
{
    EXPECT_NE(encode("", "", 0).find("\"sequenceNumber\": 0 }"), std::string::npos);
    const std::string largest = encode("", "", std::numeric_limits<uint64_t>::max());
    const std::string tail = "\"sequenceNumber\": 18446744073709551615 }";
    // Comparing the end of the text checks all 20 digits of the largest uint64_t value.
    EXPECT_EQ(largest.substr(largest.size() - tail.size()), tail);
}

TEST(MarkupJSON, OutIsReplacedNotAppended)
{
    std::string out = "left over from an earlier reading";
    ASSERT_TRUE(MarkupJSON::toJSON("1", 2, "0.0", "0", "", "", out));
    EXPECT_EQ(out.front(), '{');
    EXPECT_EQ(out.back(), '}');
    EXPECT_EQ(out.find("left over"), std::string::npos);
}

TEST(MarkupJSON, FailedBuildLogsOneLineAndLeavesOutAlone)
{
    std::ostringstream captured;
    // Standard output is redirected into captured and restored before any expectation, so gtest's
    // own messages are not swallowed.
    std::streambuf* const saved = std::cout.rdbuf(captured.rdbuf());
    std::string out = "previous";
    // Long enough texts that nothing fits a small-string buffer.
    const std::string sensor(64, 'a');
    // The failure is armed just before the call and cleared just after it, so only toJSON's work
    // is affected.
    PellworthTest::failNextAllocation();
    const bool ok = MarkupJSON::toJSON(sensor, 1, "21.5", "45", "120", "3", out);
    PellworthTest::clearAllocationFailure();
    std::cout.rdbuf(saved);

    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "previous");
    // Exactly one line, holding the exception's what() text.
    EXPECT_EQ(captured.str(), "To JSON error: std::bad_alloc\n");
}

} // namespace
