#pragma once

#include <string>

namespace PellworthTest
{

inline const std::string kBanner = "Pellworth, version: 191003A";

// The sensor node's address on our loopback and how the service shows it.
inline const std::string kSensorAddress = "fd00::212:4b00:1a23:c4d";
inline const std::string kSensorConsoleAddress = "64768:0:0:0:530:19200:6691:3149";

// temperature 21.5, humidity 45, PIR count 3, light level 120
inline const std::string kFullReading = "%D7%00%00%00%2D%00%00%00%03%00%00%00%78%00";

inline std::string fullReadingJson(unsigned sequenceNumber)
{
    return "{ \"type\": \"NRV.tempHumidity.L.M\", \"payload\": {  \"temperature\": 21.5, "
           "\"temperatureUnit\": \"C\", \"humidity\": 45, \"light\": 120, \"PIR\": 3 }, "
           "\"sensorId\": \"2124b001a23c4d\", \"sequenceNumber\": " +
           std::to_string(sequenceNumber) + " }";
}

} // namespace PellworthTest
