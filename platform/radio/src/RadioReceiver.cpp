/*
 * Runs the I/O thread, which loops on receiveFrame and queues each frame only while the link is
 * enabled, counting it as dropped otherwise.
 */
#include "RadioReceiver.h"

#include "DatagramLink.h"
#include "PlatformThreads.h"
#include "RadioEvents.h"
#include "Recovery.h"

namespace
{

void* receiverBody(void* aContext)
{
    const RadioSocket& radio = *static_cast<const RadioSocket*>(aContext);
    // Only this thread fills it.
    static ReceivedFrame frame;
    for (;;)
    {
        int error = 0;
        switch (receiveFrame(radio, frame, error))
        {
        case SocketResult::Done:
            if (isLinkEnabled())
                queueFrame(frame);
            else
                radioCounters().droppedLinkDisabled++;
            break;
        case SocketResult::Transient:
            break;
        // Refused and fatal receive errors both end the thread after being reported; transient
        // ones just retry the receive.
        case SocketResult::Refused:
        case SocketResult::Fatal:
            radioFatalError("receive", error);
            return nullptr;
        }
    }
}

} // namespace

bool startRadioReceiver(const RadioSocket& aRadio)
{
    return startPlatformThread(receiverBody, const_cast<RadioSocket*>(&aRadio));
}
