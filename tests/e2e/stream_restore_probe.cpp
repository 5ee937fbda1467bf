// The application's own initialize and uninitialize in daemon mode, without
// the daemon's fork: the framework is told through its configuration that it
// runs as a daemon, so the standard streams stay the ones the test gave. The
// run itself does nothing but write; once run() has returned, what the probe
// writes must reach those streams again, not the log file.
#include "PellworthApp.h"
#include "support/ProcessDescriptors.h"

#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

namespace
{

class StreamRestoreProbe : public PellworthApp
{
public:
    StreamRestoreProbe() { config().setBool("application.runAsDaemon", true); }

protected:
    int main(const std::vector<std::string>& /*args*/) override
    {
        std::cout << "during the run" << std::endl;
        std::cerr << "during the run" << std::endl;
        return 0;
    }
};

long openDescriptors()
{
    return static_cast<long>(PellworthTest::openDescriptorCount());
}

std::string standardInput()
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof(target));
    return length < 0 ? "?" : std::string(target, static_cast<size_t>(length));
}

} // namespace

int main(int argc, char** argv)
{
    const long descriptorsBefore = openDescriptors();
    int status;
    {
        StreamRestoreProbe probe;
        status = probe.run(argc, argv);
    }
    std::cout << "after the run" << std::endl;
    std::cout << "standard input: " << standardInput() << std::endl;
    std::cout << "descriptors left open: " << openDescriptors() - descriptorsBefore << std::endl;
    std::cerr << "after the run" << std::endl;
    return status;
}
