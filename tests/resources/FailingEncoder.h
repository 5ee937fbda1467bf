#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PellworthTest
{

// The arguments of one call of the failing encoder.
struct EncoderCall
{
    std::string sensorId;
    uint64_t sequenceNumber;
    std::string temperature;
    std::string humidity;
    std::string light;
    std::string pir;
};

extern std::vector<EncoderCall> gEncoderCalls;

} // namespace PellworthTest
