/*
 * Implements the in-memory platform and its test controls over one process-wide State: the clock
 * and single alarm, the instance datagrams go to, captured sends, a settings map and the random
 * generator's state. Test functions and otPlat* callbacks read and write the same State, and reset
 * replaces all of it. Delivery through inject works only after the stack has called
 * otPlatDatagramEnable, which it does when its link comes up.
 */
#include "TestPlatform.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <openthread/platform/alarm-milli.h>
#include <openthread/platform/datagram.h>
#include <openthread/platform/random.h>
#include <openthread/platform/settings.h>

namespace OtTestPlatform
{

namespace
{

// The starting state of the random sequence; reset restores it, so every run draws the same bytes.
constexpr uint64_t kRandomSeed = 0x5eed5eed5eed5eedull;
// A bound on how often one clock move may fire an alarm that keeps re-arming.
constexpr int kMaxFiresPerMove = 1000;

struct State
{
    uint32_t clock = 0;
    bool alarmRunning = false;
    uint32_t alarmT0 = 0;
    uint32_t alarmDt = 0;
    otInstance* alarmInstance = nullptr;
    otInstance* datagramInstance = nullptr;
    std::vector<SentDatagram> sent;
    std::map<uint16_t, std::vector<uint8_t>> settings;
    uint64_t random = kRandomSeed;
};

State& state()
{
    // A function-local static, created on first use and shared by the test side and the platform
    // callbacks.
    static State sState;
    return sState;
}

bool alarmDue()
{
    const State& s = state();
    // The unsigned difference survives wrap: T0 0xfffffff0, Dt 0x20 and clock 0x10 give 0x20, so
    // the alarm is due.
    return s.alarmRunning && s.clock - s.alarmT0 >= s.alarmDt;
}

// splitmix64: simple, and the same bytes in every run.
uint64_t nextRandom()
{
    uint64_t z = (state().random += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

void reset(uint32_t aClockMs)
{
    // Every field is replaced, including settings, captured sends and the datagram instance, not
    // only the clock.
    state() = State();
    state().clock = aClockMs;
}

otIp6Address address(const char* aText)
{
    otIp6Address result{};
    if (inet_pton(AF_INET6, aText, result.mFields.m8) != 1)
    {
        std::fprintf(stderr, "OtTestPlatform::address: not an IPv6 address: %s\n", aText);
        std::abort();
    }
    return result;
}

bool inject(const std::vector<uint8_t>& aBytes, const otIp6Address& aSource, uint16_t aSourcePort,
            const otIp6Address& aDestination, uint16_t aDestinationPort)
{
    otInstance* instance = state().datagramInstance;
    // No instance means the stack's link is down; the length has to fit the uint16_t parameter of
    // otPlatDatagramReceived.
    if (instance == nullptr || aBytes.size() > UINT16_MAX)
    {
        return false;
    }
    otMessageInfo info{};
    info.mSockAddr = aDestination;
    info.mSockPort = aDestinationPort;
    info.mPeerAddr = aSource;
    info.mPeerPort = aSourcePort;
    // Every injected datagram arrives with hop limit 64.
    info.mHopLimit = 64;
    otPlatDatagramReceived(instance, aBytes.data(), uint16_t(aBytes.size()), &info);
    return true;
}

bool datagramEnabled()
{
    return state().datagramInstance != nullptr;
}

const std::vector<SentDatagram>& sent()
{
    return state().sent;
}

std::vector<SentDatagram> takeSent()
{
    std::vector<SentDatagram> taken;
    // Swapping leaves the capture empty, so the next sent() shows only later sends.
    taken.swap(state().sent);
    return taken;
}

uint32_t now()
{
    return state().clock;
}

void advanceClock(uint32_t aMs)
{
    State& s = state();
    s.clock += aMs;
    // The alarm is cleared before each fire so the handler can re-arm it; a re-armed alarm already
    // due fires again within this move, at most 1000 times.
    for (int fired = 0; fired < kMaxFiresPerMove && alarmDue(); ++fired)
    {
        s.alarmRunning = false;
        otPlatAlarmMilliFired(s.alarmInstance);
    }
}

bool alarmRunning()
{
    return state().alarmRunning;
}

void clearSettings()
{
    state().settings.clear();
}

bool hasSetting(uint16_t aKey)
{
    return state().settings.count(aKey) != 0;
}

std::vector<uint8_t> setting(uint16_t aKey)
{
    const auto found = state().settings.find(aKey);
    return found == state().settings.end() ? std::vector<uint8_t>() : found->second;
}

void setSetting(uint16_t aKey, const std::vector<uint8_t>& aValue)
{
    state().settings[aKey] = aValue;
}

} // namespace OtTestPlatform

using OtTestPlatform::state;

uint32_t otPlatAlarmMilliGetNow(void)
{
    return state().clock;
}

void otPlatAlarmMilliStartAt(otInstance* aInstance, uint32_t aT0, uint32_t aDt)
{
    // There is one alarm: a new start replaces the earlier time and instance.
    state().alarmRunning = true;
    state().alarmT0 = aT0;
    state().alarmDt = aDt;
    state().alarmInstance = aInstance;
}

void otPlatAlarmMilliStop(otInstance*)
{
    state().alarmRunning = false;
}

void otPlatDatagramEnable(otInstance* aInstance)
{
    state().datagramInstance = aInstance;
}

void otPlatDatagramDisable(otInstance*)
{
    // Forgetting the instance makes inject return false until the link is enabled again.
    state().datagramInstance = nullptr;
}

otError otPlatDatagramSend(otInstance*, const uint8_t* aData, uint16_t aLength,
                           const otMessageInfo* aMessageInfo)
{
    // Each send is copied with its message info and always succeeds.
    state().sent.push_back(
        OtTestPlatform::SentDatagram{std::vector<uint8_t>(aData, aData + aLength), *aMessageInfo});
    return OT_ERROR_NONE;
}

otError otPlatRandomGetTrue(uint8_t* aOutput, uint16_t aOutputLength)
{
    for (uint16_t i = 0; i < aOutputLength; ++i)
    {
        // Each byte is the top byte of a fresh splitmix64 output, one draw per byte.
        aOutput[i] = uint8_t(OtTestPlatform::nextRandom() >> 56);
    }
    return OT_ERROR_NONE;
}

void otPlatSettingsInit(otInstance*) {}

otError otPlatSettingsGet(otInstance*, uint16_t aKey, int aIndex, uint8_t* aValue,
                          uint16_t* aValueLength)
{
    const auto found = state().settings.find(aKey);
    // Each key holds a single value, found only at index 0.
    if (aIndex != 0 || found == state().settings.end())
    {
        return OT_ERROR_NOT_FOUND;
    }
    const std::vector<uint8_t>& value = found->second;
    // At most the caller's buffer size is copied, but the full stored length is reported: 24
    // stored bytes into a 16-byte buffer copy 16 and set the length to 24.
    if (aValueLength != nullptr)
    {
        if (aValue != nullptr)
        {
            std::memcpy(aValue, value.data(),
                        value.size() < *aValueLength ? value.size() : *aValueLength);
        }
        *aValueLength = uint16_t(value.size());
    }
    return OT_ERROR_NONE;
}

otError otPlatSettingsSet(otInstance*, uint16_t aKey, const uint8_t* aValue, uint16_t aValueLength)
{
    // Any earlier value under the key is replaced.
    state().settings[aKey] = std::vector<uint8_t>(aValue, aValue + aValueLength);
    return OT_ERROR_NONE;
}

otError otPlatSettingsDelete(otInstance*, uint16_t aKey, int aIndex)
{
    // Any index below 1 erases the key's value; a missing key gives NOT_FOUND.
    if (aIndex > 0 || state().settings.erase(aKey) == 0)
    {
        return OT_ERROR_NOT_FOUND;
    }
    return OT_ERROR_NONE;
}
