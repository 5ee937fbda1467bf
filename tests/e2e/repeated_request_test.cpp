// A second termination request while the service stops changes nothing: the
// stop goes on to its normal end, the terminal gets its settings back and
// the exit status is 0. The worker is held up in a reading's connect to a
// gateway that never accepts, so the stop lasts until the test lets it go.
#include "E2eExpectations.h"
#include "StalledGateway.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/ProgramDirectory.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>

namespace PellworthTest
{
namespace
{

// The signals waiting for the whole process (ShdPnd), as a mask.
unsigned long long processPendingSignals(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("ShdPnd:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// Until the signal waits for the process or the process has ended.
void waitUntilTaken(ChildProcess& service, int number)
{
    const unsigned long long bit = 1ULL << (number - 1);
    const auto deadline = std::chrono::steady_clock::now() + seconds(5);
    while (service.running() && (processPendingSignals(service.pid()) & bit) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct SecondRequest
{
    int number;
    // Typed at the terminal, or empty for a kill.
    std::string keys;
    const char* name;
};

void PrintTo(const SecondRequest& request, std::ostream* out)
{
    *out << request.name;
}

class RepeatedRequest : public ::testing::TestWithParam<SecondRequest>
{
};

TEST_P(RepeatedRequest, DuringTheStopLeavesItsEndAsItIs)
{
    const SecondRequest& second = GetParam();
    std::optional<StalledGateway> gateway(std::in_place);
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    PseudoTerminal terminal;
    const termios before = terminal.settings();

    ChildProcess::Options options;
    options.arguments = {directory.program(), "63"};
    options.beforeExec = [&terminal] { terminal.becomeControllingTerminal(); };
    ChildProcess service(options);
    ASSERT_TRUE(terminal.waitForOutput(" Initialisation complete.")) << terminal.output();
    ASSERT_NE(terminalSettingsDifference(before, terminal.settings()), "");

    sendReadingDatagram();
    ASSERT_TRUE(waitForBlockedConnect(service.pid())) << terminal.output();
    waitUntilAwaitingSignal(service.pid());
    ASSERT_TRUE(terminal.type("\x03")); // Ctrl-C
    ASSERT_TRUE(waitUntilDoneAwaitingSignal(service.pid())) << terminal.output();

    if (second.keys.empty())
        service.signal(second.number);
    else
        ASSERT_TRUE(terminal.type(second.keys));
    waitUntilTaken(service, second.number);
    // The reading's connect fails now and the worker takes the stop.
    gateway.reset();

    EXPECT_EQ(service.waitForExit(seconds(40)), 0) << terminal.output() << service.errors();
    EXPECT_TRUE(terminal.waitForOutput(" Pellworth shuts down.")) << terminal.output();
    EXPECT_EQ(terminal.output().find(" Thread is frozen!"), std::string::npos) << terminal.output();
    EXPECT_EQ(terminalSettingsDifference(before, terminal.settings()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, RepeatedRequest,
                         ::testing::Values(SecondRequest{SIGINT, "\x03", "CtrlC"},
                                           SecondRequest{SIGQUIT, "\x1c", "CtrlBackslash"},
                                           SecondRequest{SIGTERM, "", "SIGTERM"}),
                         [](const ::testing::TestParamInfo<SecondRequest>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace PellworthTest
