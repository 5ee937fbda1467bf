#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PellworthBench
{

using Clock = std::chrono::steady_clock;

// The bench's own gateway software: takes each text on the Unix-domain socket
// to its end of stream and notes when it came and which reading it carries.
class BenchGateway
{
public:
    struct Arrival
    {
        Clock::time_point at;
        int64_t readingId; // the temperature in tenths; -1 when unreadable
    };

    explicit BenchGateway(const std::string& path);
    ~BenchGateway();

    BenchGateway(const BenchGateway&) = delete;
    BenchGateway& operator=(const BenchGateway&) = delete;

    std::vector<Arrival> arrivals();

private:
    void serve();

    std::string mPath;
    int mListenFd = -1;
    int mStopPipe[2] = {-1, -1};
    std::mutex mMutex;
    std::vector<Arrival> mArrivals;
    std::thread mThread;
};

// The temperature member of a reading message, in tenths; -1 when absent.
int64_t readingIdOf(const std::string& text);

} // namespace PellworthBench
