/*
 * Supports worker tests: OutputCapture pairs captures of standard output and error and prints them
 * when a test has failed, the wait helpers poll until a condition holds or a deadline passes, and
 * viewStack reads the stack's state through the instance the worker's CoAP records hold, under the
 * worker's mutex. The rest build a Poco application with an optional master key, a one-argument
 * command line, an urgent terminate notification and temporary state directories.
 */
#include "WorkerHarness.h"

#include <QZ/Utility/Notification.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace WorkerTest
{

OutputCapture::OutputCapture() : mOut(STDOUT_FILENO), mErr(STDERR_FILENO) {}

OutputCapture::~OutputCapture()
{
    // Both are given back before any report, so the dump reaches the real standard error instead
    // of the capture file.
    const std::string out = mOut.take();
    const std::string err = mErr.take();
    // What the worker wrote is the first thing to look at after a failure.
    if (testing::Test::HasFailure())
        std::cerr << "--- captured standard output:\n"
                  << out << "--- captured standard error:\n"
                  << err << "---\n";
}

std::string OutputCapture::out() const
{
    return mOut.text();
}

std::string OutputCapture::err() const
{
    return mErr.text();
}

bool OutputCapture::waitForOut(const std::string& text, size_t count,
                               std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const std::string captured = out();
        size_t found = 0;
        // Counts non-overlapping matches, searching on from each match's end: "aa" in "aaa" counts
        // once.
        for (size_t at = captured.find(text); at != std::string::npos;
             at = captured.find(text, at + text.size()))
            ++found;
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Each round reads the whole capture file again.
        std::this_thread::sleep_for(20ms);
    }
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so one already true returns at once even with
    // a zero time-out.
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
    // Static so the pointers outlive the call, and non-const since argv is char**.
    static char program[] = "pellworth";
    static char* argv[] = {program, nullptr};
    return {1, argv};
}

void enqueueStopOn(Poco::NotificationQueue& queue)
{
    // Urgent, so it goes ahead of notifications already queued; the queue takes over the new
    // notification.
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
    // Null while the worker has not stored its instance; the mutex is released by hand before
    // throwing, as no guard would do it.
    if (!instance)
    {
        pthread_mutex_unlock(&Pellworth::WorkerThread::ot_mutex);
        throw std::runtime_error("no stack instance in the CoAP records");
    }
    StackView view{};
    view.role = otThreadGetDeviceRole(instance);
    view.panId = otLinkGetPanId(instance);
    view.channel = otLinkGetChannel(instance);
    // Without a key view.key stays as StackView{} left it.
    if (const otMasterKey* key = otThreadGetMasterKey(instance))
        view.key = *key;
    view.meshLocalEid = *otThreadGetMeshLocalEid(instance);
    pthread_mutex_unlock(&Pellworth::WorkerThread::ot_mutex);
    return view;
}

StackView waitForRole(otDeviceRole role, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One read before the loop, so a zero time-out still returns a current view; on time-out the
    // last view comes back with whatever role, for the caller to check.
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
        // High nibble first: 0x3a gives "3a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

std::vector<std::string> directoryEntries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return names;
    // In readdir's order, unsorted; a missing or unreadable directory gives an empty list.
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
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed and
    // then returned; failure throws with errno's text.
    if (!::mkdtemp(path.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    return path;
}

} // namespace WorkerTest
