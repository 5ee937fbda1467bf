#ifndef OPENTHREAD_PLATFORM_DATAGRAM_H_
#define OPENTHREAD_PLATFORM_DATAGRAM_H_

#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>
#include <openthread/ip6.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host link: the stack's UDP datagrams travel whole over the platform's
// radio; the platform adds and strips the IPv6 and UDP headers.

// Called by the stack when the node joins its network (IPv6 and Thread up)
// and when it leaves it. While enabled, the platform may deliver received
// datagrams to aInstance; without a network the stack takes none.
void otPlatDatagramEnable(otInstance* aInstance);
void otPlatDatagramDisable(otInstance* aInstance);

// Sends one datagram from the socket address and port to the peer address and
// port of aMessageInfo. An unspecified socket address lets the platform choose.
otError otPlatDatagramSend(otInstance* aInstance, const uint8_t* aData, uint16_t aLength,
                           const otMessageInfo* aMessageInfo);

// Provided by the stack: one received datagram. mSockAddr and mSockPort are its
// destination (a multicast group when it was sent to one), mPeerAddr and
// mPeerPort its source. Called only where the stack may be entered.
void otPlatDatagramReceived(otInstance* aInstance, const uint8_t* aData, uint16_t aLength,
                            const otMessageInfo* aMessageInfo);

#ifdef __cplusplus
}
#endif

#endif
