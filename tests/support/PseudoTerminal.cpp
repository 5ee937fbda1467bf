/*
 * Wraps a pseudo-terminal pair. The device end is handed to a child, which can make it its
 * controlling terminal and standard streams. The test reads the child's output and types input at
 * the controller end. waitForOutput gathers everything read into one growing buffer, and
 * terminalSettingsDifference compares two termios values for a failure message.
 */
#include "PseudoTerminal.h"

#include <cstring>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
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
    // Zeroed first, so a failed tcgetattr gives all-zero settings.
    termios now{};
    ::tcgetattr(mDevice, &now);
    return now;
}

// setsid must come first, because TIOCSCTTY only gives a terminal to a session leader that has
// none yet. The dup2 calls then replace standard input, output and error with the device.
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
    // The search covers all output gathered so far, so text read by an earlier call still counts;
    // the buffer is never cleared.
    while (mOutput.find(text) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{mController, POLLIN, 0};
        // A poll timeout or interruption loops back to the deadline check.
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
    // A single write; a partial write counts as failure.
    return ::write(mController, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

namespace
{

void noteDifference(std::string& differences, const char* what, unsigned long expected,
                    unsigned long actual)
{
    // A difference reads as, for instance, "c_cc[4] 0 instead of 1; ", with the actual value
    // first.
    if (expected != actual)
        differences += std::string(what) + " " + std::to_string(actual) + " instead of " +
                       std::to_string(expected) + "; ";
}

} // namespace

std::string terminalSettingsDifference(const termios& expected, const termios& actual)
{
    std::string differences;
    noteDifference(differences, "c_iflag", expected.c_iflag, actual.c_iflag);
    noteDifference(differences, "c_oflag", expected.c_oflag, actual.c_oflag);
    noteDifference(differences, "c_cflag", expected.c_cflag, actual.c_cflag);
    noteDifference(differences, "c_lflag", expected.c_lflag, actual.c_lflag);
    noteDifference(differences, "input speed", cfgetispeed(&expected), cfgetispeed(&actual));
    noteDifference(differences, "output speed", cfgetospeed(&expected), cfgetospeed(&actual));
    // All NCCS control-character slots are compared.
    for (size_t index = 0; index < NCCS; ++index)
    {
        const std::string what = "c_cc[" + std::to_string(index) + "]";
        noteDifference(differences, what.c_str(), expected.c_cc[index], actual.c_cc[index]);
    }
    return differences;
}

} // namespace PellworthTest
