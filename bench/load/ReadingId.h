#pragma once

#include <cstdint>
#include <string>

namespace PellworthBench
{

// The temperature member of a reading message, in tenths; -1 when absent. The
// load generator puts each reading's id there.
int64_t readingIdOf(const std::string& text);

} // namespace PellworthBench
