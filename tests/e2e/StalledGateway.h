#pragma once

#include <chrono>
#include <sys/types.h>

namespace PellworthTest
{

// A gateway that listens but never accepts, its backlog already full: the
// service's next connect blocks until this is gone.
class StalledGateway
{
public:
    StalledGateway();
    ~StalledGateway();

    StalledGateway(const StalledGateway&) = delete;
    StalledGateway& operator=(const StalledGateway&) = delete;

private:
    int mListenFd = -1;
    int mQueuedFd = -1;
};

// Send one non-confirmable request to the service on [::1]:5683 and wait for
// nothing: a "ca/te" reading (no reply comes while its connect blocks) and a
// "ca/di" discovery.
void sendReadingDatagram();
void sendDiscoveryDatagram();

// Waits until a thread of pid is blocked in a connect to a Unix-domain socket.
bool waitForBlockedConnect(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace PellworthTest
