// One hand-over to the gateway software: connect, one send, close, against a
// listener that reads each connection to its end. Needs the fixed socket
// path, so it runs under tests/isolated.

#include "UNIXSocketClient.h"
#include "support/GatewayListener.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

const std::string kReading =
    "{ \"type\": \"NRV.tempHumidity.L.M\", \"payload\": {  \"temperature\": 21.5, "
    "\"temperatureUnit\": \"C\", \"humidity\": 45, \"light\": 120, \"PIR\": 3 }, "
    "\"sensorId\": \"2124b001a23c4d\", \"sequenceNumber\": 7 }";

void BM_sendToUNIXSocket(benchmark::State& state)
{
    PellworthTest::GatewayListener gateway;
    size_t failures = 0;
    for (auto _ : state)
        if (!Pellworth::UNIXSocketClient::sendToUNIXSocket(kReading))
            ++failures;
    state.SetItemsProcessed(state.iterations());
    gateway.waitForTexts(static_cast<size_t>(state.iterations()));
    state.counters["failures"] = static_cast<double>(failures);
}

} // namespace

BENCHMARK(BM_sendToUNIXSocket);

BENCHMARK_MAIN();
