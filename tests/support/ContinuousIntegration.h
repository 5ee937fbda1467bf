#pragma once

#include <cstdlib>
#include <cstring>

namespace PellworthTest
{

// CI runs as root in namespaces of its own: there a test's precondition must
// hold, and a skip would hide that it does not.
inline bool runsUnderContinuousIntegration()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace PellworthTest
