// One "ca/te" reading through the stack's CoAP service and the handler, on the
// stack's in-memory test platform: parsing, the Reading texts and the Sensor
// id, toJSON, the hand-over to a listening gateway socket, and the queued
// acknowledgement sent by the next tasklet run. The handler's helpers are not
// exposed, so this is where their cost shows. Needs the fixed socket path:
// run under tests/isolated.

#include "WorkerThread.h"
#include "support/GatewayListener.h"

#include <TestPlatform.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/tasklet.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

void setMessageId(std::vector<uint8_t>& request, uint16_t messageId)
{
    request[2] = static_cast<uint8_t>(messageId >> 8);
    request[3] = static_cast<uint8_t>(messageId);
}

// Confirmable POST "ca/te" with a 4-byte token and the 14-byte payload of
// 21.5 degrees, 45 %, PIR count 3 and light level 120.
std::vector<uint8_t> readingRequest(uint16_t messageId)
{
    std::vector<uint8_t> request = {0x44, 0x02, 0x00, 0x00, 0xC0, 0xDA, 0x00, 0x01, 0xB2, 'c',
                                    'a',  0x02, 't',  'e',  0xFF, 0xD7, 0x00, 0x00, 0x00, 0x2D,
                                    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x78, 0x00};
    setMessageId(request, messageId);
    return request;
}

void BM_handleTemperature(benchmark::State& state)
{
    PellworthTest::GatewayListener gateway;
    OtTestPlatform::reset();
    otInstance* instance = otInstanceInitSingle();
    otIp6SetEnabled(instance, true);
    Pellworth::WorkerThread::isThisDaemon = true; // no console line per reading
    Pellworth::WorkerThread::registerCoapResources(instance);

    const otIp6Address sender = OtTestPlatform::address("fd00::212:4b00:1a23:c4d");
    const otIp6Address gatewayAddress = OtTestPlatform::address("fd00::1");
    uint16_t messageId = 0;
    uint16_t port = 49152;
    size_t acknowledgements = 0;
    // A fresh message id (and after a wrap a fresh port) each time, so that
    // the stack's response cache never answers in the handler's place.
    std::vector<uint8_t> request = readingRequest(messageId);
    for (auto _ : state)
    {
        OtTestPlatform::inject(request, sender, port, gatewayAddress);
        otTaskletsProcess(instance);
        acknowledgements += OtTestPlatform::takeSent().size();
        if (++messageId == 0)
            ++port;
        setMessageId(request, messageId);
    }
    state.SetItemsProcessed(state.iterations());
    gateway.waitForTexts(static_cast<size_t>(state.iterations()));
    state.counters["acknowledged"] = benchmark::Counter(static_cast<double>(acknowledgements) /
                                                        static_cast<double>(state.iterations()));
    otInstanceFinalize(instance);
}

} // namespace

BENCHMARK(BM_handleTemperature);

BENCHMARK_MAIN();
