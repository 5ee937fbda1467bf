/*
 * Checks the "ca/te" handler end to end. A POST payload of up to four little-endian values is
 * parsed and logged as one console line. The values are turned into JSON by MarkupJSON and sent to
 * the gateway listener, and the request is acknowledged with an empty 2.03 Valid. Each reading
 * takes the next value of WorkerThread::_sequenceNumber, so tests track the count they expect and
 * read it back from the tail of the JSON. The sender's address gives both the console form
 * (decimal groups) and the sensor id (its last four groups in hex). Rejected methods and payload
 * lengths leave no reply, line, text or number.
 */
#include "MarkupJSON.h"
#include "ResourceFixture.h"
#include "WorkerThread.h"
#include "support/LibcoapDecoding.h"

#include <gtest/gtest.h>

#include <coap3/coap.h>

#include <string>
#include <vector>

namespace
{

using namespace PellworthTest;
using OtTestPlatform::SentDatagram;

// Builds the expected text with the real encoder, so these tests check the values passed to it
// rather than its layout.
std::string expectedJson(const std::string& sensorId, uint64_t sequenceNumber,
                         const std::string& temperature, const std::string& humidity,
                         const std::string& light, const std::string& pir)
{
    std::string json;
    Pellworth::MarkupJSON::toJSON(sensorId, sequenceNumber, temperature, humidity, light, pir,
                                  json);
    return json;
}

// The expected empty reply. 0x60 is version 1 and type Acknowledgement, ORed with the token
// length; then come 0x43 (2.03) and the message id, high byte first. A non-confirmable request is
// answered with this same acknowledgement, as the non-confirmable case further down checks.
std::vector<uint8_t> acknowledgementOf(const CoapRequest& request)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(0x60 | request.token.size()));
    bytes.push_back(0x43);
    bytes.push_back(static_cast<uint8_t>(request.messageId >> 8));
    bytes.push_back(static_cast<uint8_t>(request.messageId));
    for (const uint8_t byte : request.token)
        bytes.push_back(byte);
    return bytes;
}

// Returns everything after the sequenceNumber key, which is the last field, so a text numbered 7
// gives "7 }". Returns an empty string when the key is absent.
std::string sequenceOf(const std::string& json)
{
    const std::string key = "\"sequenceNumber\": ";
    const size_t at = json.find(key);
    return at == std::string::npos ? "" : json.substr(at + key.size());
}

using ReadingResourceTest = ResourceTest;

TEST_F(ReadingResourceTest, OnlyTheListedPayloadLengthsAreReadings)
{
    // Payloads are read as temperature (4 bytes), humidity (4), PIR count (4) and light (2), with
    // light always last. So 2 bytes is light alone, 6 is temperature and light, 12 is temperature,
    // humidity and PIR count, and 14 is all four.
    const std::vector<size_t> accepted = {0, 2, 4, 6, 8, 10, 12, 14};
    uint64_t expectedNumber = 0;
    for (size_t length = 0; length <= 20; ++length)
    {
        SCOPED_TRACE("payload of " + std::to_string(length) + " bytes");
        // Distinct, nowhere the marker values, so every field present is shown.
        std::vector<uint8_t> payload(length);
        for (size_t i = 0; i < length; ++i)
            payload[i] = static_cast<uint8_t>(0x11 + i);
        // Each request gets its own message id, so no request repeats the id of an earlier one.
        const CoapRequest request = reading(payload, static_cast<uint16_t>(0x100 + length));
        const std::vector<SentDatagram> sent = exchange(request);
        const bool isReading =
            std::find(accepted.begin(), accepted.end(), length) != accepted.end();
        if (isReading)
        {
            ++expectedNumber;
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes, acknowledgementOf(request));
            EXPECT_NE(takeOutput().find(" Server received"), std::string::npos);
            // Texts accumulate in the listener, so the wait is for the running total, not for one
            // new text.
            const std::vector<std::string> texts = mGateway->waitForTexts(expectedNumber);
            ASSERT_EQ(texts.size(), expectedNumber);
            EXPECT_EQ(sequenceOf(texts.back()), std::to_string(expectedNumber) + " }");
        }
        else
        {
            // Odd lengths and lengths over 14 are dropped without any reply, so even a confirmable
            // sender gets no acknowledgement.
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(takeOutput(), "");
        }
    }
    // A dropped request used no number and sent no text.
    EXPECT_EQ(Pellworth::WorkerThread::_sequenceNumber, accepted.size());
    EXPECT_EQ(mGateway->waitForTexts(accepted.size()).size(), accepted.size());
    // The listener saw one connection per accepted reading.
    EXPECT_EQ(mGateway->connections(), accepted.size());
}

