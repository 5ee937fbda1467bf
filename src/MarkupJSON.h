#pragma once

#include <cstdint>
#include <string>

namespace Pellworth
{

// Builds the JSON text that the gateway software receives for one reading.
class MarkupJSON
{
public:
    MarkupJSON() {}
    ~MarkupJSON() {}

    // The texts are copied as they are; light and PIR are left out when empty.
    // out is replaced only on success.
    static bool toJSON(const std::string& sensorId, uint64_t sequenceNumber,
                       const std::string& temperature, const std::string& humidity,
                       const std::string& light, const std::string& pir, std::string& out);
};

} // namespace Pellworth
