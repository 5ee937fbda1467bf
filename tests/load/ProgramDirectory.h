#pragma once

#include "support/ChildProcess.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace PellworthLoad
{

using PellworthTest::ChildProcess;

// A copy of the program in a directory of its own, with a configuration beside
// it: the framework looks for the configuration next to the program's path.
class ProgramDirectory
{
public:
    ProgramDirectory();
    ~ProgramDirectory();

    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    const std::string& program() const { return mProgram; }

    // Starts the copy with these arguments and additions to the environment
    // ("NAME=value"); it meets SIGPIPE at its default action, as on the device.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment = {}) const;

private:
    std::string mDirectory;
    std::string mProgram;
};

// From /proc/<pid>/status, in kB: VmRSS now, VmHWM (the peak) so far.
long residentKilobytes(pid_t pid);
long peakResidentKilobytes(pid_t pid);

// How many of the process's threads have SIGPIPE blocked, and how many it has.
struct SigpipeMasks
{
    size_t blocked = 0;
    size_t threads = 0;
};
SigpipeMasks sigpipeMasks(pid_t pid);

} // namespace PellworthLoad