// A payload with its expected line extras and the four strings the encoder should receive; an
// empty string marks a field that is left out.
struct ValueCase
{
    const char* name;
    std::vector<uint8_t> payload;
    std::string lineExtras;
    std::string temperature;
    std::string humidity;
    std::string light;
    std::string pir;
};

TEST_F(ReadingResourceTest, ValuesBecomeTheirTextsAndLineExtras)
{
    // Temperature is a signed 32-bit count of tenths: 0xd7 is 215, giving 21.5, and 0xffffffe7 is
    // -25, giving -2.5. Values between -1 and 0 keep their minus sign. A zero temperature,
    // humidity or PIR count is left off the line; the JSON still gets "0.0" and "0" for the first
    // two, but an empty PIR. Light is signed 16-bit: 0xffff is its absent marker, while 0 counts
    // as present.
    const std::vector<ValueCase> cases = {
        {"empty payload", {}, "", "0.0", "0", "", ""},
        {"light alone", {0x78, 0x00}, ", light level 120", "0.0", "0", "120", ""},
        {"light at its marker", {0xff, 0xff}, "", "0.0", "0", "", ""},
        {"light 0 is present", {0x00, 0x00}, ", light level 0", "0.0", "0", "0", ""},
        {"light -2", {0xfe, 0xff}, ", light level -2", "0.0", "0", "-2", ""},
        {"light lowest", {0x00, 0x80}, ", light level -32768", "0.0", "0", "-32768", ""},
        {"temperature 21.5", {0xd7, 0, 0, 0}, " temperature 21.5*C", "21.5", "0", "", ""},
        {"temperature -2.5", {0xe7, 0xff, 0xff, 0xff}, " temperature -2.5*C", "-2.5", "0", "", ""},
        {"temperature -0.5", {0xfb, 0xff, 0xff, 0xff}, " temperature -0.5*C", "-0.5", "0", "", ""},
        {"temperature -0.1", {0xff, 0xff, 0xff, 0xff}, " temperature -0.1*C", "-0.1", "0", "", ""},
        {"temperature 0.5", {0x05, 0, 0, 0}, " temperature 0.5*C", "0.5", "0", "", ""},
        {"temperature 20.0", {0xc8, 0, 0, 0}, " temperature 20.0*C", "20.0", "0", "", ""},
        {"temperature -20.0",
         {0x38, 0xff, 0xff, 0xff},
         " temperature -20.0*C",
         "-20.0",
         "0",
         "",
         ""},
        {"temperature lowest",
         {0x00, 0x00, 0x00, 0x80},
         " temperature -214748364.8*C",
         "-214748364.8",
         "0",
         "",
         ""},
        {"temperature highest",
         {0xff, 0xff, 0xff, 0x7f},
         " temperature 214748364.7*C",
         "214748364.7",
         "0",
         "",
         ""},
        {"temperature 0 sent", {0, 0, 0, 0}, "", "0.0", "0", "", ""},
        {"light follows the temperature",
         {0xd7, 0, 0, 0, 0x78, 0x00},
         " temperature 21.5*C, light level 120",
         "21.5",
         "0",
         "120",
         ""},
        {"humidity alone", {0, 0, 0, 0, 0x2d, 0, 0, 0}, ", humidity 45%", "0.0", "45", "", ""},
        {"humidity highest",
         {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
         ", humidity 4294967295%",
         "0.0",
         "4294967295",
         "",
         ""},
        {"humidity 0 sent",
         {0xd7, 0, 0, 0, 0, 0, 0, 0},
         " temperature 21.5*C",
         "21.5",
         "0",
         "",
         ""},
        {"humidity and light",
         {0, 0, 0, 0, 0x2d, 0, 0, 0, 0x78, 0},
         ", humidity 45%, light level 120",
         "0.0",
         "45",
         "120",
         ""},
        {"motion count",
         {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
         ", PIR count 3",
         "0.0",
         "0",
         "",
         "3"},
        {"motion count highest",
         {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
         ", PIR count 4294967295",
         "0.0",
         "0",
         "",
         "4294967295"},
        {"motion count 0 sent",
         {0, 0, 0, 0, 0x2d, 0, 0, 0, 0, 0, 0, 0},
         ", humidity 45%",
         "0.0",
         "45",
         "",
         ""},
        {"all four",
         {0xd7, 0, 0, 0, 0x2d, 0, 0, 0, 3, 0, 0, 0, 0x78, 0},
         " temperature 21.5*C, humidity 45%, PIR count 3, light level 120",
         "21.5",
         "45",
         "120",
         "3"},
        {"all four, light at its marker",
         {0xe7, 0xff, 0xff, 0xff, 0x2d, 0, 0, 0, 3, 0, 0, 0, 0xff, 0xff},
         " temperature -2.5*C, humidity 45%, PIR count 3",
         "-2.5",
         "45",
         "",
         "3"},
    };
    // Message ids start at 1 and follow the sequence number each reading should get, so after the
    // post-increment, messageId - 1 is the current count.
    uint16_t messageId = 1;
    for (const ValueCase& value : cases)
    {
        SCOPED_TRACE(value.name);
        EXPECT_EQ(exchange(reading(value.payload, messageId++)).size(), 1u);
        EXPECT_EQ(takeOutput(), readingLine(value.lineExtras, kSensorConsole));
        const std::vector<std::string> texts = mGateway->waitForTexts(messageId - 1u);
        ASSERT_EQ(texts.size(), messageId - 1u);
        EXPECT_EQ(texts.back(), expectedJson(kSensorId, messageId - 1u, value.temperature,
                                             value.humidity, value.light, value.pir));
    }
}

struct SenderCase
{
    const char* address;
    std::string console;
    std::string sensorId;
};

TEST_F(ReadingResourceTest, SenderAddressGivesConsoleFormAndSensorId)
{
    // The sensor id is the last four groups in hex without leading zeros, run together:
    // fe80::fd00:0:ffff:1 gives fd00, 0, ffff and 1, so fd000ffff1. The console form prints all
    // eight groups in decimal.
    const std::vector<SenderCase> cases = {
        {"fd00::", "64768:0:0:0:0:0:0:0", "0000"},
        {"fe80::fd00:0:ffff:1", "65152:0:0:0:64768:0:65535:1", "fd000ffff1"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "8193:3512:1:2:65535:65535:65535:65535",
         "ffffffffffffffff"},
        {"fd00::a:b0:c00:d000", "64768:0:0:0:10:176:3072:53248", "ab0c00d000"},
        // Unpadded groups can join alike: 1·23 and 12·3.
        {"fd00::1:23:1:23", "64768:0:0:0:1:35:1:35", "123123"},
        {"fd00::12:3:12:3", "64768:0:0:0:18:3:18:3", "123123"},
    };
    uint64_t number = 0;
    for (const SenderCase& sender : cases)
    {
        SCOPED_TRACE(sender.address);
        EXPECT_EQ(exchange(reading({}), sender.address).size(), 1u);
        EXPECT_EQ(takeOutput(), readingLine("", sender.console));
        const std::vector<std::string> texts = mGateway->waitForTexts(++number);
        ASSERT_EQ(texts.size(), number);
        EXPECT_EQ(texts.back(), expectedJson(sender.sensorId, number, "0.0", "0", "", ""));
    }
}

TEST_F(ReadingResourceTest, SeventhReadingGivesTheWorkedExample)
{
    // Six light-only readings (light 45) from another sender use numbers 1 to 6, so the next
    // reading is numbered 7.
    for (uint16_t i = 1; i <= 6; ++i)
        ASSERT_EQ(exchange(reading({0x2d, 0}, i), "fd00::9").size(), 1u);
    takeOutput();
    const std::vector<uint8_t> payload = {0xd7, 0x00, 0x00, 0x00, 0x2d, 0x00, 0x00,
                                          0x00, 0x03, 0x00, 0x00, 0x00, 0x78, 0x00};
    EXPECT_EQ(exchange(reading(payload, 7)).size(), 1u);
    // The sender's last groups 0x212, 0x4b00, 0x1a23 and 0xc4d print as 530, 19200, 6691 and 3149.
    EXPECT_EQ(takeOutput(), "\n\r<ts> Server received temperature 21.5*C, humidity 45%, PIR "
                            "count 3, light level 120 from [64768:0:0:0:530:19200:6691:3149]\n");
    const std::vector<std::string> texts = mGateway->waitForTexts(7);
    ASSERT_EQ(texts.size(), 7u);
    const std::string expected =
        "{ \"type\": \"NRV.tempHumidity.L.M\", \"payload\": {  \"temperature\": 21.5, "
        "\"temperatureUnit\": \"C\", \"humidity\": 45, \"light\": 120, \"PIR\": 3 }, "
        "\"sensorId\": \"2124b001a23c4d\", \"sequenceNumber\": 7 }";
    EXPECT_EQ(texts.back(), expected);
    EXPECT_EQ(texts.back().size(), 186u);
}

struct AckCase
{
    const char* name;
    uint8_t type;
    uint16_t messageId;
    std::vector<uint8_t> token;
};

TEST_F(ReadingResourceTest, AcknowledgementCarriesMessageIdAndTokenOnly)
{
    const std::vector<AckCase> cases = {
        {"no token", kConfirmable, 0x1234, {}},
        {"8-byte token", kConfirmable, 0xbeef, {1, 2, 3, 4, 5, 6, 7, 0xff}},
        {"message id 0", kConfirmable, 0, {0x42}},
        {"highest message id", kConfirmable, 0xffff, {0x42}},
        {"non-confirmable", kNonConfirmable, 0x0102, {0xaa, 0xbb}},
    };
    for (const AckCase& ack : cases)
    {
        SCOPED_TRACE(ack.name);
        CoapRequest request = reading({0xd7, 0, 0, 0}, ack.messageId);
        request.type = ack.type;
        request.token = ack.token;
        // Port 61616 shows that the reply goes back to the sender's own port and leaves from the
        // CoAP port.
        const std::vector<SentDatagram> sent = exchange(request, kSensor, 61616);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, acknowledgementOf(request));
        // The reply is 4 header bytes plus the token, with no options and no payload marker.
        EXPECT_EQ(sent[0].bytes.size(), 4u + ack.token.size());
        EXPECT_EQ(sent[0].info.mSockPort, OtTestPlatform::kCoapPort);
        EXPECT_EQ(sent[0].info.mPeerPort, 61616);
        const otIp6Address sensor = OtTestPlatform::address(kSensor);
        EXPECT_TRUE(std::equal(sensor.mFields.m8, sensor.mFields.m8 + 16,
                               sent[0].info.mPeerAddr.mFields.m8));

        // libcoap decodes the same bytes independently, confirming the type, the code and the
        // absence of payload and options.
        const LibcoapDecoded parsed = decodeWithLibcoap(sent[0].bytes);
        ASSERT_TRUE(parsed.parsed);
        EXPECT_EQ(parsed.type, COAP_MESSAGE_ACK);
        EXPECT_EQ(parsed.code, COAP_RESPONSE_CODE(203));
        EXPECT_EQ(parsed.messageId, ack.messageId);
        EXPECT_EQ(parsed.token, ack.token);
        EXPECT_TRUE(parsed.payload.empty());
        EXPECT_EQ(parsed.options.size(), 0u);
    }
}

// The repeated message id is answered with the same bytes, but the handler does not run: no line
// is written, no number is used and no text is sent.
TEST_F(ReadingResourceTest, RetransmissionIsAnsweredFromTheStackWithoutSecondText)
{
    const CoapRequest request = reading({0xd7, 0, 0, 0, 0x2d, 0, 0, 0}, 0x7777);
    const std::vector<SentDatagram> first = exchange(request);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(mGateway->waitForTexts(1).size(), 1u);
    takeOutput();

    const std::vector<SentDatagram> again = exchange(request);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].bytes, first[0].bytes);
    EXPECT_EQ(takeOutput(), "");

    // The next reading shows that no number and no text went to the repeat.
    ASSERT_EQ(exchange(reading({}, 0x7778)).size(), 1u);
    const std::vector<std::string> texts = mGateway->waitForTexts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(sequenceOf(texts[1]), "2 }");
    // Two readings opened two connections; the repeat opened none.
    EXPECT_EQ(mGateway->connections(), 2u);
}

