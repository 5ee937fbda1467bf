// The serial port on a terminal: raw input at 115200 baud with the signal keys
// and output processing kept, and the terminal's own settings back at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{

// The probe on a fresh pseudo-terminal, as its controlling terminal.
class TerminalProbe
{
public:
    TerminalProbe()
    {
        EXPECT_EQ(0, openpty(&mMaster, &mSlave, nullptr, nullptr, nullptr));
        EXPECT_EQ(0, tcgetattr(mSlave, &mOriginal));
        mPid = fork();
        if (mPid == 0)
        {
            setsid();
            ioctl(mSlave, TIOCSCTTY, 0);
            dup2(mSlave, STDIN_FILENO);
            dup2(mSlave, STDOUT_FILENO);
            dup2(mSlave, STDERR_FILENO);
            close(mMaster);
            close(mSlave);
            execl(RADIO_PROBE, RADIO_PROBE, "terminal", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    ~TerminalProbe()
    {
        if (mPid > 0)
        {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        close(mMaster);
        close(mSlave);
    }

    // Waits for the probe's "ready" line.
    bool waitReady()
    {
        std::string output;
        for (int i = 0; i < 100 && output.find("ready") == std::string::npos; i++)
        {
            struct pollfd waiting = {mMaster, POLLIN, 0};
            if (poll(&waiting, 1, 100) <= 0)
                continue;
            char chunk[256];
            ssize_t got = read(mMaster, chunk, sizeof(chunk));
            if (got <= 0)
                return false;
            output.append(chunk, static_cast<size_t>(got));
        }
        return output.find("ready") != std::string::npos;
    }

    void type(const char* aBytes) { ASSERT_GT(write(mMaster, aBytes, std::strlen(aBytes)), 0); }

    // The raw waitpid status, or -1 when the probe does not end within 10 s.
    int waitEnd()
    {
        for (int i = 0; i < 2000; i++)
        {
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid)
            {
                mPid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    struct termios current() const
    {
        struct termios settings = {};
        tcgetattr(mSlave, &settings);
        return settings;
    }

    const struct termios& original() const { return mOriginal; }

private:
    int mMaster = -1;
    int mSlave = -1;
    pid_t mPid = -1;
    struct termios mOriginal = {};
};

void expectSameSettings(const struct termios& aExpected, const struct termios& aActual)
{
    EXPECT_EQ(aExpected.c_iflag, aActual.c_iflag);
    EXPECT_EQ(aExpected.c_oflag, aActual.c_oflag);
    EXPECT_EQ(aExpected.c_cflag, aActual.c_cflag);
    EXPECT_EQ(aExpected.c_lflag, aActual.c_lflag);
    EXPECT_EQ(cfgetispeed(&aExpected), cfgetispeed(&aActual));
    EXPECT_EQ(cfgetospeed(&aExpected), cfgetospeed(&aActual));
    EXPECT_EQ(0, std::memcmp(aExpected.c_cc, aActual.c_cc, sizeof(aExpected.c_cc)));
}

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
    expectSameSettings(probe.original(), probe.current());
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
