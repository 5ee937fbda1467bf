#pragma once

#include <string>

namespace Pellworth
{

// Has the framework's pid file removed at a quick end too; the framework
// removes it only when the process exits normally. Takes an absolute path.
void removePidFileAtQuickEnd(const std::string& path);

// Ends the process while the worker's thread may still run. No destructor may
// run then: the application's and the default pool's would wait for that
// thread, and static objects may still be in use on it. quick_exit runs only
// what was registered for such an end: the radio platform's terminal restore
// and the pid file's removal.
[[noreturn]] void endWhileWorkerRuns(int status);

} // namespace Pellworth
