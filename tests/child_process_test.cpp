// The tests' own child-process harness: what a started program gets from the
// test, and how its output is read back.
#include "support/ChildProcess.h"
#include "support/ProcessDescriptors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

using PellworthTest::ChildProcess;

// Waits until the process runs a program file with this name.
bool waitForExecOf(pid_t pid, const std::string& name)
{
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        std::error_code ignored;
        if (std::filesystem::read_symlink(exe, ignored).filename() == name)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ChildProcess, TheProgramGetsTheStandardDescriptorsOnly)
{
    // Held without close-on-exec, as a test runner may hand one down.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GT(inherited, STDERR_FILENO);

    ChildProcess::Options options;
    options.arguments = {"/bin/sleep", "30"};
    ChildProcess sleeper(options);
    ASSERT_TRUE(waitForExecOf(sleeper.pid(), "sleep"));
    // The program's own start may open a file for a moment (sleep reads the
    // locale's files), so wait for its own to close; an inherited one stays.
    std::string held;
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        held.clear();
        for (const PellworthTest::Descriptor& descriptor :
             PellworthTest::descriptorsAboveStandard(sleeper.pid()))
            held += " " + std::to_string(descriptor.number) + " " + descriptor.target;
        if (held.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(held, "");
    std::error_code ignored;
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(sleeper.pid()) + "/fd/0", ignored),
        "/dev/null");
    ::close(inherited);
}

TEST(ChildProcess, ErrorsToOutputKeepsTheOrderAndLinesAreReadOneAfterAnother)
{
    ChildProcess::Options options;
    options.arguments = {"/bin/sh", "-c", "echo one; echo two >&2; echo three; echo tail"};
    options.errorsToOutput = true;
    ChildProcess shell(options);

    size_t read = 0;
    EXPECT_EQ(shell.waitForLineStartingWith("t", read), std::string("two"));
    EXPECT_EQ(shell.waitForLineStartingWith("t", read), std::string("three"));
    EXPECT_EQ(shell.waitForLineStartingWith("t", read), std::string("tail"));
    EXPECT_EQ(shell.waitForLineStartingWith("t", read), std::nullopt);
    EXPECT_EQ(shell.waitForExit(), 0);
    EXPECT_EQ(shell.output(), "one\ntwo\nthree\ntail\n");
    EXPECT_EQ(shell.errors(), "");
}

} // namespace
