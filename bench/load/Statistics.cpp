/*
 * Reduces a run's times and values to single figures: a rate over the span of the times, and a
 * percentile interpolated between sorted neighbours, with median as the 0.5 percentile. Empty
 * input gives 0.
 */
#include "Statistics.h"

#include <algorithm>
#include <cmath>

namespace PellworthBench
{

double ratePerSecond(const std::vector<Clock::time_point>& times)
{
    if (times.size() < 2)
        return 0;
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    const double seconds = std::chrono::duration<double>(*last - *first).count();
    // When all the times are equal, the span is 0 and so is the rate.
    return seconds > 0 ? static_cast<double>(times.size() - 1) / seconds : 0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double rank = fraction * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(rank));
    // high is clamped, so a fraction of 1 returns the largest value.
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

} // namespace PellworthBench
