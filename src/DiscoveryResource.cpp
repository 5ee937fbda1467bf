/*
 * Answers discovery GET requests with the node's mesh-local EID, logging the requester unless
 * running as the daemon. The reply is built in a CoapReply, which frees it on every early return
 * or failed send.
 */
#include "CoapReply.h"
#include "ConsoleLog.h"
#include "WorkerThread.h"

#include <openthread/coap.h>
#include <openthread/message.h>
#include <openthread/thread.h>

#include <exception>
#include <iostream>

namespace Pellworth
{

namespace
{

void writeDiscoveryLine(const otIp6Address& requester)
{
    // A line break and carriage return, flushed, ahead of the timestamped line.
    std::cout << "\n\r" << std::flush;
    std::cout << logTimestamp() << " Server received discover from ["
              << ConsoleAddress(requester).text() << "]" << std::endl;
}

// 2.05 non-confirmable whatever the request's type, the mesh-local EID as
// raw payload.
void serveDiscovery(otInstance* instance, const otMessage* request,
                    const otMessageInfo* messageInfo)
{
    // Requests with any other method get no reply at all.
    if (otCoapMessageGetCode(request) != OT_COAP_CODE_GET)
        return;
    if (!WorkerThread::isThisDaemon)
        writeDiscoveryLine(messageInfo->mPeerAddr);

    CoapReply reply(instance, request, OT_COAP_TYPE_NON_CONFIRMABLE, OT_COAP_CODE_CONTENT);
    // With no free buffer the request goes unanswered and nothing is logged.
    if (reply.message() == nullptr)
        return;
    otCoapMessageSetPayloadMarker(reply.message());

    const otIp6Address* eid = otThreadGetMeshLocalEid(instance);
    // The 16 raw address bytes, not a text form.
    otError error = otMessageAppend(reply.message(), eid->mFields.m8, sizeof(eid->mFields.m8));
    if (error == OT_ERROR_NONE)
        error = reply.send(messageInfo);
    // One line for an append or a send that failed; the destructor frees the unsent reply.
    if (error != OT_ERROR_NONE)
        logStackError(" Discover response failed: ", error);
}

} // namespace

void WorkerThread::handleDiscover(void* context, otMessage* message,
                                  const otMessageInfo* messageInfo)
{
    try
    {
        serveDiscovery(static_cast<otInstance*>(context), message, messageInfo);
    }
    catch (const std::exception&)
    {
        // Out of memory for a log line: the request goes unanswered, since
        // nothing may unwind into the stack.
    }
}

} // namespace Pellworth
