#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace PellworthTest
{

// A fresh directory with the program in it and, beside it, the configuration
// that the framework looks for next to the path the program was started by.
class ProgramDirectory
{
public:
    // A fixed test key: the tests' networks live only inside their namespaces.
    static const char* const kMasterKey;

    enum class Placement
    {
        Link, // the program file itself runs
        Copy, // a copy of its own runs
    };

    explicit ProgramDirectory(const std::string& program, Placement placement = Placement::Link);
    ~ProgramDirectory();

    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    const std::string& path() const { return mPath; }
    std::string program() const { return mPath + "/pellworth"; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

    // Starts the program by its path here, with these arguments after that
    // path and these additions to the environment ("NAME=value"); it meets
    // SIGPIPE at its default action, as on the device.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments = {},
                                        const std::vector<std::string>& environment = {}) const;

    // Writes a file beside the program (the configuration, for instance).
    void write(const std::string& name, const std::string& content) const;

private:
    std::string mPath;
};

} // namespace PellworthTest
