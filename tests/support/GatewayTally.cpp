/*
 * Turns the texts the gateway listener collected back into readings and weighs them against what
 * the simulated nodes saw acknowledged. parseGatewayText walks a text against the fixed texts of
 * one layout and collects the variable fields between them. parseGatewayTexts applies it to a
 * batch and counts the misfits. tallyReadings groups the arrivals by key and reading number to
 * count duplicates, out-of-order arrivals, losses and unacknowledged forwards, and describe
 * renders the counts as one line for a failed check.
 */
#include "GatewayTally.h"

#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace PellworthTest
{

namespace
{

// "temperature": 12.3 back to 123 tenths.
bool tenthsFromText(const std::string& text, uint32_t& tenths)
{
    // Accepts only digits, one point and exactly one digit after it. So "12.3" gives point 2 and
    // 12 * 10 + 3 = 123, while "12", "12.34" and anything with a minus sign are refused.
    const size_t point = text.find('.');
    if (point == std::string::npos || point == 0 || point + 2 != text.size() ||
        text.find_first_not_of("0123456789") != point || !std::isdigit(text[point + 1]))
        return false;
    tenths = static_cast<uint32_t>(std::stoul(text.substr(0, point)) * 10 +
                                   static_cast<unsigned>(text[point + 1] - '0'));
    return true;
}

} // namespace

std::optional<ForwardedReading> parseGatewayText(const std::string& text, ReadingLayout layout)
{
    // The exact layouts of a reading message; the numbers (and the sensor id,
    // next to last) stand between these fixed texts.
    static const std::vector<std::string> kTemperatureAndHumidity = {
        "{ \"type\": \"NRV.tempHumidity\", \"payload\": {  \"temperature\": ",
        ", \"temperatureUnit\": \"C\", \"humidity\": ",
        " }, \"sensorId\": \"",
        "\", \"sequenceNumber\": ",
        " }",
    };
    static const std::vector<std::string> kWithLightAndPir = {
        "{ \"type\": \"NRV.tempHumidity.L.M\", \"payload\": {  \"temperature\": ",
        ", \"temperatureUnit\": \"C\", \"humidity\": ",
        ", \"light\": ",
        ", \"PIR\": ",
        " }, \"sensorId\": \"",
        "\", \"sequenceNumber\": ",
        " }",
    };
    // Any layout other than TemperatureAndHumidity uses the light-and-PIR texts.
    const std::vector<std::string>& fixedTexts = layout == ReadingLayout::TemperatureAndHumidity
                                                     ? kTemperatureAndHumidity
                                                     : kWithLightAndPir;
    std::vector<std::string> fields;
    size_t at = 0;
    // Each fixed text must sit exactly at the current position. After every one but the last, the
    // run of hex digits, points and minus signs that follows is taken as a field, so the fields
    // come out in layout order: temperature, humidity, light and PIR when present, sensor id,
    // sequence number.
    for (size_t fixedText = 0; fixedText < fixedTexts.size(); ++fixedText)
    {
        const std::string& expected = fixedTexts[fixedText];
        if (text.compare(at, expected.size(), expected) != 0)
            return std::nullopt;
        at += expected.size();
        // The closing text has no field after it.
        if (fixedText + 1 == fixedTexts.size())
            break;
        const size_t end = text.find_first_not_of("0123456789abcdef.-", at);
        // With npos, substr takes the rest of the text.
        fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end;
        // An empty field means a fixed text was followed directly by some other character.
        if (fields.back().empty())
            return std::nullopt;
    }
    // Any text after the closing brace rejects the message.
    if (at != text.size())
        return std::nullopt;
    // Requires plain digits in every field between the temperature and the sensor id: the
    // humidity, plus light and PIR in the longer layout. The sensor id may hold hex letters and is
    // not checked.
    for (size_t field = 1; field + 2 < fields.size(); ++field)
        if (fields[field].find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
    if (fields.back().find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    ForwardedReading reading;
    // The temperature in tenths becomes the reading number and the humidity the key.
    if (!tenthsFromText(fields.front(), reading.reading))
        return std::nullopt;
    reading.key = static_cast<uint32_t>(std::stoul(fields[1]));
    reading.sequenceNumber = std::stoull(fields.back());
    return reading;
}

std::vector<ForwardedReading> parseGatewayTexts(const std::vector<std::string>& texts,
                                                size_t* unparsed, ReadingLayout layout)
{
    std::vector<ForwardedReading> out;
    size_t bad = 0;
    for (const std::string& text : texts)
    {
        if (const std::optional<ForwardedReading> reading = parseGatewayText(text, layout))
            out.push_back(*reading);
        else
            ++bad;
    }
    // unparsed is optional; when it is null, the count of rejected texts is dropped.
    if (unparsed != nullptr)
        *unparsed = bad;
    return out;
}

Tally tallyReadings(const std::vector<std::vector<uint32_t>>& acknowledged, uint32_t firstKey,
                    const std::vector<ForwardedReading>& forwarded)
{
    Tally tally;
    std::map<uint32_t, std::map<uint32_t, size_t>> arrivals;
    std::map<uint32_t, uint32_t> latest;
    for (const ForwardedReading& reading : forwarded)
    {
        // Testing key < firstKey first keeps the unsigned subtraction from wrapping; keys at or
        // past firstKey + acknowledged.size() are foreign too.
        if (reading.key < firstKey || reading.key - firstKey >= acknowledged.size())
        {
            ++tally.foreign;
            continue;
        }
        ++tally.forwarded;
        // Counts arrivals per key and reading number; a second or later copy is a duplicate and
        // skips the order check. For key 5 arriving as readings 1, 3, 2, 3 this gives forwarded 4,
        // duplicates 1 and outOfOrder 1 (the 2 after the 3).
        if (++arrivals[reading.key][reading.reading] > 1)
        {
            ++tally.duplicates;
            continue;
        }
        // latest starts at 0 for a new key, so a first arrival is never out of order; it holds the
        // highest reading seen, not the previous one.
        uint32_t& last = latest[reading.key];
        if (reading.reading < last)
            ++tally.outOfOrder;
        last = std::max(last, reading.reading);
    }
    for (size_t node = 0; node < acknowledged.size(); ++node)
    {
        const uint32_t key = firstKey + static_cast<uint32_t>(node);
        // The set drops repeated acknowledgements, so acknowledged counts distinct reading
        // numbers.
        const std::set<uint32_t> acked(acknowledged[node].begin(), acknowledged[node].end());
        tally.acknowledged += acked.size();
        for (uint32_t reading : acked)
            if (arrivals[key].count(reading) == 0)
                ++tally.lost;
        // Counted per distinct reading, so repeats of one unacknowledged reading add one.
        for (const auto& [reading, count] : arrivals[key])
            if (acked.count(reading) == 0)
                ++tally.forwardedUnacknowledged;
    }
    return tally;
}

std::string describe(const Tally& tally)
{
    std::ostringstream out;
    out << "readings acknowledged " << tally.acknowledged << ", forwarded " << tally.forwarded
        << ", duplicates " << tally.duplicates << ", lost " << tally.lost << ", out of order "
        << tally.outOfOrder << ", forwarded unacknowledged " << tally.forwardedUnacknowledged;
    // Other senders are named only when there were some.
    if (tally.foreign > 0)
        out << ", other senders " << tally.foreign;
    return out.str();
}

} // namespace PellworthTest
