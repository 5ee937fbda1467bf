#include "WorkerHarness.h"

#include "support/ChildProcess.h"

#include <QZ/Utility/Notification.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace WorkerTest
{

namespace
{

std::string makeTemporaryFile(const char* stem)
{
    std::string path = std::string("/tmp/") + stem + "-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
    ::close(fd);
    return path;
}

int redirect(int target, const std::string& path)
{
    std::fflush(nullptr);
    const int saved = ::dup(target);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ::dup2(fd, target);
    ::close(fd);
    return saved;
}

void restore(int target, int saved)
{
    std::fflush(nullptr);
    ::dup2(saved, target);
    ::close(saved);
}

} // namespace

OutputCapture::OutputCapture()
    : mOutPath(makeTemporaryFile("worker-out")), mErrPath(makeTemporaryFile("worker-err"))
{
    std::cout.flush();
    mSavedOut = redirect(STDOUT_FILENO, mOutPath);
    mSavedErr = redirect(STDERR_FILENO, mErrPath);
}

OutputCapture::~OutputCapture()
{
    std::cout.flush();
    restore(STDOUT_FILENO, mSavedOut);
    restore(STDERR_FILENO, mSavedErr);
    // What the worker wrote is the first thing to look at after a failure.
    if (testing::Test::HasFailure())
        std::cerr << "--- captured standard output:\n"
                  << out() << "--- captured standard error:\n"
                  << err() << "---\n";
    ::unlink(mOutPath.c_str());
    ::unlink(mErrPath.c_str());
}

std::string OutputCapture::out() const
{
    std::cout.flush();
    return readFile(mOutPath);
}

std::string OutputCapture::err() const
{
    return readFile(mErrPath);
}

bool OutputCapture::waitForOut(const std::string& text, size_t count,
                               std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const std::string captured = out();
        size_t found = 0;
        for (size_t at = captured.find(text); at != std::string::npos;
             at = captured.find(text, at + text.size()))
            ++found;
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TestApplication::TestApplication(const char* keyText) : mApplication(new Poco::Util::Application)
{
    if (keyText)
        mApplication->config().setString("pellworth.network.masterKey", keyText);
}

Arguments programOnly()
{
    static char program[] = "pellworth";
    static char* argv[] = {program, nullptr};
    return {1, argv};
}

void enqueueStopOn(Poco::NotificationQueue& queue)
{
    queue.enqueueUrgentNotification(new QZ::Utility::Notification(
        QZ::Utility::Notification::ACTION_TERMINATE, QZ::Utility::Notification::ACTION_NONE));
}

void abortOnFrozenWorker()
{
    std::cerr << "the worker did not stop; giving up" << std::endl;
    std::abort();
}

StackView viewStack()
{
    // The record is filled by the worker thread; read it under ot_mutex too.
    pthread_mutex_lock(&Pellworth::WorkerThread::ot_mutex);
    auto* instance = static_cast<otInstance*>(Pellworth::WorkerThread::sTempResource.mContext);
    if (!instance)
    {
        pthread_mutex_unlock(&Pellworth::WorkerThread::ot_mutex);
        throw std::runtime_error("no stack instance in the CoAP records");
    }
    StackView view{};
    view.role = otThreadGetDeviceRole(instance);
    view.panId = otLinkGetPanId(instance);
    view.channel = otLinkGetChannel(instance);
    if (const otMasterKey* key = otThreadGetMasterKey(instance))
        view.key = *key;
    view.meshLocalEid = *otThreadGetMeshLocalEid(instance);
    pthread_mutex_unlock(&Pellworth::WorkerThread::ot_mutex);
    return view;
}

StackView waitForRole(otDeviceRole role, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    StackView view = viewStack();
    while (view.role != role && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(50ms);
        view = viewStack();
    }
    return view;
}

std::string hex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment,
                         std::chrono::milliseconds timeout)
{
    PellworthTest::ChildProcess::Options options;
    options.arguments = argv;
    options.environment = extraEnvironment;
    PellworthTest::ChildProcess program(options);
    ProgramResult result;
    result.status = program.waitForExit(timeout);
    program.waitForEndOfOutput(5s);
    result.out = program.output();
    result.err = program.errors();
    return result;
}

std::vector<std::string> directoryEntries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

std::string makeTemporaryDirectory()
{
    // Under the directory the isolation puts a fresh tmpfs on.
    std::string path = "/usr/local/etc/worker-state-XXXXXX";
    if (!::mkdtemp(path.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    return path;
}

} // namespace WorkerTest
