/*
 * Reads a whole file in binary mode into a string and tests whether a path exists with access.
 */
#include "Files.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace PellworthTest
{

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace PellworthTest
