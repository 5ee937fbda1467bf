/*
 * Runs the failure probe once for each kind of exception that the configuration can throw, each
 * time with a fresh state directory, and checks the exit status and the output. The first
 * argument, 63, is read as the node id, and the last argument names the kind of exception.
 */
#include "WorkerHarness.h"

#include <gtest/gtest.h>

namespace
{

using namespace WorkerTest;

struct FailureCase
{
    std::string kind;
    std::string line;
};

// An exception that ends the worker's run ends the process with one line and
// status 70, whatever its kind, instead of leaving a process that serves
// nothing.
TEST(WorkerFailure, EndsTheProcessWithOneLineAndStatus70)
{
    const FailureCase cases[] = {
        {"framework",
         " Worker thread ended by an exception: I/O error: configuration store unreadable"},
        {"standard", " Worker thread ended by an exception: configuration store unreadable"},
        {"other", " Worker thread ended by an exception: unknown exception"},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const std::string stateDirectory = makeTemporaryDirectory();
        const ProgramResult probe = runProgram({WORKER_FAILURE_PROBE, "63", c.kind},
                                               {"PELLWORTH_STATE_DIR=" + stateDirectory});
        EXPECT_EQ(probe.status, 70) << probe.out << probe.err;
        const std::vector<std::string> out = splitLines(probe.out);
        ASSERT_FALSE(out.empty()) << probe.err;
        // The failure line must be the last line the process writes.
        EXPECT_EQ(textAfterTimestamp(out.back()), c.line) << probe.out;
        size_t failureLines = 0;
        for (const std::string& line : out)
        {
            failureLines += line.find("Worker thread ended") != std::string::npos ? 1 : 0;
            // The failure comes at the key lookup, so the start sequence must never reach its
            // completion line.
            EXPECT_NE(textAfterTimestamp(line), " Initialisation complete.");
        }
        EXPECT_EQ(failureLines, 1u) << probe.out;
    }
}

} // namespace
