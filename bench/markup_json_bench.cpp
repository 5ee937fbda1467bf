// The reading encoder on the two shapes of reading message: every optional
// member present, and none.

#include "MarkupJSON.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

// Each iteration formats the same sensor values into the one reused string, so the timing covers
// only the encoding and the writes into that string.
void runToJSON(benchmark::State& state, const std::string& light, const std::string& pir)
{
    const std::string sensorId = "2124b001a23c4d";
    const std::string temperature = "21.5";
    const std::string humidity = "45";
    // Incremented on every call, so each iteration formats a different sequence number.
    uint64_t sequenceNumber = 7;
    std::string out;
    for (auto _ : state)
    {
        Pellworth::MarkupJSON::toJSON(sensorId, sequenceNumber++, temperature, humidity, light, pir,
                                      out);
        benchmark::DoNotOptimize(out.data());
        // Together with DoNotOptimize, this keeps the compiler from dropping the writes into out.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // The byte count is estimated from the last output's length times the iteration count.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

void BM_toJSON_lightAndMotion(benchmark::State& state)
{
    runToJSON(state, "120", "3");
}

void BM_toJSON_noOptionalValues(benchmark::State& state)
{
    runToJSON(state, "", "");
}

} // namespace

BENCHMARK(BM_toJSON_lightAndMotion);
BENCHMARK(BM_toJSON_noOptionalValues);

BENCHMARK_MAIN();
