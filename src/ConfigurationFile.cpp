#include "PellworthApp.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <sys/stat.h>

namespace
{

// The kinds of file that the framework's default configuration loads.
const char* const kConfigurationExtensions[] = {"properties", "ini", "json", "xml"};

} // namespace

// Each file is found as the framework finds it (beside the program, then in
// the folders above it) and stat follows a link as its open would. The
// framework ends the start on the exception with its configuration-error
// status and the exception's text, as for a file that it cannot parse.
void PellworthApp::refuseConfigurationThatIsNoFile() const
{
    const std::string baseName = config().getString("application.baseName", "");
    if (baseName.empty())
        return;
    for (const char* extension : kConfigurationExtensions)
    {
        Poco::Path path(baseName);
        path.setExtension(extension);
        struct stat status;
        if (findFile(path) && ::stat(path.toString().c_str(), &status) == 0 &&
            !S_ISREG(status.st_mode))
            throw Poco::FileException(path.toString(), "not a regular file");
    }
}
