#pragma once

#include <openthread/error.h>
#include <openthread/ip6.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Pellworth
{

// ISO 8601 in UTC with microseconds and "Z".
std::string logTimestamp();

// One line on standard output: the timestamp, the text, a newline and a flush.
// The texts begin with a blank, e.g. " Initialisation complete.".
void logLine(std::string_view text);

// The line for a stack call that failed: timestamp, what, "Error <code>: <name>".
void logStackError(std::string_view what, otError error);

// A requester's address as the console shows it: the eight 16-bit groups in
// decimal, joined by ":", nothing shortened (fd00::1 is 64768:0:0:0:0:0:0:1).
class ConsoleAddress
{
public:
    explicit ConsoleAddress(const otIp6Address& address);

    std::string_view text() const { return std::string_view(mText, mLength); }

private:
    // Eight groups of up to five digits and seven colons.
    char mText[8 * 5 + 7];
    size_t mLength = 0;
};

} // namespace Pellworth
