#pragma once

#include <QZ/Utility/NotificationQueueWorker.h>
#include <openthread/coap.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>
#include <openthread/message.h>

#include <Poco/NotificationQueue.h>

#include <cstdint>
#include <pthread.h>

namespace Pellworth
{

// Brings up the radio platform and the Thread stack, drives the stack's
// processing loop and serves the two CoAP resources.
class WorkerThread : public QZ::Utility::NotificationQueueWorker
{
public:
    explicit WorkerThread(Poco::NotificationQueue* queue);
    ~WorkerThread() override;

    // The process's own argument vector: kept by reference, since the radio
    // platform re-executes the process with it. Set before run() starts.
    void setArguments(int argc, char** argv);

    void run() override;

    static void registerCoapResources(otInstance* instance);
    static void handleTemperature(void* context, otMessage* message,
                                  const otMessageInfo* messageInfo);
    static void handleDiscover(void* context, otMessage* message, const otMessageInfo* messageInfo);

    // Held by the worker around each stack processing step.
    static pthread_mutex_t ot_mutex;
    // Set once by the application before the worker starts.
    static bool isThisDaemon;
    static uint64_t _sequenceNumber;

    static const char* sTempUri;
    static const char* sDiscoverUri;
    static otCoapResource sTempResource;
    static otCoapResource sDiscoverResource;

private:
    int _argc = 0;
    char** _argv = nullptr;
};

} // namespace Pellworth
