#include "ConsoleLog.h"
#include "WorkerThread.h"

#include <openthread/coap.h>

namespace Pellworth
{

const char* WorkerThread::sTempUri = "ca/te";
const char* WorkerThread::sDiscoverUri = "ca/di";
// Static: the stack keeps the records' addresses and links them through mNext
// for as long as the instance lives.
otCoapResource WorkerThread::sTempResource = {};
otCoapResource WorkerThread::sDiscoverResource = {};

void WorkerThread::registerCoapResources(otInstance* instance)
{
    otError error = otCoapStart(instance, OT_DEFAULT_COAP_PORT);
    if (error == OT_ERROR_NONE)
    {
        sTempResource = {sTempUri, &WorkerThread::handleTemperature, instance, nullptr};
        sDiscoverResource = {sDiscoverUri, &WorkerThread::handleDiscover, instance, nullptr};
        error = otCoapAddResource(instance, &sTempResource);
        if (error == OT_ERROR_NONE)
            error = otCoapAddResource(instance, &sDiscoverResource);
    }
    // One line, for the first step that failed; the worker goes on regardless.
    if (error != OT_ERROR_NONE)
        logStackError(" Coap register failed: ", error);
}

} // namespace Pellworth
