#include "FuzzStack.h"

#include "TestPlatform.h"
#include "WorkerThread.h"

#include <openthread-host/config.h>
#include <openthread/link.h>
#include <openthread/message.h>
#include <openthread/tasklet.h>
#include <openthread/thread.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace PellworthFuzz
{

namespace
{

// Longer than the response cache keeps an acknowledgement (the CoAP
// exchange lifetime, 247 s).
constexpr uint32_t kBeyondExchangeLifetimeMs = 300000;

otInstance* bringUp(uint16_t bufferCount, uint16_t bufferSize)
{
    OtTestPlatform::reset();
    otHostSetMessagePool(bufferCount, bufferSize);
    otInstance* instance = otInstanceInitSingle();
    // The worker's start sequence, then the service's registration.
    otIp6SetEnabled(instance, true);
    otLinkSetPanId(instance, 0xC0DA);
    const otMasterKey key = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                              0xbb, 0xcc, 0xdd, 0xee, 0xff}};
    otThreadSetMasterKey(instance, &key);
    otLinkSetChannel(instance, 22);
    otThreadSetEnabled(instance, true);
    otThreadSetAutoStart(instance, true);
    Pellworth::WorkerThread::registerCoapResources(instance);
    runTasklets(instance);
    // One request before the first input: the stack's reusable libcoap PDU
    // starts with an empty buffer that only its end pointer refers to, which
    // LeakSanitizer takes for a leak in a process that parses nothing (such as
    // libFuzzer's -jobs supervisor). A parse grows it into an ordinary block.
    const std::vector<uint8_t> discover = {0x50, 0x01, 0x00, 0x01, 0xb2, 'c', 'a', 0x02, 'd', 'i'};
    OtTestPlatform::inject(discover, sourceAddress(0), sourcePort(0),
                           *otThreadGetMeshLocalEid(instance));
    runTasklets(instance);
    forgetExchanges(instance);
    return instance;
}

} // namespace

otInstance* stack(uint16_t bufferCount, uint16_t bufferSize)
{
    static otInstance* const instance = bringUp(bufferCount, bufferSize);
    return instance;
}

void silenceStandardOutput()
{
    const int nothing = ::open("/dev/null", O_WRONLY);
    if (nothing >= 0)
    {
        std::fflush(stdout);
        ::dup2(nothing, STDOUT_FILENO);
        ::close(nothing);
    }
}

otIp6Address sourceAddress(uint8_t choice)
{
    static const otIp6Address kSources[] = {
        OtTestPlatform::address("fd00::212:4b00:1a23:c4d"),
        OtTestPlatform::address("fd00::1"),
        OtTestPlatform::address("fe80::ffff:ffff:ffff:ffff"),
        OtTestPlatform::address("fd00::12:3"),
    };
    return kSources[choice % 4];
}

uint16_t sourcePort(uint8_t choice)
{
    static const uint16_t kPorts[] = {5683, 49152, 1, 65535};
    return kPorts[choice % 4];
}

otIp6Address destinationAddress(otInstance* instance, uint8_t choice)
{
    switch (choice % 4)
    {
    case 0:
        return OtTestPlatform::address("ff02::1");
    case 1:
        return OtTestPlatform::address("ff03::1");
    default:
        return *otThreadGetMeshLocalEid(instance);
    }
}

void runTasklets(otInstance* instance)
{
    otTaskletsProcess(instance);
    OtTestPlatform::takeSent();
}

void forgetExchanges(otInstance* instance)
{
    OtTestPlatform::advanceClock(kBeyondExchangeLifetimeMs);
    runTasklets(instance);
}

void checkEveryBufferBack(otInstance* instance)
{
    otBufferInfo info{};
    otMessageGetBufferInfo(instance, &info);
    if (info.mFreeBuffers != info.mTotalBuffers)
    {
        std::fprintf(stderr, "message buffers not back: %u of %u free\n",
                     unsigned{info.mFreeBuffers}, unsigned{info.mTotalBuffers});
        std::abort();
    }
}

} // namespace PellworthFuzz
