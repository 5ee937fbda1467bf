// A small program on the radio platform, run by the terminal and fault tests.
//   radio_probe terminal        init, "ready", then exit on the first input byte
//   radio_probe fault ARGS...   init, one start line, then serve the radio
//   radio_probe ballast ARGS... as fault, but an environment too large to re-execute with
// The start line: "start <count> pid <pid> args <argv0 argv1 ...> autostart <value|none>",
// where the count comes from PROBE_START_COUNT, which the probe raises itself.
#include <openthread/platform/datagram.h>
#include <openthread/platform/settings.h>
#include <openthread/platform/uart.h>
#include <posix-platform.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

char sInstanceByte;

otInstance* instance()
{
    return reinterpret_cast<otInstance*>(&sInstanceByte);
}

int raiseStartCount()
{
    const char* previous = std::getenv("PROBE_START_COUNT");
    int count = (previous != nullptr ? std::atoi(previous) : 0) + 1;
    setenv("PROBE_START_COUNT", std::to_string(count).c_str(), 1);
    return count;
}

void printStartLine(int aCount, int aArgc, char** aArgv)
{
    std::string line =
        "start " + std::to_string(aCount) + " pid " + std::to_string(getpid()) + " args";
    for (int i = 0; i < aArgc; i++)
        line += std::string(" ") + aArgv[i];
    uint8_t autoStart = 0;
    uint16_t length = sizeof(autoStart);
    if (otPlatSettingsGet(instance(), OT_SETTINGS_KEY_THREAD_AUTO_START, 0, &autoStart, &length) ==
        OT_ERROR_NONE)
        line += " autostart " + std::to_string(autoStart);
    else
        line += " autostart none";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int runTerminal()
{
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    return read(STDIN_FILENO, &byte, 1) == 1 ? 0 : 3;
}

int serveRadio(int aArgc, char** aArgv, bool aBallast)
{
    if (aBallast)
        setenv("PROBE_BALLAST", std::string(256 * 1024, 'x').c_str(), 1);
    // Ready for frames before the test sees the start line and sends them.
    otPlatDatagramEnable(instance());
    printStartLine(raiseStartCount(), aArgc, aArgv);
    // Bounded: the test ends the probe long before this.
    for (int turn = 0; turn < 60000; turn++)
    {
        PlatformRadioProcess();
        usleep(1000);
    }
    return 2;
}

} // namespace

extern "C" void otPlatDatagramReceived(otInstance*, const uint8_t*, uint16_t aLength,
                                       const otMessageInfo*)
{
    std::printf("delivered %u\n", aLength);
    std::fflush(stdout);
}

extern "C" void otPlatAlarmMilliFired(otInstance*) {}
extern "C" void otPlatUartReceived(const uint8_t*, uint16_t) {}
extern "C" void otPlatUartSendDone(void) {}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    NODE_ID = 7;
    posixPlatformSetOrigArgs(argc, argv);
    int attempts = 0;
    while (posixPlatformInit() < 0)
    {
        if (++attempts == 100)
            return 4;
        usleep(100000);
    }

    const std::string mode = argv[1];
    if (mode == "terminal")
        return runTerminal();
    if (mode == "fault" || mode == "ballast")
        return serveRadio(argc, argv, mode == "ballast");
    return 64;
}
