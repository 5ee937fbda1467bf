// The serial port on a terminal: raw input at 115200 baud with the signal keys
// and output processing kept, and the terminal's own settings back at exit.
#include "support/ChildProcess.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <termios.h>

namespace
{

using PellworthTest::ChildProcess;
using PellworthTest::PseudoTerminal;
using PellworthTest::terminalSettingsDifference;

ChildProcess::Options probeOn(const PseudoTerminal& aTerminal)
{
    ChildProcess::Options options;
    options.arguments = {RADIO_PROBE, "terminal"};
    options.beforeExec = [&aTerminal] { aTerminal.becomeControllingTerminal(); };
    return options;
}

// The probe on a fresh pseudo-terminal, as its controlling terminal.
class TerminalProbe
{
public:
    TerminalProbe() : mOriginal(mTerminal.settings()), mProbe(probeOn(mTerminal)) {}

    // Waits for the probe's "ready" line.
    bool waitReady() { return mTerminal.waitForOutput("ready", std::chrono::seconds(10)); }

    void type(const char* aBytes) { ASSERT_TRUE(mTerminal.type(aBytes)); }

    // The raw waitpid status, or -1 when the probe does not end within 10 s.
    int waitEnd()
    {
        return mProbe.waitForExit(std::chrono::seconds(10)) < 0 ? -1 : mProbe.waitStatus();
    }

    struct termios current() const { return mTerminal.settings(); }

    const struct termios& original() const { return mOriginal; }

private:
    PseudoTerminal mTerminal;
    struct termios mOriginal = {};
    ChildProcess mProbe;
};

TEST(RadioTerminal, RawInputWithSignalKeysThenTheOriginalSettingsBack)
{
    TerminalProbe probe;
    ASSERT_TRUE(probe.original().c_lflag & ICANON) << "a fresh terminal is canonical";
    ASSERT_TRUE(probe.waitReady());

    const struct termios raw = probe.current();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    EXPECT_FALSE(raw.c_iflag & IXON);
    EXPECT_TRUE(raw.c_lflag & ISIG);
    EXPECT_TRUE(raw.c_oflag & OPOST);
    EXPECT_EQ(CS8, raw.c_cflag & CSIZE);
    EXPECT_EQ(1, raw.c_cc[VMIN]);
    EXPECT_EQ(static_cast<speed_t>(B115200), cfgetispeed(&raw));
    EXPECT_EQ(static_cast<speed_t>(B115200), cfgetospeed(&raw));

    // One byte without a line end reaches the probe only in raw input.
    probe.type("q");
    int status = probe.waitEnd();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(terminalSettingsDifference(probe.original(), probe.current()), "");
}

TEST(RadioTerminal, CtrlCStillStopsTheProcess)
{
    TerminalProbe probe;
    ASSERT_TRUE(probe.waitReady());
    probe.type("\x03");
    int status = probe.waitEnd();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGINT, WTERMSIG(status));
}

} // namespace
