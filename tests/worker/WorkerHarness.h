#pragma once

#include "WorkerThread.h"

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/LogLines.h"
#include "support/SensorReadings.h"
#include "support/SensorSocket.h"
#include "support/StreamCapture.h"

#include <openthread/link.h>
#include <openthread/thread.h>

#include <Poco/AutoPtr.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Thread.h>
#include <Poco/Util/Application.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WorkerTest
{

using namespace std::chrono_literals;

// From the support shared with the other tests.
using PellworthTest::kConfirmable;
using PellworthTest::kServiceAddress;
using PellworthTest::ProgramResult;
using PellworthTest::readFile;
using PellworthTest::readingPayload;
using PellworthTest::readingRequest;
using PellworthTest::runProgram;
using PellworthTest::SensorSocket;
using PellworthTest::splitLines;
using PellworthTest::textAfterTimestamp;

// A key for tests only; the service itself has none.
inline const char* const kTestKeyText = "00112233445566778899aabbccddeeff";
inline const char* const kOtherKeyText = "f0e1d2c3b4a5968778695a4b3c2d1e0f";

// Sends standard output and standard error to files of their own, so the
// lines of the worker, the handlers and the platforms can be read back.
class OutputCapture
{
public:
    OutputCapture();
    ~OutputCapture();

    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string out() const;
    std::string err() const;
    // Waits until standard output holds the text count times.
    bool waitForOut(const std::string& text, size_t count = 1,
                    std::chrono::milliseconds timeout = 10s) const;

private:
    PellworthTest::StreamCapture mOut;
    PellworthTest::StreamCapture mErr;
};

// Polls until the condition holds; false at time-out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Carries the configuration that the worker reads the key from.
class TestApplication
{
public:
    // Null: the setting is left out.
    explicit TestApplication(const char* keyText = kTestKeyText);

private:
    // Reference-counted: its destructor is not public.
    Poco::AutoPtr<Poco::Util::Application> mApplication;
};

// The process's arguments as the application hands them over; static storage,
// since the worker keeps the vector for the life of the process.
struct Arguments
{
    int argc;
    char** argv;
};
Arguments programOnly();

// One worker on a thread of its own, as the application shell runs it.
template <typename Worker = Pellworth::WorkerThread> class WorkerRun
{
public:
    explicit WorkerRun(Arguments arguments = programOnly()) : mWorker(&mQueue)
    {
        mWorker.setArguments(arguments.argc, arguments.argv);
    }
    ~WorkerRun();

    void start()
    {
        mThread.start(mWorker);
        mStarted = true;
    }
    void enqueue(Poco::Notification::Ptr notification) { mQueue.enqueueNotification(notification); }
    void enqueueStop();
    // True once run() has returned.
    bool join(std::chrono::milliseconds timeout = 15s);
    bool running() { return mThread.isRunning(); }
    Worker& worker() { return mWorker; }

private:
    Poco::NotificationQueue mQueue;
    Worker mWorker;
    Poco::Thread mThread;
    bool mStarted = false;
    bool mJoined = false;
};

void enqueueStopOn(Poco::NotificationQueue& queue);
[[noreturn]] void abortOnFrozenWorker();

template <typename Worker> void WorkerRun<Worker>::enqueueStop()
{
    enqueueStopOn(mQueue);
}

// A thread that has already finished is joined all the same: the join is
// what orders its last writes before the test's next reads (ThreadSanitizer).
// Poco throws on a second join, hence the flag.
template <typename Worker> bool WorkerRun<Worker>::join(std::chrono::milliseconds timeout)
{
    if (!mJoined)
        mJoined = mThread.tryJoin(static_cast<long>(timeout.count()));
    return mJoined;
}

template <typename Worker> WorkerRun<Worker>::~WorkerRun()
{
    // A thread never started would never be joined.
    if (!mStarted)
        return;
    if (mThread.isRunning())
        enqueueStop();
    if (!join())
        abortOnFrozenWorker();
}

// What the running stack holds, read under ot_mutex between two processing
// steps, the only time the worker is not in the stack.
struct StackView
{
    otDeviceRole role;
    otPanId panId;
    uint8_t channel;
    otMasterKey key;
    otIp6Address meshLocalEid;
};
// Needs a worker past its CoAP registration (the records carry the instance).
StackView viewStack();
// Waits until the stack has taken the role, returning the last view.
StackView waitForRole(otDeviceRole role, std::chrono::milliseconds timeout = 10s);

std::string hex(const uint8_t* bytes, size_t length);

std::vector<std::string> directoryEntries(const std::string& path);
std::string makeTemporaryDirectory();

} // namespace WorkerTest
