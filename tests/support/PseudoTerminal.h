#pragma once

#include <chrono>
#include <string>
#include <termios.h>

namespace PellworthTest
{

// A pseudo-terminal: a child gets its device end as standard input and
// output; what the child writes there is collected from the other end, and
// what the test types there reaches the child.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int device() const { return mDevice; }
    termios settings() const;

    // For a child just before exec (async-signal-safe): a session of its own
    // with the device as its controlling terminal, standard input, output and
    // error.
    void becomeControllingTerminal() const;

    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::string& output() const { return mOutput; }
    // False when the bytes could not be written.
    bool type(const std::string& bytes);

private:
    int mController = -1;
    int mDevice = -1;
    std::string mOutput;
};

// What differs between two terminal settings (flags, speeds, control
// characters), as a text for a failed check; empty when they are the same.
std::string terminalSettingsDifference(const termios& expected, const termios& actual);

} // namespace PellworthTest
