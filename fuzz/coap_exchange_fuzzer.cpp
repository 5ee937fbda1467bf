// A sequence of datagrams with retransmissions and a moving clock, on a small
// message pool: exercises the response cache, the send queue and running out
// of buffers. The input is a list of steps, read front to back:
//
//   0x00 | sender(2 bits) dest(2 bits) . len(1) bytes(len)   a new datagram
//   0x01 | sender(2 bits) dest(2 bits) . which(1)            an earlier one again
//   0x02 | . hi(1) lo(1)                                     clock +(hi:lo * 16) ms
//   0x03 | .                                                 run the tasklets
//
// where the low two bits of the step byte give its kind and the rest its
// sender and destination choices.

#include "FuzzStack.h"
#include "TestPlatform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

// Small enough that a few queued replies exhaust it.
constexpr uint16_t kBufferCount = 12;
constexpr uint16_t kBufferSize = 32;
constexpr size_t kHistory = 16;
constexpr size_t kMaxSteps = 512;

class StepReader
{
public:
    StepReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool done() const { return mAt >= mSize; }
    uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::vector<uint8_t> bytes(size_t count)
    {
        const size_t available = count < mSize - mAt ? count : mSize - mAt;
        std::vector<uint8_t> out(mData + mAt, mData + mAt + available);
        mAt += available;
        return out;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

void deliver(otInstance* instance, const std::vector<uint8_t>& datagram, uint8_t step)
{
    OtTestPlatform::inject(datagram, PellworthFuzz::sourceAddress(step >> 2),
                           PellworthFuzz::sourcePort(step >> 4),
                           PellworthFuzz::destinationAddress(instance, step >> 6));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PellworthFuzz::silenceStandardOutput();
    PellworthFuzz::stack(kBufferCount, kBufferSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    otInstance* instance = PellworthFuzz::stack(kBufferCount, kBufferSize);
    StepReader reader(data, size);
    std::vector<std::vector<uint8_t>> history;
    for (size_t steps = 0; !reader.done() && steps < kMaxSteps; ++steps)
    {
        const uint8_t step = reader.byte();
        switch (step & 0x03)
        {
        case 0:
        {
            std::vector<uint8_t> datagram = reader.bytes(reader.byte());
            deliver(instance, datagram, step);
            if (history.size() < kHistory)
                history.push_back(std::move(datagram));
            else
                history[steps % kHistory] = std::move(datagram);
            break;
        }
        case 1:
        {
            const uint8_t which = reader.byte();
            if (!history.empty())
                deliver(instance, history[which % history.size()], step);
            break;
        }
        case 2:
        {
            const uint32_t ticks = uint32_t{reader.byte()} << 8 | reader.byte();
            OtTestPlatform::advanceClock(ticks * 16);
            break;
        }
        default:
            PellworthFuzz::runTasklets(instance);
            break;
        }
    }
    PellworthFuzz::runTasklets(instance);
    PellworthFuzz::forgetExchanges(instance);
    PellworthFuzz::checkEveryBufferBack(instance);
    return 0;
}
