/*
 * Builds one reading's JSON text by appending fixed fragments and the caller's texts in one fixed
 * order into a single reserved string, then moving it into out. Light and PIR each add a suffix to
 * the type name and a field to the payload only when their text is non-empty. An exception while
 * building, such as a failed allocation, is logged and yields false.
 */
#include "MarkupJSON.h"

#include <charconv>
#include <exception>
#include <iostream>
#include <string_view>

namespace Pellworth
{

namespace
{

constexpr std::string_view kTypeStart = "{ \"type\": \"NRV.tempHumidity";
constexpr std::string_view kLightSuffix = ".L";
constexpr std::string_view kMotionSuffix = ".M";
constexpr std::string_view kTemperature = "\", \"payload\": {  \"temperature\": ";
constexpr std::string_view kHumidity = ", \"temperatureUnit\": \"C\", \"humidity\": ";
constexpr std::string_view kLight = ", \"light\": ";
constexpr std::string_view kMotion = ", \"PIR\": ";
constexpr std::string_view kSensorId = " }, \"sensorId\": \"";
constexpr std::string_view kSequenceNumber = "\", \"sequenceNumber\": ";
constexpr std::string_view kEnd = " }";

// The largest value, 18446744073709551615, has 20 digits, so any sequence number fits.
constexpr size_t kMaxDigits = 20; // UINT64_MAX

} // namespace

bool MarkupJSON::toJSON(const std::string& sensorId, uint64_t sequenceNumber,
                        const std::string& temperature, const std::string& humidity,
                        const std::string& light, const std::string& pir, std::string& out)
{
    try
    {
        const bool hasLight = !light.empty();
        const bool hasMotion = !pir.empty();

        // The reserve counts both suffixes and both optional fields even when they are absent, so
        // it may overshoot but never falls short.
        std::string message;
        // One allocation for the whole message.
        message.reserve(kTypeStart.size() + kLightSuffix.size() + kMotionSuffix.size() +
                        kTemperature.size() + temperature.size() + kHumidity.size() +
                        humidity.size() + kLight.size() + light.size() + kMotion.size() +
                        pir.size() + kSensorId.size() + sensorId.size() + kSequenceNumber.size() +
                        kMaxDigits + kEnd.size());

        message += kTypeStart;
        // The light suffix comes first: with both present the type ends in ".L.M".
        if (hasLight)
            message += kLightSuffix;
        if (hasMotion)
            message += kMotionSuffix;
        message += kTemperature;
        message += temperature;
        message += kHumidity;
        message += humidity;
        if (hasLight)
        {
            message += kLight;
            message += light;
        }
        if (hasMotion)
        {
            message += kMotion;
            message += pir;
        }
        message += kSensorId;
        message += sensorId;
        message += kSequenceNumber;
        char digits[kMaxDigits];
        const auto converted = std::to_chars(digits, digits + sizeof(digits), sequenceNumber);
        // to_chars writes no terminator, so ptr marks the end; a sequence number of 42 appends the
        // two characters "42".
        message.append(digits, converted.ptr);
        message += kEnd;

        out = std::move(message);
        return true;
    }
    catch (const std::exception& e)
    {
        std::cout << "To JSON error: " << e.what() << std::endl;
        return false;
    }
}

} // namespace Pellworth
