/*
 * Formats console log lines: each starts with a timestamp followed directly by the caller's text,
 * and std::endl flushes it at once.
 */
#include "ConsoleLog.h"

#include <openthread/thread.h>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

#include <charconv>
#include <cstdint>
#include <iostream>

namespace Pellworth
{

std::string logTimestamp()
{
    return Poco::DateTimeFormatter::format(Poco::Timestamp(),
                                           Poco::DateTimeFormat::ISO8601_FRAC_FORMAT);
}

void logLine(std::string_view text)
{
    std::cout << logTimestamp() << text << std::endl;
}

void logStackError(std::string_view what, otError error)
{
    // The numeric code is printed alongside the stack's name for it.
    std::cout << logTimestamp() << what << "Error " << static_cast<int>(error) << ": "
              << otThreadErrorToString(error) << std::endl;
}

ConsoleAddress::ConsoleAddress(const otIp6Address& address)
{
    char* position = mText;
    char* const end = mText + sizeof(mText);
    for (size_t group = 0; group < 8; ++group)
    {
        if (group > 0)
            *position++ = ':';
        // Two bytes in address order, the first the high byte.
        const unsigned value =
            (unsigned{address.mFields.m8[2 * group]} << 8) | address.mFields.m8[2 * group + 1];
        // Each group is at most 65535, which is five digits, so mText's 47 characters hold the
        // worst case and to_chars never runs out of room.
        position = std::to_chars(position, end, value).ptr;
    }
    mLength = static_cast<size_t>(position - mText);
}

} // namespace Pellworth
