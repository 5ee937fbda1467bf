// What the service calls to bring the platform up.
#include <posix-platform.h>

#include "DatagramLink.h"
#include "Eui64.h"
#include "FaultInjection.h"
#include "PlatformLog.h"
#include "RadioEvents.h"
#include "RadioReceiver.h"
#include "RadioSocket.h"
#include "Recovery.h"
#include "SerialPort.h"
#include "SettingsStore.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

int NODE_ID = 0;

namespace
{

std::mutex sInitLock;
bool sRadioUp = false;
// Lives for the process, never destroyed: the I/O thread and the link use it.
RadioSocket* sRadio = nullptr;
int sLastOpenError = 0;

// The worker retries every second; say why only when the reason changes.
void reportOpenFailure(int aError)
{
    if (aError == sLastOpenError)
        return;
    sLastOpenError = aError;
    platformLog("cannot open the radio: %s", std::strerror(aError));
}

void logRadioUp(const uint8_t aEui64[kEui64Length])
{
    char eui64[2 * kEui64Length + 1];
    for (unsigned i = 0; i < kEui64Length; i++)
        std::snprintf(eui64 + 2 * i, 3, "%02x", aEui64[i]);
    platformLog("radio on %s, EUI-64 %s", sRadio->addressText.c_str(), eui64);
}

} // namespace

extern "C" void posixPlatformSetOrigArgs(int argc, char* argv[])
{
    recoveryKeepArguments(argc, argv);
}

extern "C" int posixPlatformInit(void)
{
    std::lock_guard<std::mutex> lock(sInitLock);
    if (sRadioUp)
        return 0;

    // The default action, whatever disposition the process inherited.
    std::signal(SIGPIPE, SIG_DFL);
    serialPortOpen();

    RadioSocket radio;
    if (int error = openRadioSocket(radio))
    {
        reportOpenFailure(error);
        return -1;
    }
    if (!startDispatchThread())
    {
        close(radio.fd);
        reportOpenFailure(EAGAIN);
        return -1;
    }
    RadioSocket* opened = new RadioSocket(radio);
    if (!startRadioReceiver(*opened))
    {
        close(opened->fd);
        delete opened;
        reportOpenFailure(EAGAIN);
        return -1;
    }
    sRadio = opened;
    attachRadio(*sRadio);

    settingsStoreLoad();
    uint8_t eui64[kEui64Length] = {};
    loadOrCreateEui64(eui64);
    sRadioUp = true;
    recoveryRadioIsUp();
    logRadioUp(eui64);
    faultInjectionConfigure();
    return 0;
}

extern "C" const char* ca821x_get_version(void)
{
    return "host-radio 1.0 (UDP)";
}
