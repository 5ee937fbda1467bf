#pragma once

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace PellworthTest
{

// A fresh directory with the program linked into it and, beside it, the
// configuration that the framework looks for there.
class ServiceDirectory
{
public:
    static const char* const kMasterKey;

    ServiceDirectory();
    ~ServiceDirectory();

    ServiceDirectory(const ServiceDirectory&) = delete;
    ServiceDirectory& operator=(const ServiceDirectory&) = delete;

    const std::string& path() const { return mPath; }
    std::string program() const { return mPath + "/pellworth"; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

    // Starts the program by its link here, with these arguments after the
    // program's path and these additions to the environment.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments = {},
                                        const std::vector<std::string>& environment = {}) const;

    // Writes a file beside the program (the configuration, for instance).
    void write(const std::string& name, const std::string& content) const;

private:
    std::string mPath;
};

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

} // namespace PellworthTest
