#include "WorkerThread.h"

#include "ConsoleLog.h"
#include "NetworkKey.h"

#include <openthread/link.h>
#include <openthread/platform/uart.h>
#include <openthread/tasklet.h>
#include <openthread/thread.h>
#include <posix-platform.h>

#include <Poco/AutoPtr.h>
#include <Poco/Notification.h>
#include <Poco/Thread.h>
#include <Poco/Util/Application.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace Pellworth
{

namespace
{

constexpr int kDefaultNodeId = 597;
constexpr long kRadioRetryMilliseconds = 1000;
constexpr long kNotificationWaitMilliseconds = 25;
constexpr otPanId kPanId = 0xC0DA;
constexpr uint8_t kChannel = 22;

// The first argument in decimal as strtol reads it; a framework option placed
// first therefore gives 0. Out of range it saturates as on the device, where
// long is 32 bits, instead of wrapping onto another node's files.
int nodeIdFrom(int argc, char** argv)
{
    if (argc <= 1)
        return kDefaultNodeId;
    const long value = std::strtol(argv[1], nullptr, 10);
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Holds ot_mutex for one processing step.
class StackLock
{
public:
    explicit StackLock(pthread_mutex_t& mutex) : mMutex(mutex) { pthread_mutex_lock(&mMutex); }
    ~StackLock() { pthread_mutex_unlock(&mMutex); }

    StackLock(const StackLock&) = delete;
    StackLock& operator=(const StackLock&) = delete;

private:
    pthread_mutex_t& mMutex;
};

// Radio events enter the stack only inside PlatformRadioProcess, so the
// dispatch thread and this thread never run in the stack together.
void processStack(otInstance* instance)
{
    StackLock lock(WorkerThread::ot_mutex);
    otTaskletsProcess(instance);
    PlatformRadioProcess();
    posixPlatformAlarmProcess(instance);
}

// Also says what the node does without the key: a stored network needs none,
// and without one the node stays off any network and hears nothing.
void reportUnusableKey(NetworkKeyProblem problem, bool onStoredNetwork)
{
    const char* what = problem == NetworkKeyProblem::Missing ? " is missing" : " is malformed";
    const char* outcome =
        onStoredNetwork ? "; the stored network is used." : "; no network forms until it is set.";
    logLine(std::string(" Network master key not applied: setting ") +
            std::string(kNetworkKeySetting) + what + ", it wants " + std::string(kNetworkKeyForm) +
            outcome);
}

// A stored network has already resumed in otInstanceInitSingle; the stack
// then refuses PAN ID, key and channel, which is why no result is looked at.
void applyNetworkSettings(otInstance* instance, const std::optional<otMasterKey>& key)
{
    otIp6SetEnabled(instance, true);
    otLinkSetPanId(instance, kPanId);
    if (key)
        otThreadSetMasterKey(instance, &*key);
    otLinkSetChannel(instance, kChannel);
    otThreadSetEnabled(instance, true);
    otThreadSetAutoStart(instance, true);
}

} // namespace

pthread_mutex_t WorkerThread::ot_mutex = PTHREAD_MUTEX_INITIALIZER;

WorkerThread::WorkerThread(Poco::NotificationQueue* queue) : NotificationQueueWorker(queue, nullptr)
{
}

WorkerThread::~WorkerThread() = default;

void WorkerThread::setArguments(int argc, char** argv)
{
    _argc = argc;
    _argv = argv;
}

void WorkerThread::run()
{
    logLine(std::string(" Thread Sensor Server ") + ca821x_get_version() + " initialising...");

    NODE_ID = nodeIdFrom(_argc, _argv);
    posixPlatformSetOrigArgs(_argc, _argv);
    while (posixPlatformInit() < 0)
        Poco::Thread::sleep(kRadioRetryMilliseconds);

    otInstance* instance = otInstanceInitSingle();

    const ConfiguredNetworkKey configured =
        readNetworkKey(Poco::Util::Application::instance().config());
    applyNetworkSettings(instance, configured.key);
    if (!configured.key)
        reportUnusableKey(configured.problem,
                          otThreadGetDeviceRole(instance) != OT_DEVICE_ROLE_DISABLED);

    registerCoapResources(instance);
    logLine(" Initialisation complete.");

    // The first turn is a processing step; a notification is handed over in
    // the turn after the wait that brought it, with no processing step.
    Poco::AutoPtr<Poco::Notification> held;
    for (;;)
    {
        if (held)
        {
            if (handleNotification(held))
                break;
        }
        else
        {
            processStack(instance);
        }
        // Takes over the reference that the dequeue hands to its caller.
        held = waitDequeueNotification(kNotificationWaitMilliseconds);
    }
    held = nullptr;

    logLine(" Worker thread terminates.");
    otInstanceFinalize(instance);
}

} // namespace Pellworth

// The stack's serial port is not used by the service. The radio calls these
// back; standing in the file whose run() brings the radio up, they are in
// every link that takes the radio in through the worker.
void otPlatUartReceived(const uint8_t* aBuf, uint16_t aBufLength)
{
    (void)aBuf;
    (void)aBufLength;
}

void otPlatUartSendDone(void) {}
