#include "FailingEncoder.h"

#include "MarkupJSON.h"

// Stands in for the reading encoder in its test binary (the real one is then
// not linked): it fails as the real one does when memory runs out, returning
// false with out unchanged, and keeps what it was given.
namespace PellworthTest
{

std::vector<EncoderCall> gEncoderCalls;

} // namespace PellworthTest

namespace Pellworth
{

bool MarkupJSON::toJSON(const std::string& sensorId, uint64_t sequenceNumber,
                        const std::string& temperature, const std::string& humidity,
                        const std::string& light, const std::string& pir, std::string& /*out*/)
{
    PellworthTest::gEncoderCalls.push_back(
        {sensorId, sequenceNumber, temperature, humidity, light, pir});
    return false;
}

} // namespace Pellworth
