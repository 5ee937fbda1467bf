#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace PellworthTest
{

// One open descriptor of a process above the standard three.
struct Descriptor
{
    int number;
    std::string target; // what it refers to: "socket:[123]", "/dev/null", ...
    bool closeOnExec;
};

std::vector<Descriptor> descriptorsAboveStandard(pid_t pid);

// The targets without the inode numbers of sockets and pipes, sorted: two
// processes that hold the same kinds of descriptors give the same list.
std::vector<std::string> descriptorKinds(const std::vector<Descriptor>& descriptors);

// True when the descriptor is a Unix-domain socket of pid's network namespace.
bool isUnixSocket(pid_t pid, const Descriptor& descriptor);

// Number of open descriptors of this process.
size_t openDescriptorCount();

} // namespace PellworthTest
