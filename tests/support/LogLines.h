#pragma once

#include <optional>
#include <string>
#include <vector>

namespace PellworthTest
{

// The lines of a text, without their line ends; a last line without one too.
std::vector<std::string> splitLines(const std::string& text);

// The line without the ISO 8601 timestamp at its start, or nothing when it
// does not start with one.
std::optional<std::string> textAfterTimestamp(const std::string& line);

} // namespace PellworthTest
