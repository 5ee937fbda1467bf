/*
 * Starts the worker several times in one process with different key settings, and checks the lines
 * it writes and the state of the stack. Each start builds its own application and output capture,
 * reads the stack once initialisation is complete, and then stops and joins the worker before the
 * output is read back. The starts share one process, so whatever an earlier start stored is there
 * for the later ones.
 */
#include "WorkerHarness.h"

#include <posix-platform.h>

#include <gtest/gtest.h>

namespace
{

using namespace WorkerTest;

const std::string kMissingLine = " Network master key not applied: setting "
                                 "pellworth.network.masterKey is missing, it wants 32 "
                                 "hexadecimal digits";
const std::string kMalformedLine = " Network master key not applied: setting "
                                   "pellworth.network.masterKey is malformed, it wants 32 "
                                   "hexadecimal digits";
// The key line ends with one of these two, depending on whether an earlier start stored a network.
const std::string kNoNetwork = "; no network forms until it is set.";
const std::string kStoredNetwork = "; the stored network is used.";

struct Start
{
    std::vector<std::string> stages;
    StackView stack;
    std::string out;
    std::string err;
};

// A null keyText leaves the setting out. The stack is viewed while the worker is still running,
// since viewStack needs a worker past its CoAP registration.
Start startAndStop(const char* keyText)
{
    Start start;
    TestApplication application(keyText);
    OutputCapture capture;
    {
        WorkerRun<> run;
        run.start();
        EXPECT_TRUE(capture.waitForOut(" Initialisation complete."));
        start.stack = viewStack();
        run.enqueueStop();
        EXPECT_TRUE(run.join());
    }
    start.out = capture.out();
    start.err = capture.err();
    for (const std::string& line : splitLines(start.out))
        start.stages.push_back(textAfterTimestamp(line).value_or("<no timestamp> " + line));
    return start;
}

// An empty keyLine means that no key line is expected, as with a good key.
std::vector<std::string> stagesWith(const std::string& keyLine)
{
    std::vector<std::string> stages{std::string(" Thread Sensor Server ") + ca821x_get_version() +
                                    " initialising..."};
    if (!keyLine.empty())
        stages.push_back(keyLine);
    stages.push_back(" Initialisation complete.");
    stages.push_back(" Worker thread terminates.");
    return stages;
}

// Checks that the given text is written to neither stream, so a key, whether refused or applied,
// is never echoed.
void expectNotIn(const Start& start, const std::string& text)
{
    EXPECT_EQ(start.out.find(text), std::string::npos) << "on standard output: " << text;
    EXPECT_EQ(start.err.find(text), std::string::npos) << "on standard error: " << text;
}

// One process, starts in order: nothing stored at first, so each start without
// a usable key must leave the node without a network; then a good key forms
// one, and a later start without a key still resumes it.
TEST(WorkerKey, WithoutAUsableKeyNoNetworkIsFormedYetAStoredOneResumes)
{
    {
        SCOPED_TRACE("missing");
        const Start start = startAndStop(nullptr);
        EXPECT_EQ(start.stages, stagesWith(kMissingLine + kNoNetwork));
        EXPECT_EQ(start.stack.role, OT_DEVICE_ROLE_DISABLED);
    }

    const char* const malformed[] = {
        "00112233445566778899aabbccddeef",      // 31 digits
        "00112233445566778899aabbccddeeff00",   // 17 bytes
        "0x112233445566778899aabbccddeeff",     // a prefix
        "00112233445566778899aabbccddeefg",     // not hex
        "00112233-4455-6677-8899-aabbccddeeff", // separators
        "",
    };
    for (const char* text : malformed)
    {
        SCOPED_TRACE(std::string("malformed \"") + text + "\"");
        const Start start = startAndStop(text);
        EXPECT_EQ(start.stages, stagesWith(kMalformedLine + kNoNetwork));
        EXPECT_EQ(start.stack.role, OT_DEVICE_ROLE_DISABLED);
        // The empty case is skipped, since a search for an empty string always matches at position
        // 0.
        if (*text)
            expectNotIn(start, text);
    }

    StackView formed{};
    {
        SCOPED_TRACE("good key");
        const Start start = startAndStop(kTestKeyText);
        EXPECT_EQ(start.stages, stagesWith(""));
        formed = start.stack;
        EXPECT_EQ(formed.role, OT_DEVICE_ROLE_LEADER);
        EXPECT_EQ(hex(formed.key.m8, OT_MASTER_KEY_SIZE), kTestKeyText);
        expectNotIn(start, kTestKeyText);
    }

    {
        SCOPED_TRACE("missing after a network was stored");
        // With the setting gone, the stored network still comes back with the same mesh-local EID
        // and the key from the good start.
        const Start start = startAndStop(nullptr);
        EXPECT_EQ(start.stages, stagesWith(kMissingLine + kStoredNetwork));
        EXPECT_EQ(start.stack.role, OT_DEVICE_ROLE_LEADER);
        EXPECT_EQ(hex(start.stack.meshLocalEid.mFields.m8, OT_IP6_ADDRESS_SIZE),
                  hex(formed.meshLocalEid.mFields.m8, OT_IP6_ADDRESS_SIZE));
        EXPECT_EQ(hex(start.stack.key.m8, OT_MASTER_KEY_SIZE), kTestKeyText);
        expectNotIn(start, kTestKeyText);
    }
}

} // namespace
