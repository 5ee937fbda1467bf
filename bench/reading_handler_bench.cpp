// One "ca/te" reading through the stack's CoAP service and the handler, on the
// stack's in-memory test platform: parsing, the Reading texts and the Sensor
// id, toJSON, the hand-over to a listening gateway socket, and the queued
// acknowledgement sent by the next tasklet run. The handler's helpers are not
// exposed, so this is where their cost shows. Needs the fixed socket path:
// run under tests/isolated.

#include "MarkupJSON.h"
#include "UNIXSocketClient.h"
#include "WorkerThread.h"
#include "support/GatewayListener.h"

#include <TestPlatform.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/link.h>
#include <openthread/tasklet.h>
#include <openthread/thread.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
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

// The benchmark's time is the whole reading path. Each iteration also runs
// toJSON and the socket client by themselves, interleaved so that both see
// the same machine; their difference is what the stack and the handler's own
// work (payload, Reading texts, Sensor id, acknowledgement) add.
void BM_handleTemperature(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    PellworthTest::GatewayListener gateway;
    OtTestPlatform::reset();
    otInstance* instance = otInstanceInitSingle();
    // The worker's start sequence: the node hears nothing without a network.
    otIp6SetEnabled(instance, true);
    otLinkSetPanId(instance, 0xC0DA);
    const otMasterKey key = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                              0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    otThreadSetMasterKey(instance, &key);
    otThreadSetEnabled(instance, true);
    Pellworth::WorkerThread::isThisDaemon = true; // no console line per reading
    Pellworth::WorkerThread::registerCoapResources(instance);

    const otIp6Address sender = OtTestPlatform::address("fd00::212:4b00:1a23:c4d");
    const otIp6Address gatewayAddress = OtTestPlatform::address("fd00::1");
    uint16_t messageId = 0;
    uint16_t port = 49152;
    size_t acknowledgements = 0;
    Clock::duration forwarding{};
    Clock::duration whole{};
    // A fresh message id (and after a wrap a fresh port) each time, so that
    // the stack's response cache never answers in the handler's place.
    std::vector<uint8_t> request = readingRequest(messageId);
    std::string json;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        OtTestPlatform::inject(request, sender, port, gatewayAddress);
        otTaskletsProcess(instance);
        const Clock::time_point handled = Clock::now();
        Pellworth::MarkupJSON::toJSON("2124b001a23c4d", messageId, "21.5", "45", "120", "3", json);
        Pellworth::UNIXSocketClient::sendToUNIXSocket(json);
        const Clock::time_point forwarded = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(handled - start).count());
        whole += handled - start;
        forwarding += forwarded - handled;

        acknowledgements += OtTestPlatform::takeSent().size();
        if (++messageId == 0)
            ++port;
        setMessageId(request, messageId);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    gateway.waitForTexts(2 * static_cast<size_t>(state.iterations()));
    state.counters["acknowledged"] = static_cast<double>(acknowledgements) / iterations;
    state.counters["forwarding_ns"] =
        std::chrono::duration<double, std::nano>(forwarding).count() / iterations;
    state.counters["beyond_forwarding_ns"] =
        std::chrono::duration<double, std::nano>(whole - forwarding).count() / iterations;
    otInstanceFinalize(instance);
}

} // namespace

BENCHMARK(BM_handleTemperature)->UseManualTime();

BENCHMARK_MAIN();
