#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PellworthTest
{

inline const char* const kGatewaySocketPath = "/dev/shm/NORVANETevalisUnixSocket";

// Plays the gateway software: listens on the Unix-domain stream socket and
// keeps what each connection carried up to its end of stream.
class GatewayListener
{
public:
    enum class Behaviour
    {
        ReadToEnd,   // the gateway as it should be
        CloseAtOnce, // accepts and closes without reading
        WriteBack,   // writes to the service before reading
    };

    struct Arrival
    {
        std::chrono::steady_clock::time_point at; // when its connection ended
        std::string text;
    };

    // A non-zero read timeout ends a connection that stalls in mid-text, so
    // that a stuck service cannot hold the listener for good.
    explicit GatewayListener(Behaviour behaviour = Behaviour::ReadToEnd,
                             const std::string& path = kGatewaySocketPath,
                             std::chrono::seconds readTimeout = std::chrono::seconds(0));
    ~GatewayListener();

    GatewayListener(const GatewayListener&) = delete;
    GatewayListener& operator=(const GatewayListener&) = delete;

    // Waits until at least count connections have ended; returns all texts so far.
    std::vector<std::string>
    waitForTexts(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<std::string> texts();
    std::vector<Arrival> arrivals();
    size_t connections();

private:
    void serve();

    Behaviour mBehaviour;
    std::string mPath;
    std::chrono::seconds mReadTimeout;
    int mListenFd = -1;
    int mStopPipe[2] = {-1, -1};
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mTexts;
    std::vector<std::chrono::steady_clock::time_point> mArrivalTimes;
    size_t mConnections = 0;
    std::thread mThread;
};

} // namespace PellworthTest