TEST_F(ReadingResourceTest, OtherMethodsAreIgnored)
{
    uint16_t messageId = 0x500;
    for (const uint8_t method : {kCodeGet, kCodePut, kCodeDelete})
    {
        SCOPED_TRACE("method " + std::to_string(method));
        for (const uint8_t type : {kConfirmable, kNonConfirmable})
        {
            CoapRequest request = reading({0xd7, 0, 0, 0}, messageId++);
            request.code = method;
            request.type = type;
            // Neither a confirmable nor a non-confirmable request with these methods gets a reply
            // or a line.
            EXPECT_TRUE(exchange(request).empty());
            EXPECT_EQ(takeOutput(), "");
        }
    }
    // The first accepted reading is numbered 1, so none of the six ignored requests took a number.
    ASSERT_EQ(exchange(reading({}, messageId)).size(), 1u);
    const std::vector<std::string> texts = mGateway->waitForTexts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(sequenceOf(texts[0]), "1 }");
}

TEST_F(ReadingResourceTest, SequenceNumberWrapsToZero)
{
    // The counter is incremented before use. UINT64_MAX - 1 + 1 gives 18446744073709551615 for the
    // first reading, and the next increment wraps the unsigned counter to 0.
    Pellworth::WorkerThread::_sequenceNumber = UINT64_MAX - 1;
    ASSERT_EQ(exchange(reading({}, 1)).size(), 1u);
    ASSERT_EQ(exchange(reading({}, 2)).size(), 1u);
    const std::vector<std::string> texts = mGateway->waitForTexts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(sequenceOf(texts[0]), "18446744073709551615 }");
    EXPECT_EQ(sequenceOf(texts[1]), "0 }");
}

} // namespace
