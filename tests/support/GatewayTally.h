#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PellworthTest
{

// One reading as the gateway received it.
struct ForwardedReading
{
    uint32_t key = 0;     // the humidity: which node sent it
    uint32_t reading = 0; // the temperature in tenths: the node's reading number
    uint64_t sequenceNumber = 0;
};

// Which members a reading message has.
enum class ReadingLayout
{
    TemperatureAndHumidity,
    WithLightAndPir,
};

// Nothing when the text is not a reading message of exactly that layout.
std::optional<ForwardedReading>
parseGatewayText(const std::string& text,
                 ReadingLayout layout = ReadingLayout::TemperatureAndHumidity);

// Parses the texts; a text that is not a reading message is counted apart.
std::vector<ForwardedReading>
parseGatewayTexts(const std::vector<std::string>& texts, size_t* unparsed = nullptr,
                  ReadingLayout layout = ReadingLayout::TemperatureAndHumidity);

// What the gateway got against what the nodes had acknowledged.
struct Tally
{
    size_t acknowledged = 0;
    size_t forwarded = 0;  // texts of the nodes' readings, repeats included
    size_t duplicates = 0; // texts beyond the first of one reading
    size_t lost = 0;       // acknowledged readings that never arrived
    size_t outOfOrder = 0; // arrivals behind a later reading of the same node
    size_t forwardedUnacknowledged = 0;
    size_t foreign = 0; // texts of other senders (keys outside the fleet)
};

// acknowledged[i] holds the reading numbers of the node with key firstKey + i.
Tally tallyReadings(const std::vector<std::vector<uint32_t>>& acknowledged, uint32_t firstKey,
                    const std::vector<ForwardedReading>& forwarded);

std::string describe(const Tally& tally);

} // namespace PellworthTest
