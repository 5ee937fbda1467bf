// One datagram into the stack's CoAP receive path with the service's two
// resources registered. The first byte chooses the sender and whether the
// datagram came to the node's own address or to an all-nodes group; the rest
// is the datagram.

#include "FuzzStack.h"
#include "TestPlatform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PellworthFuzz::silenceStandardOutput();
    PellworthFuzz::stack();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 1 + UINT16_MAX)
        return 0;
    otInstance* instance = PellworthFuzz::stack();
    const uint8_t choice = data[0];
    const std::vector<uint8_t> datagram(data + 1, data + size);
    OtTestPlatform::inject(datagram, PellworthFuzz::sourceAddress(choice >> 2),
                           PellworthFuzz::sourcePort(choice >> 4),
                           PellworthFuzz::destinationAddress(instance, choice));
    PellworthFuzz::runTasklets(instance);
    PellworthFuzz::forgetExchanges(instance);
    PellworthFuzz::checkEveryBufferBack(instance);
    return 0;
}
