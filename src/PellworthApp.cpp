#include "PellworthApp.h"

#include "ConsoleLog.h"
#include "ProcessEnd.h"
#include "WorkerFailure.h"
#include "WorkerThread.h"

#include <QZ/Utility/Notification.h>

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/NotificationQueue.h>
#include <Poco/Path.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace
{

const char* const kBanner = "Pellworth, version: 191003A";
const char* const kWorkerThreadName = "Pellworth WorkerThread";
const char* const kLogFilePath = "/opt/pellworth/pellworth.log";

// The stop waits at most 300 x 100 ms for the worker to end.
const int kDrainPasses = 300;
const long kDrainPassMilliseconds = 100;

int sProcessArgc = 0;
char** sProcessArgv = nullptr;
bool sWorkerStillRunning = false;

// Owns the worker and its queue. Once the worker has been started, both are
// released only when its thread has ended; otherwise that thread would go on
// using freed memory, so they are kept until the process ends.
class WorkerHolding
{
public:
    WorkerHolding()
        : mQueue(new Poco::NotificationQueue), mWorker(new Pellworth::WorkerThread(mQueue.get()))
    {
    }

    ~WorkerHolding()
    {
        if (mStarted && Poco::ThreadPool::defaultPool().used() > 0)
        {
            sWorkerStillRunning = true;
            mWorker.release();
            mQueue.release();
            return;
        }
        mWorker.reset();
        mQueue.reset();
    }

    WorkerHolding(const WorkerHolding&) = delete;
    WorkerHolding& operator=(const WorkerHolding&) = delete;

    Poco::NotificationQueue& queue() { return *mQueue; }
    Pellworth::WorkerThread& worker() { return *mWorker; }
    void markStarted() { mStarted = true; }

private:
    std::unique_ptr<Poco::NotificationQueue> mQueue;
    std::unique_ptr<Pellworth::WorkerThread> mWorker;
    bool mStarted = false;
};

void sendStopNotification(Poco::NotificationQueue& queue)
{
    // The handle takes over the reference that creation gives; the queue keeps
    // its own.
    Poco::AutoPtr<Poco::Notification> stop(
        new QZ::Utility::Notification(QZ::Utility::Notification::ACTION_TERMINATE,
                                      QZ::Utility::Notification::ACTION_NONE, nullptr, nullptr));
    queue.enqueueUrgentNotification(stop);
}

// True when the worker's thread has ended within the wait.
bool waitForWorkerToEnd()
{
    Poco::ThreadPool& pool = Poco::ThreadPool::defaultPool();
    for (int pass = 0; pass < kDrainPasses; ++pass)
    {
        Poco::Thread::sleep(kDrainPassMilliseconds);
        if (pool.used() <= 0)
            break;
    }
    // Only this last answer decides.
    return pool.used() <= 0;
}

} // namespace

void PellworthApp::setProcessArguments(int argc, char** argv)
{
    sProcessArgc = argc;
    sProcessArgv = argv;
}

bool PellworthApp::workerStillRunning()
{
    return sWorkerStillRunning;
}

int PellworthApp::main(const std::vector<std::string>& /*args*/)
{
    std::cout << kBanner << std::endl;

    WorkerHolding holding;
    holding.worker().setArguments(sProcessArgc, sProcessArgv);
    Pellworth::endProcessWhenWorkerFails();
    Poco::ThreadPool::defaultPool().startWithPriority(Poco::Thread::PRIO_NORMAL, holding.worker(),
                                                      kWorkerThreadName);
    holding.markStarted();

    waitForTerminationRequest();

    sendStopNotification(holding.queue());
    if (!waitForWorkerToEnd())
        Pellworth::logLine(" Thread is frozen!");
    if (isInteractive())
        Pellworth::logLine(" Pellworth shuts down.");
    return 0;
}

void PellworthApp::initialize(Poco::Util::Application& self)
{
    Pellworth::WorkerThread::isThisDaemon = false;
    if (!isInteractive())
    {
        Pellworth::WorkerThread::isThisDaemon = true;
        redirectStandardStreams();
    }
    refuseConfigurationThatIsNoFile();
    loadConfiguration(PRIO_DEFAULT);
    Poco::Util::Application::initialize(self);
}

void PellworthApp::handleOption(const std::string& name, const std::string& value)
{
    Poco::Util::ServerApplication::handleOption(name, value);
    // The framework has written its pid file. It removes it at a normal exit
    // only, by the absolute path of now, before a daemon changes to "/".
    if (name == "pidfile")
        Pellworth::removePidFileAtQuickEnd(Poco::Path(value).absolute().toString());
}

void PellworthApp::uninitialize()
{
    Poco::Util::Application::uninitialize();
    if (isInteractive())
        return;
    restoreStandardStreams();
}

// Failures are ignored on purpose: without "/opt/pellworth/" the service
// runs on without a log.
void PellworthApp::redirectStandardStreams()
{
    const Poco::Path logPath(kLogFilePath);
    // Three opens, not duplicates: each stream gets its own open file
    // description, and append mode puts every write at the end.
    _stdoutLogFd = ::open(logPath.toString().c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
    _stdinLogFd = ::open(logPath.toString().c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
    _stderrLogFd = ::open(logPath.toString().c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);

    _savedStdoutFd = ::dup(fileno(stdout));
    _savedStdinFd = ::dup(fileno(stdin));
    _savedStderrFd = ::dup(fileno(stderr));

    // Close-on-exec, so that a re-execution after a radio fault does not
    // carry six more descriptors into the new image, which opens its own;
    // the standard descriptors that dup2 makes below stay inheritable.
    for (int fd :
         {_stdoutLogFd, _stdinLogFd, _stderrLogFd, _savedStdoutFd, _savedStdinFd, _savedStderrFd})
        (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);

    (void)::dup2(_stdoutLogFd, fileno(stdout));
    (void)::dup2(_stdinLogFd, fileno(stdin));
    (void)::dup2(_stderrLogFd, fileno(stderr));
    _streamsRedirected = true;
}

void PellworthApp::restoreStandardStreams()
{
    if (!_streamsRedirected)
        return;

    (void)std::fflush(stdout);
    (void)::close(_stdoutLogFd);
    (void)::close(_stdinLogFd);
    (void)std::fflush(stderr);
    (void)::close(_stderrLogFd);

    (void)::dup2(_savedStdoutFd, fileno(stdout));
    (void)::dup2(_savedStdinFd, fileno(stdin));
    (void)::dup2(_savedStderrFd, fileno(stderr));

    (void)::close(_savedStdoutFd);
    (void)::close(_savedStdinFd);
    (void)::close(_savedStderrFd);
}
