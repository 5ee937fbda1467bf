/*
 * Inspects another process's open descriptors through /proc. descriptorsAboveStandard lists each
 * descriptor above standard error with its target and close-on-exec flag. descriptorKinds reduces
 * that list to a comparison key that does not depend on order, and isUnixSocket looks a socket's
 * inode up in the process's Unix socket table. openDescriptorCount counts this process's own
 * descriptors.
 */
#include "ProcessDescriptors.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace PellworthTest
{

namespace
{

// The flags field of an fdinfo file is octal, and O_CLOEXEC is tested as one bit of it; a missing
// file or line gives false.
bool flaggedCloseOnExec(const std::string& fdinfo)
{
    std::ifstream in(fdinfo);
    std::string name;
    std::string flags;
    while (in >> name >> flags)
        if (name == "flags:")
            return (std::stoul(flags, nullptr, 8) & O_CLOEXEC) != 0;
    return false;
}

// The inode number in a target such as "socket:[123]", empty for another kind.
std::string inodeOf(const std::string& target, const std::string& kind)
{
    const std::string prefix = kind + ":[";
    // "socket:[123]" with kind "socket" gives "123"; "pipe:[7]" with kind "socket" gives an empty
    // string.
    if (target.compare(0, prefix.size(), prefix) != 0 || target.back() != ']')
        return {};
    return target.substr(prefix.size(), target.size() - prefix.size() - 1);
}

} // namespace

std::vector<Descriptor> descriptorsAboveStandard(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    std::vector<Descriptor> descriptors;
    std::error_code ignored;
    // An error, such as the process having exited, leaves the list empty instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(base + "/fd", ignored))
    {
        const std::string name = entry.path().filename();
        const int number = std::stoi(name);
        if (number <= STDERR_FILENO)
            continue;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored);
        if (target.empty()) // closed meanwhile
            continue;
        descriptors.push_back({number, target, flaggedCloseOnExec(base + "/fdinfo/" + name)});
    }
    // Directory order is unspecified, so the list is sorted by number.
    std::sort(descriptors.begin(), descriptors.end(),
              [](const Descriptor& a, const Descriptor& b) { return a.number < b.number; });
    return descriptors;
}

std::vector<std::string> descriptorKinds(const std::vector<Descriptor>& descriptors)
{
    std::vector<std::string> kinds;
    for (const Descriptor& descriptor : descriptors)
    {
        std::string kind = descriptor.target;
        // Socket and pipe targets lose their inode; other targets, such as paths, stay whole.
        for (const char* numbered : {"socket", "pipe"})
            if (!inodeOf(descriptor.target, numbered).empty())
                kind = numbered;
        kinds.push_back(kind);
    }
    // Sorting makes the list independent of which numbers the descriptors have.
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

bool isUnixSocket(pid_t pid, const Descriptor& descriptor)
{
    const std::string inode = inodeOf(descriptor.target, "socket");
    if (inode.empty())
        return false;
    // Columns: Num RefCount Protocol Flags Type St Inode [Path]
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/unix");
    std::string line;
    // Skips the header line.
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream columns(line);
        std::string field;
        // After this loop, field holds the seventh column (the inode), or the last column read on
        // a shorter line.
        for (int column = 0; column < 7 && columns >> field; ++column)
        {
        }
        if (field == inode)
            return true;
    }
    return false;
}

size_t openDescriptorCount()
{
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(dir);
    }
    // opendir holds a descriptor of its own while listing, so one is subtracted.
    return count - 1; // the directory's own descriptor
}

} // namespace PellworthTest
