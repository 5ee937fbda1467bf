#pragma once

#include <chrono>
#include <vector>

namespace PellworthBench
{

using Clock = std::chrono::steady_clock;

// Events per second between the first and the last of the times.
double ratePerSecond(const std::vector<Clock::time_point>& times);
double percentile(std::vector<double> values, double fraction);
double median(std::vector<double> values);

} // namespace PellworthBench
