#ifndef FAKE_STACK_H_
#define FAKE_STACK_H_

#include <openthread/ip6.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Stands in for the Thread stack above the radio platform: records what the
// platform delivers and how often the alarm fires.

struct Delivery
{
    std::thread::id thread;
    otInstance* instance = nullptr;
    std::vector<uint8_t> data;
    otMessageInfo info = {};
};

// A distinct pointer; the platform only hands it back.
otInstance* fakeInstance();

std::vector<Delivery> takeDeliveries();

// Runs inside otPlatDatagramReceived, on the platform's dispatch thread.
void setDeliveryHook(std::function<void()> aHook);

// Runs the rendezvous until a datagram with aData has been delivered,
// discarding others; false after a generous time-out.
bool pumpUntilDelivered(const std::vector<uint8_t>& aData, Delivery& aDelivery);

unsigned alarmFiredCount();
void setAlarmHook(std::function<void(otInstance*)> aHook);

std::string addressText(const otIp6Address& aAddress);

#endif
