#include "PellworthApp.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <sys/stat.h>

namespace
{

// The kinds of file that the framework's default configuration loads.
const char* const kConfigurationExtensions[] = {"properties", "ini", "json", "xml"};

// As the framework looks: beside the program's path, then in each folder
// above it, the nearest first. A link is followed, as its open follows it.
bool findConfigurationFile(const std::string& directory, const std::string& baseName,
                           const std::string& extension, std::string& found)
{
    Poco::Path candidate(directory);
    candidate.makeDirectory();
    for (int depth = candidate.depth(); depth >= 0; --depth)
    {
        candidate.setFileName(baseName);
        candidate.setExtension(extension);
        if (Poco::File(candidate).exists())
        {
            found = candidate.toString();
            return true;
        }
        if (candidate.depth() > 0)
            candidate.popDirectory();
    }
    return false;
}

} // namespace

// The framework ends the start on the exception with its configuration-error
// status and the exception's text, as for a file that it cannot parse.
void PellworthApp::refuseConfigurationThatIsNoFile() const
{
    const std::string directory = config().getString("application.dir", "");
    const std::string baseName = config().getString("application.baseName", "");
    if (directory.empty() || baseName.empty())
        return;
    for (const char* extension : kConfigurationExtensions)
    {
        std::string path;
        if (!findConfigurationFile(directory, baseName, extension, path))
            continue;
        struct stat status;
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            throw Poco::FileException(path, "not a regular file");
    }
}
