/*
 * Sets up a Unix-domain listener at the gateway's socket path that never accepts, so the service's
 * connect to it blocks. It also sends raw CoAP requests that set that connect off, and watches
 * each thread's kernel wait channel for the moment it blocks.
 */
#include "StalledGateway.h"

#include "CoapNode.h"
#include "support/CoapEncoding.h"
#include "support/GatewayListener.h"
#include "support/SensorReadings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace PellworthTest
{

namespace
{

sockaddr_un gatewayAddress()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the size minus one keep the path NUL-terminated even if it were cut
    // short.
    std::strncpy(address.sun_path, kGatewaySocketPath, sizeof(address.sun_path) - 1);
    return address;
}

} // namespace

StalledGateway::StalledGateway()
{
    ::unlink(kGatewaySocketPath);
    const sockaddr_un address = gatewayAddress();
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    mQueuedFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A backlog of 0 holds one connection; this one fills it.
    if (mListenFd < 0 || mQueuedFd < 0 ||
        ::bind(mListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(mListenFd, 0) != 0 ||
        ::connect(mQueuedFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("stalled gateway: " + std::string(std::strerror(errno)));
}

StalledGateway::~StalledGateway()
{
    ::close(mQueuedFd);
    ::close(mListenFd);
    ::unlink(kGatewaySocketPath);
}

void sendReadingDatagram()
{
    // Temperature 21.5 only.
    sendDatagram(
        readingRequest(kNonConfirmable, 0x4242, {0x01}, {0xD7, 0x00, 0x00, 0x00}).encode());
}

void sendDiscoveryDatagram()
{
    sendDatagram(coapRequest(kNonConfirmable, kCodeGet, {"ca", "di"}, 0x4243, {0x02}).encode());
}

bool waitForBlockedConnect(pid_t pid, std::chrono::milliseconds timeout)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::error_code ignored;
        // With the error code, a process that has gone yields no entries instead of throwing, and
        // the loop goes on until the deadline.
        for (const auto& task : std::filesystem::directory_iterator(tasks, ignored))
        {
            std::ifstream in(task.path() / "wchan");
            std::string where;
            std::getline(in, where);
            // unix_wait_for_peer is where the kernel parks a stream connect to a listener whose
            // backlog is full.
            if (where == "unix_wait_for_peer")
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace PellworthTest
