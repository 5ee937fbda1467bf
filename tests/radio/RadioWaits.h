#ifndef RADIO_WAITS_H_
#define RADIO_WAITS_H_

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <dirent.h>

// Waits, polling, until aCondition holds; false after the generous time-out.
inline bool waitFor(const std::function<bool()>& aCondition, int aTimeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (!aCondition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Entries of a /proc/self directory: open descriptors ("fd") or threads ("task").
inline int countProcEntries(const char* aDirectory)
{
    std::string path = std::string("/proc/self/") + aDirectory;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr)
        return -1;
    int count = 0;
    while (struct dirent* entry = readdir(directory))
    {
        if (entry->d_name[0] != '.')
            count++;
    }
    closedir(directory);
    // The directory's own descriptor.
    return aDirectory == std::string("fd") ? count - 1 : count;
}

#endif
