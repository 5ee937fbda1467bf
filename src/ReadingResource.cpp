#include "CoapReply.h"
#include "ConsoleLog.h"
#include "MarkupJSON.h"
#include "UNIXSocketClient.h"
#include "WorkerThread.h"

#include <openthread/coap.h>
#include <openthread/message.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

namespace Pellworth
{

bool WorkerThread::isThisDaemon = false;
uint64_t WorkerThread::_sequenceNumber = 0;

namespace
{

// A field still at its marker is treated as missing.
constexpr int32_t kNoTemperature = 0;
constexpr uint32_t kNoHumidity = 0;
constexpr uint32_t kNoMotionCount = 0;
constexpr int16_t kNoLightLevel = -1;

struct Reading
{
    int32_t temperature = kNoTemperature;
    uint32_t humidity = kNoHumidity;
    uint32_t motionCount = kNoMotionCount;
    int16_t lightLevel = kNoLightLevel;
};

// The wire is little-endian whatever the host is.
uint32_t readUint32(const otMessage* message, uint16_t offset)
{
    uint8_t bytes[4] = {};
    otMessageRead(message, offset, bytes, sizeof(bytes));
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

uint16_t readUint16(const otMessage* message, uint16_t offset)
{
    uint8_t bytes[2] = {};
    otMessageRead(message, offset, bytes, sizeof(bytes));
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Which fields a payload holds follows from its length alone: up to three
// 32-bit fields in order, then a 16-bit light level. False when bytes are
// left over.
bool readPayload(const otMessage* message, Reading& reading)
{
    uint16_t position = otMessageGetOffset(message);
    uint16_t remaining = static_cast<uint16_t>(otMessageGetLength(message) - position);
    auto take = [&](uint16_t size)
    {
        const uint16_t at = position;
        position = static_cast<uint16_t>(position + size);
        remaining = static_cast<uint16_t>(remaining - size);
        return at;
    };
    // Once a 32-bit field is missing, so are the ones after it.
    if (remaining >= 4)
        reading.temperature = static_cast<int32_t>(readUint32(message, take(4)));
    if (remaining >= 4)
        reading.humidity = readUint32(message, take(4));
    if (remaining >= 4)
        reading.motionCount = readUint32(message, take(4));
    if (remaining >= 2)
        reading.lightLevel = static_cast<int16_t>(readUint16(message, take(2)));
    return remaining == 0;
}

// Tenths of a degree with exactly one digit after the point; the magnitude is
// taken in 64 bits so that INT32_MIN works.
std::string temperatureText(int32_t tenths)
{
    if (tenths == 0)
        return "0.0";
    char text[16];
    char* position = text;
    const int64_t signedTenths = tenths;
    const uint64_t magnitude =
        static_cast<uint64_t>(signedTenths < 0 ? -signedTenths : signedTenths);
    if (tenths < 0)
        *position++ = '-';
    // Room is kept for the point and the digit behind it.
    char* const digitsEnd = text + sizeof(text) - 2;
    position = std::to_chars(position, digitsEnd, magnitude / 10).ptr;
    position[0] = '.';
    position[1] = static_cast<char>('0' + magnitude % 10);
    return std::string(text, position + 2);
}

template <typename Number> std::string decimalText(Number value)
{
    char text[12];
    return std::string(text, std::to_chars(text, text + sizeof(text), value).ptr);
}

// Groups 5 to 8 of the sender's address in lower-case hex, unpadded, with no separator.
std::string sensorId(const otIp6Address& sender)
{
    char text[16];
    char* position = text;
    for (size_t byte = 8; byte < 16; byte += 2)
    {
        const unsigned group =
            (unsigned{sender.mFields.m8[byte]} << 8) | sender.mFields.m8[byte + 1];
        position = std::to_chars(position, text + sizeof(text), group, 16).ptr;
    }
    return std::string(text, position);
}

struct ReadingTexts
{
    std::string temperature;
    std::string humidity;
    std::string pir;
    std::string light;
};

ReadingTexts formTexts(const Reading& reading)
{
    ReadingTexts texts;
    texts.temperature = temperatureText(reading.temperature);
    // The humidity's text at its marker, "0", is its decimal text.
    texts.humidity = decimalText(reading.humidity);
    if (reading.motionCount != kNoMotionCount)
        texts.pir = decimalText(reading.motionCount);
    if (reading.lightLevel != kNoLightLevel)
        texts.light = decimalText(int{reading.lightLevel});
    return texts;
}

void writeReadingLine(const Reading& reading, const ReadingTexts& texts, const otIp6Address& sender)
{
    std::cout << "\n\r" << std::flush;
    std::cout << logTimestamp() << " Server received";
    if (reading.temperature != kNoTemperature)
        std::cout << " temperature " << texts.temperature << "*C";
    if (reading.humidity != kNoHumidity)
        std::cout << ", humidity " << texts.humidity << "%";
    if (reading.motionCount != kNoMotionCount)
        std::cout << ", PIR count " << texts.pir;
    if (reading.lightLevel != kNoLightLevel)
        std::cout << ", light level " << texts.light;
    std::cout << " from [" << ConsoleAddress(sender).text() << "]" << std::endl;
}

// 2.03 as an acknowledgement, whatever the request's type; the stack keeps it
// and answers a retransmission with it.
void acknowledge(otInstance* instance, const otMessage* request, const otMessageInfo* messageInfo)
{
    CoapReply reply(instance, request, OT_COAP_TYPE_ACKNOWLEDGMENT, OT_COAP_CODE_VALID);
    if (reply.message() == nullptr)
        return;
    const otError error = reply.send(messageInfo);
    if (error != OT_ERROR_NONE)
        logStackError(" Temperature ack failed: ", error);
}

void serveReading(otInstance* instance, const otMessage* request, const otMessageInfo* messageInfo)
{
    Reading reading;
    if (otCoapMessageGetCode(request) != OT_COAP_CODE_POST)
        return;
    if (!readPayload(request, reading))
        return;

    const ReadingTexts texts = formTexts(reading);
    if (!WorkerThread::isThisDaemon)
        writeReadingLine(reading, texts, messageInfo->mPeerAddr);

    const std::string id = sensorId(messageInfo->mPeerAddr);
    std::string json;
    // No lock: every handler runs on the radio's one dispatch thread.
    const uint64_t sequenceNumber = ++WorkerThread::_sequenceNumber;
    MarkupJSON::toJSON(id, sequenceNumber, texts.temperature, texts.humidity, texts.light,
                       texts.pir, json);
    UNIXSocketClient::sendToUNIXSocket(json);

    acknowledge(instance, request, messageInfo);
}

} // namespace

void WorkerThread::handleTemperature(void* context, otMessage* message,
                                     const otMessageInfo* messageInfo)
{
    try
    {
        serveReading(static_cast<otInstance*>(context), message, messageInfo);
    }
    catch (const std::exception&)
    {
        // Out of memory while forming the texts: the reading is dropped
        // unanswered, since nothing may unwind into the stack.
    }
}

} // namespace Pellworth
