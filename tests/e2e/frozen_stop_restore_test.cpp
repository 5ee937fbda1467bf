// A stop that gives up on a frozen worker still undoes what the start did to
// the outside: the terminal's settings and the daemon's pid file. The worker
// freezes after the radio is up, in a reading's connect to a gateway that
// never accepts.
#include "E2eExpectations.h"
#include "StalledGateway.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/ProgramDirectory.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace PellworthTest
{
namespace
{

const std::string kLogDirectory = "/opt/pellworth";
const std::string kLogFile = "/opt/pellworth/pellworth.log";
// 30 s of drain wait, and a generous margin against a hang.
const auto kFrozenStop = seconds(90);

bool waitForFileText(const std::string& path, const std::string& text,
                     std::chrono::milliseconds timeout = seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (readFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(FrozenStopRestore, TerminalGetsItsSettingsBack)
{
    StalledGateway gateway;
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    PseudoTerminal terminal;
    const termios before = terminal.settings();

    ChildProcess::Options options;
    options.arguments = {directory.program(), "61"};
    const int device = terminal.device();
    options.beforeExec = [device]
    {
        ::dup2(device, STDIN_FILENO);
        ::dup2(device, STDOUT_FILENO);
    };
    ChildProcess service(options);
    ASSERT_TRUE(terminal.waitForOutput(" Initialisation complete.")) << terminal.output();
    // The radio platform has taken the terminal as its serial port.
    EXPECT_NE(terminalSettingsDifference(before, terminal.settings()), "");

    sendReadingDatagram();
    ASSERT_TRUE(waitForBlockedConnect(service.pid())) << terminal.output();
    waitUntilAwaitingSignal(service.pid());
    service.signal(SIGTERM);
    ASSERT_TRUE(terminal.waitForOutput(" Thread is frozen!", kFrozenStop)) << terminal.output();
    EXPECT_EQ(service.waitForExit(kFrozenStop), 0) << service.errors();
    EXPECT_TRUE(terminal.waitForOutput(" Pellworth shuts down.")) << terminal.output();

    EXPECT_EQ(terminalSettingsDifference(before, terminal.settings()), "");
}

TEST(FrozenStopRestore, DaemonRemovesItsPidFile)
{
    std::filesystem::remove_all(kLogDirectory);
    std::filesystem::create_directory(kLogDirectory);
    StalledGateway gateway;
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    // Relative, as an operator may give it: the daemon is in "/" by the end.
    const std::string pidFile = directory.file("pellworth.pid");

    ChildProcess::Options options;
    options.arguments = {directory.program(), "62", "--daemon", "--pidfile=pellworth.pid"};
    const std::string start = directory.path();
    options.beforeExec = [start]
    {
        if (::chdir(start.c_str()) != 0)
            ::_exit(126);
    };
    ChildProcess launcher(options);
    EXPECT_EQ(launcher.waitForExit(), 0) << launcher.errors();
    ASSERT_TRUE(waitForFileText(pidFile, "\n"));
    const pid_t daemon = static_cast<pid_t>(std::stol(readFile(pidFile)));
    ASSERT_TRUE(waitForFileText(kLogFile, " Initialisation complete.\n")) << readFile(kLogFile);

    sendReadingDatagram();
    ASSERT_TRUE(waitForBlockedConnect(daemon)) << readFile(kLogFile);
    waitUntilAwaitingSignal(daemon);
    ::kill(daemon, SIGTERM);
    EXPECT_EQ(waitForOrphanExit(daemon, kFrozenStop), 0);
    EXPECT_NE(readFile(kLogFile).find(" Thread is frozen!\n"), std::string::npos)
        << readFile(kLogFile);
    EXPECT_FALSE(fileExists(pidFile));
}

} // namespace
} // namespace PellworthTest
