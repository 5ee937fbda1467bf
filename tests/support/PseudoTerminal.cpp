#include "PseudoTerminal.h"

#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace PellworthTest
{

PseudoTerminal::PseudoTerminal()
{
    if (::openpty(&mController, &mDevice, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
}

PseudoTerminal::~PseudoTerminal()
{
    ::close(mController);
    ::close(mDevice);
}

termios PseudoTerminal::settings() const
{
    termios now{};
    ::tcgetattr(mDevice, &now);
    return now;
}

void PseudoTerminal::becomeControllingTerminal() const
{
    ::setsid();
    ::ioctl(mDevice, TIOCSCTTY, 0);
    ::dup2(mDevice, STDIN_FILENO);
    ::dup2(mDevice, STDOUT_FILENO);
    ::dup2(mDevice, STDERR_FILENO);
}

bool PseudoTerminal::waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (mOutput.find(text) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{mController, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(mController, buffer, sizeof(buffer));
        if (got > 0)
            mOutput.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool PseudoTerminal::type(const std::string& bytes)
{
    return ::write(mController, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

} // namespace PellworthTest
