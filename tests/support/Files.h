#pragma once

#include <string>

namespace PellworthTest
{

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

} // namespace PellworthTest
