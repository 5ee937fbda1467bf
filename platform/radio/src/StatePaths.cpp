/*
 * Builds per-node file paths from PELLWORTH_STATE_DIR, or from the default when that is unset or
 * empty, adding a slash if needed; for /tmp and NODE_ID 3 the settings path is
 * /tmp/pellworth-node-3.settings.
 */
#include "StatePaths.h"

#include <posix-platform.h>

#include <cstdlib>

namespace
{

const char* const kDefaultStateDirectory = "/usr/local/etc/";

std::string nodeFilePath(const char* aSuffix)
{
    const char* configured = std::getenv("PELLWORTH_STATE_DIR");
    std::string path =
        (configured != nullptr && configured[0] != '\0') ? configured : kDefaultStateDirectory;
    if (path.back() != '/')
        path += '/';
    return path + "pellworth-node-" + std::to_string(NODE_ID) + aSuffix;
}

} // namespace

std::string settingsFilePath()
{
    return nodeFilePath(".settings");
}

std::string eui64FilePath()
{
    return nodeFilePath(".eui64");
}
