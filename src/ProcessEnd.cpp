/*
 * Records the pid file's path in a function-local static and registers its removal with
 * at_quick_exit on the first call only. It ends the process by flushing the C++ and C streams
 * before quick_exit.
 */
#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace Pellworth
{

namespace
{

std::string& pidFilePath()
{
    static std::string path;
    return path;
}

void removePidFile()
{
    if (!pidFilePath().empty())
        (void)::unlink(pidFilePath().c_str());
}

} // namespace

void removePidFileAtQuickEnd(const std::string& path)
{
    pidFilePath() = path;
    static const bool registered = std::at_quick_exit(removePidFile) == 0;
    (void)registered;
}

void endWhileWorkerRuns(int status)
{
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);
    std::quick_exit(status);
}

} // namespace Pellworth
