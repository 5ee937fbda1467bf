/*
 * Helpers for reading log output: splitting a text into lines, and stripping a fixed-width UTC
 * timestamp from the start of a line.
 */
#include "LogLines.h"

namespace PellworthTest
{

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // An empty text gives no lines, and a final line end adds no empty line; "a\n\nb" gives "a",
    // "", "b".
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> textAfterTimestamp(const std::string& line)
{
    // 2026-12-15T19:45:53.299025Z
    const std::string pattern = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    if (line.size() < pattern.size())
        return std::nullopt;
    // Each 'd' in the pattern stands for any digit; every other character must match itself.
    for (size_t index = 0; index < pattern.size(); ++index)
    {
        const bool digit = line[index] >= '0' && line[index] <= '9';
        if (pattern[index] == 'd' ? !digit : line[index] != pattern[index])
            return std::nullopt;
    }
    // The rest starts right after the Z, so a separating space stays in it.
    return line.substr(pattern.size());
}

} // namespace PellworthTest
