#ifndef OPENTHREAD_IP6_H_
#define OPENTHREAD_IP6_H_

#include <stdbool.h>
#include <stdint.h>

#include <openthread/error.h>
#include <openthread/instance.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OT_IP6_ADDRESS_SIZE 16
#define OT_IP6_PREFIX_SIZE 8

typedef struct otIp6Address
{
    union
    {
        uint8_t m8[OT_IP6_ADDRESS_SIZE];
        uint16_t m16[OT_IP6_ADDRESS_SIZE / 2]; // network byte order
        uint32_t m32[OT_IP6_ADDRESS_SIZE / 4]; // network byte order
    } mFields;
} otIp6Address;

// Addresses and ports of one datagram. For a received one, the socket address
// is the destination it was sent to (possibly a multicast group) and the peer
// is its source.
typedef struct otMessageInfo
{
    otIp6Address mSockAddr;
    otIp6Address mPeerAddr;
    uint16_t mSockPort;
    uint16_t mPeerPort;
    const void* mLinkInfo;
    uint8_t mHopLimit;
} otMessageInfo;

otError otIp6SetEnabled(otInstance* aInstance, bool aEnabled);
bool otIp6IsEnabled(otInstance* aInstance);

#ifdef __cplusplus
}
#endif

#endif
