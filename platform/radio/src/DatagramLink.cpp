/*
 * Connects the stack's datagram platform hooks to the radio socket. The stack's enable and disable
 * calls set sInstance, which gates the delivery of received frames and isLinkEnabled. attachRadio
 * publishes the socket that otPlatDatagramSend uses, and each delivered frame records its
 * interface for later link-local replies. The state is atomic because the dispatch thread, the I/O
 * thread and the stack's own calls all read it.
 */
#include "DatagramLink.h"

#include "RadioEvents.h"
#include "Recovery.h"

#include <openthread/platform/datagram.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>

namespace
{

std::atomic<const RadioSocket*> sRadio{nullptr};
std::atomic<otInstance*> sInstance{nullptr};
// The stack's addresses carry no scope; a reply to a link-local peer leaves
// on the interface that the last datagram came in on.
std::atomic<unsigned> sLastInterface{0};

void toOtAddress(const struct in6_addr& aFrom, otIp6Address& aTo)
{
    // Both types hold the 16 address bytes in network order, so a plain copy converts them.
    std::memcpy(aTo.mFields.m8, aFrom.s6_addr, OT_IP6_ADDRESS_SIZE);
}

struct in6_addr toInAddress(const otIp6Address& aFrom)
{
    struct in6_addr to;
    std::memcpy(to.s6_addr, aFrom.mFields.m8, OT_IP6_ADDRESS_SIZE);
    return to;
}

} // namespace

void attachRadio(const RadioSocket& aRadio)
{
    sRadio = &aRadio;
}

bool isLinkEnabled()
{
    return sInstance.load() != nullptr;
}

bool deliverFrame(const ReceivedFrame& aFrame)
{
    otInstance* instance = sInstance.load();
    if (instance == nullptr)
    {
        radioCounters().droppedLinkDisabled++;
        return false;
    }
    // Recorded before the stack sees the frame, so a reply sent from within otPlatDatagramReceived
    // already uses this frame's interface.
    sLastInterface = aFrame.interfaceIndex;
    otMessageInfo info = {};
    toOtAddress(aFrame.destination, info.mSockAddr);
    // The local port is always kRadioPort, the port the socket is bound to; the peer port is
    // converted from network order.
    info.mSockPort = kRadioPort;
    toOtAddress(aFrame.source.sin6_addr, info.mPeerAddr);
    info.mPeerPort = ntohs(aFrame.source.sin6_port);
    otPlatDatagramReceived(instance, aFrame.data, aFrame.length, &info);
    return true;
}

extern "C" void otPlatDatagramEnable(otInstance* aInstance)
{
    sInstance = aInstance;
}

extern "C" void otPlatDatagramDisable(otInstance* aInstance)
{
    (void)aInstance;
    sInstance = nullptr;
    // Frames that came while the link was up are not for the next one.
    clearFrames();
}

extern "C" otError otPlatDatagramSend(otInstance* aInstance, const uint8_t* aData, uint16_t aLength,
                                      const otMessageInfo* aMessageInfo)
{
    (void)aInstance;
    const RadioSocket* radio = sRadio.load();
    // Before attachRadio there is no socket to send on.
    if (radio == nullptr)
        return OT_ERROR_INVALID_STATE;
    // A null payload is accepted only with a length of 0.
    if (aMessageInfo == nullptr || (aData == nullptr && aLength != 0))
        return OT_ERROR_INVALID_ARGS;

    int error = 0;
    switch (sendFrame(*radio, aData, aLength, toInAddress(aMessageInfo->mSockAddr),
                      toInAddress(aMessageInfo->mPeerAddr), aMessageInfo->mPeerPort,
                      sLastInterface.load(), error))
    {
    // Transient errors map to OT_ERROR_NO_BUFS and refused datagrams to OT_ERROR_INVALID_ARGS; a
    // fatal error is reported through radioFatalError before the send fails.
    case SocketResult::Done:
        return OT_ERROR_NONE;
    case SocketResult::Transient:
        return OT_ERROR_NO_BUFS;
    case SocketResult::Refused:
        return OT_ERROR_INVALID_ARGS;
    case SocketResult::Fatal:
        radioFatalError("send", error);
        return OT_ERROR_FAILED;
    }
    return OT_ERROR_FAILED;
}
