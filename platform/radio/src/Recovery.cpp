#include "Recovery.h"

#include "PlatformLog.h"
#include "PlatformThreads.h"
#include "SerialPort.h"
#include "SettingsStore.h"

#include <openthread/platform/settings.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

std::atomic<int> sArgc{0};
std::atomic<char**> sArgv{nullptr};
std::atomic<bool> sRadioWasUp{false};
std::atomic<bool> sRecovering{false};
// The signal mask of the thread that brought the radio up. A mask survives
// execv, and the platform's own threads block every signal.
sigset_t sStartingMask;

// Opened above the standard descriptors: one that a launcher left closed
// would be taken, and a daemon's start reopens those onto /dev/null and the
// log, which would close what is kept here.
int openAboveStandard(const char* aPath, int aFlags)
{
    int fd = open(aPath, aFlags | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Taken at program load, before a daemon has changed to "/": the program file
// itself and the directory the process was started in.
struct LaunchOrigin
{
    int program = openAboveStandard("/proc/self/exe", O_PATH);
    int directory = openAboveStandard(".", O_PATH | O_DIRECTORY);
};
const LaunchOrigin sLaunch;

[[noreturn]] void reExecute()
{
    const uint8_t autoStart = 1;
    settingsStoreSet(OT_SETTINGS_KEY_THREAD_AUTO_START, &autoStart, sizeof(autoStart));
    serialPortRestoreTerminal();

    char** argv = sArgv.load();
    int argc = sArgc.load();
    if (argv == nullptr || argc < 1 || argv[0] == nullptr)
    {
        platformLog("no argument vector to re-execute the process with");
        _exit(1);
    }
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    std::fflush(nullptr);
    pthread_sigmask(SIG_SETMASK, &sStartingMask, nullptr);
    // Back in the starting directory, the new image resolves a relative
    // program path and finds its configuration as the first one did. Run by
    // descriptor, it is the same file even if its path has been replaced
    // meanwhile, and current kernels name it after that file, as at the start.
    if (sLaunch.directory >= 0)
        (void)fchdir(sLaunch.directory);
    fexecve(sLaunch.program, arguments.data(), environ);
    platformLog("cannot re-execute the process: %s", std::strerror(errno));
    _exit(1);
}

void* recoveryBody(void*)
{
    reExecute();
}

} // namespace

void recoveryKeepArguments(int aArgc, char** aArgv)
{
    sArgc = aArgc;
    sArgv = aArgv;
}

void recoveryRadioIsUp()
{
    pthread_sigmask(SIG_BLOCK, nullptr, &sStartingMask);
    sRadioWasUp = true;
}

void radioFatalError(const char* aWhat, int aError)
{
    if (sRecovering.exchange(true))
        return;
    if (!sRadioWasUp)
    {
        platformLog("radio failed before it was ever up (%s: %s)", aWhat, std::strerror(aError));
        _exit(1);
    }
    platformLog("radio failed (%s: %s); restarting the process", aWhat, std::strerror(aError));
    // The reporting thread may be the worker, inside the stack; the re-execution
    // takes the settings lock, so it runs on a thread of its own.
    if (!startPlatformThread(recoveryBody, nullptr))
        reExecute();
}
