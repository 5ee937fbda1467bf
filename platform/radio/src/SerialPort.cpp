#include "SerialPort.h"

#include <openthread/platform/uart.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// One end of the port: a duplicate of a standard stream and, when it is a
// terminal, the settings it had before.
struct PortEnd
{
    int fd = -1;
    bool isTerminal = false;
    struct termios original = {};
};

std::mutex sPortLock;
bool sOpened = false;
PortEnd sInput;
PortEnd sOutput;
std::atomic<bool> sSendPending{false};

void makeRawInput(struct termios& aSettings)
{
    aSettings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // ISIG stays, so Ctrl-C still stops the service; OPOST stays for its log lines.
    aSettings.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
    aSettings.c_cflag &= ~(CSIZE | PARENB);
    aSettings.c_cflag |= CS8;
    aSettings.c_cc[VMIN] = 1;
    aSettings.c_cc[VTIME] = 0;
    cfsetispeed(&aSettings, B115200);
    cfsetospeed(&aSettings, B115200);
}

PortEnd openEnd(int aStandardFd)
{
    PortEnd end;
    end.fd = fcntl(aStandardFd, F_DUPFD_CLOEXEC, 0);
    if (end.fd < 0 || !isatty(end.fd) || tcgetattr(end.fd, &end.original) != 0)
        return end;
    struct termios raw = end.original;
    makeRawInput(raw);
    end.isTerminal = tcsetattr(end.fd, TCSANOW, &raw) == 0;
    return end;
}

void restoreEnd(const PortEnd& aEnd)
{
    if (aEnd.isTerminal)
        tcsetattr(aEnd.fd, TCSANOW, &aEnd.original);
}

void restoreAtExit()
{
    serialPortRestoreTerminal();
}

} // namespace

void serialPortOpen()
{
    std::lock_guard<std::mutex> lock(sPortLock);
    if (sOpened)
        return;
    sOpened = true;
    sInput = openEnd(STDIN_FILENO);
    sOutput = openEnd(STDOUT_FILENO);
    // Also at quick_exit: the service ends so while a worker may still run.
    if (sInput.isTerminal || sOutput.isTerminal)
    {
        std::atexit(restoreAtExit);
        std::at_quick_exit(restoreAtExit);
    }
}

void serialPortRestoreTerminal()
{
    // Output first: when both ends are one terminal, output saw it already
    // raw, and input's saved settings are the terminal's own.
    restoreEnd(sOutput);
    restoreEnd(sInput);
}

void serialPortPoll()
{
    if (sInput.fd >= 0)
    {
        struct pollfd waiting = {sInput.fd, POLLIN, 0};
        uint8_t buffer[256];
        if (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0)
        {
            ssize_t got = read(sInput.fd, buffer, sizeof(buffer));
            if (got > 0)
                otPlatUartReceived(buffer, static_cast<uint16_t>(got));
        }
    }
    if (sSendPending.exchange(false))
        otPlatUartSendDone();
}

void serialPortSend(const uint8_t* aData, uint16_t aLength)
{
    size_t done = 0;
    while (sOutput.fd >= 0 && done < aLength)
    {
        ssize_t written = write(sOutput.fd, aData + done, aLength - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    sSendPending = true;
}
