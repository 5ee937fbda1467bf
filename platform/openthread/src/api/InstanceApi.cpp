/*
 * Routes the instance lifecycle, tasklet and platform callbacks to the single Instance: tasklets
 * drain its send queue, the alarm drives the response cache, and received datagrams reach CoAP
 * only while the node is on its network.
 */
#include <openthread/instance.h>
#include <openthread/platform/alarm-milli.h>
#include <openthread/platform/datagram.h>
#include <openthread/tasklet.h>

#include "Instance.hpp"

using ot::host::Instance;

otInstance* otInstanceInitSingle(void)
{
    return &Instance::initSingle();
}

void otInstanceFinalize(otInstance* aInstance)
{
    Instance::from(aInstance).finalize();
}

void otTaskletsProcess(otInstance* aInstance)
{
    Instance& instance = Instance::from(aInstance);
    // Replies queued before IPv6 went down are dropped, not sent.
    instance.sendQueue().process(instance.network().ip6Enabled());
}

bool otTaskletsArePending(otInstance* aInstance)
{
    // Pending exactly while the send queue holds replies; nothing else schedules tasklets.
    return !Instance::from(aInstance).sendQueue().isEmpty();
}

void otPlatAlarmMilliFired(otInstance* aInstance)
{
    // The response cache is the only user of the millisecond alarm here.
    Instance::from(aInstance).responseCache().handleAlarm();
}

void otPlatDatagramReceived(otInstance* aInstance, const uint8_t* aData, uint16_t aLength,
                            const otMessageInfo* aMessageInfo)
{
    Instance& instance = Instance::from(aInstance);
    // Also what a platform still delivers after the link went down.
    if (!instance.network().onNetwork() || aData == nullptr || aMessageInfo == nullptr)
    {
        return;
    }
    instance.coap().receive(aData, aLength, *aMessageInfo);
}
