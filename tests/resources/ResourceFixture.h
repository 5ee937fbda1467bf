#pragma once

#include "support/CoapEncoding.h"
#include "support/GatewayListener.h"

#include <TestPlatform.h>
#include <openthread/instance.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace PellworthTest
{

// What the service writes to standard output. Writing into the capture
// allocates nothing (up to its reserve), like writing to a real stream, so
// that a test's failing allocation lands in the code under test.
class ConsoleCapture : public std::streambuf
{
public:
    ConsoleCapture()
    {
        mText.reserve(1 << 16);
        mSaved = std::cout.rdbuf(this);
    }
    ~ConsoleCapture() override { std::cout.rdbuf(mSaved); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& text() const { return mText; }
    void clear() { mText.clear(); }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            mText.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        mText.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::string mText;
    std::streambuf* mSaved = nullptr;
};

// Log timestamps (ISO 8601, UTC, microseconds, "Z") replaced by "<ts>", so
// that a whole output compares exactly; any other time form stays as it is.
std::string withoutTimestamps(const std::string& text);

// Each test starts as a fresh process would: a stack instance with nothing
// stored and the worker's network settings, the two resources registered,
// the sequence number at 0, a terminal (not a daemon), and the gateway
// listening. At the end every message buffer must be back in the pool.
class ResourceTest : public ::testing::Test
{
protected:
    static constexpr const char* kSensor = "fd00::212:4b00:1a23:c4d";
    static constexpr const char* kSensorConsole = "64768:0:0:0:530:19200:6691:3149";
    static constexpr const char* kSensorId = "2124b001a23c4d";
    static constexpr uint16_t kSensorPort = 49152;
    static constexpr uint16_t kDefaultBufferCount = 64;
    static constexpr uint16_t kDefaultBufferSize = 128;

    void SetUp() override;
    void TearDown() override;

    // A new stack instance with the given pool, as after a process start.
    void restartStack(uint16_t bufferCount, uint16_t bufferSize);
    // The same with the default pool and the resources not yet registered.
    void restartStackUnregistered();

    // Delivers the request to the stack as received from "from", runs the
    // stack's tasklets once (where replies go out), and returns what it sent.
    std::vector<OtTestPlatform::SentDatagram> exchange(const CoapRequest& request,
                                                       const char* from = kSensor,
                                                       uint16_t fromPort = kSensorPort);
    // The same, sent to a destination of the test's choice (a multicast group).
    std::vector<OtTestPlatform::SentDatagram> exchangeTo(const CoapRequest& request,
                                                         const otIp6Address& destination,
                                                         const char* from = kSensor,
                                                         uint16_t fromPort = kSensorPort);

    // Standard output since the last call, timestamps replaced by "<ts>".
    std::string takeOutput();

    std::vector<uint8_t> meshLocalEid() const;

    otInstance* mInstance = nullptr;
    ConsoleCapture mConsole;
    std::optional<GatewayListener> mGateway;

private:
    void startStack(uint16_t bufferCount, uint16_t bufferSize, bool registerResources = true);
    void stopStack();
};

// The token of the requests below.
inline const std::vector<uint8_t> kToken = {0xa1, 0xb2};

// A "ca/te" POST carrying payload.
CoapRequest reading(std::vector<uint8_t> payload, uint16_t messageId = 0x1234);
// A "ca/di" GET.
CoapRequest discovery(uint16_t messageId = 0x4321);

// The reading line as it stands after the timestamp is replaced.
std::string readingLine(const std::string& extras, const std::string& console);

} // namespace PellworthTest
