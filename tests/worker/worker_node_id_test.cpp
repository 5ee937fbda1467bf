/*
 * Checks how the worker takes its node id from the first process argument, and how that id names
 * the files it stores. Each case runs the node id probe as a process of its own with its own
 * PELLWORTH_STATE_DIR, then compares the id the probe prints and the files left in that directory.
 * A map from id to file list ties together the cases that give the same id and keeps different ids
 * apart.
 */
#include "WorkerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace
{

using namespace WorkerTest;

// The range of a 32-bit long, the device's.
constexpr int kLargest = std::numeric_limits<int32_t>::max();
constexpr int kSmallest = std::numeric_limits<int32_t>::min();

struct NodeIdCase
{
    std::vector<std::string> arguments;
    int nodeId;
};

// Matches the decimal text of the id anywhere in the file name.
bool namesNodeId(const std::string& fileName, int nodeId)
{
    return fileName.find(std::to_string(nodeId)) != std::string::npos;
}

// Sorted lists compare equal in whatever order the directory was read.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Each case is a process of its own (the probe), since the radio platform
// loads a node's stored settings once per process.
TEST(WorkerNodeId, FirstArgumentReadInDecimalSelectsTheNodesFiles)
{
    // The argument is read as strtol reads it: " 12" skips the blank, "12abc" stops at the first
    // non-digit, and "--daemon" has no digits and gives 0. Only the first argument counts, so
    // "--daemon" followed by "12" still gives 0.
    const NodeIdCase cases[] = {
        {{}, 597},
        {{"12"}, 12},
        {{"12abc"}, 12},
        {{" 12"}, 12},
        {{"12", "34"}, 12},
        {{"-3"}, -3},
        {{"--daemon"}, 0},
        {{"--daemon", "12"}, 0},
        // Out of range saturates as a 32-bit strtol does, never wraps.
        {{"2147483647"}, kLargest},
        {{"2147483648"}, kLargest},
        {{"4294967893"}, kLargest},
        {{"99999999999999999999"}, kLargest},
        {{"-2147483648"}, kSmallest},
        {{"-2147483649"}, kSmallest},
        {{"-99999999999999999999"}, kSmallest},
    };
    std::map<int, std::vector<std::string>> filesOfNode;
    for (const NodeIdCase& c : cases)
    {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += " \"" + argument + "\"";
        SCOPED_TRACE("arguments" + shown);

        const std::string stateDirectory = makeTemporaryDirectory();
        std::vector<std::string> argv{NODE_ID_PROBE};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult probe = runProgram(argv, {"PELLWORTH_STATE_DIR=" + stateDirectory});
        EXPECT_EQ(probe.status, 0) << probe.err;
        EXPECT_NE(probe.out.find(" Initialisation complete."), std::string::npos) << probe.out;
        // The probe prints the id after the worker has stopped; the newline keeps 12 from matching
        // a longer number such as 123.
        EXPECT_NE(probe.out.find("NODE_ID " + std::to_string(c.nodeId) + "\n"), std::string::npos)
            << probe.out;

        const auto files = sorted(directoryEntries(stateDirectory));
        EXPECT_FALSE(files.empty()) << "nothing stored";
        for (const std::string& file : files)
            EXPECT_TRUE(namesNodeId(file, c.nodeId)) << file;
        // The same node id, however written, names the same files.
        const auto known = filesOfNode.find(c.nodeId);
        // The first case with a given id records its files; later cases, such as the four that
        // give 12, must match them.
        if (known == filesOfNode.end())
            filesOfNode[c.nodeId] = files;
        else
            EXPECT_EQ(files, known->second);
    }
    // Different node ids never share a file.
    for (const auto& [nodeId, files] : filesOfNode)
    {
        for (const auto& [otherId, otherFiles] : filesOfNode)
        {
            if (nodeId == otherId)
                continue;
            for (const std::string& file : files)
                EXPECT_EQ(std::count(otherFiles.begin(), otherFiles.end(), file), 0)
                    << file << " for " << nodeId << " and " << otherId;
        }
    }
}

TEST(WorkerNodeId, WithoutAStateDirectoryTheFilesGoUnderUsrLocalEtc)
{
    const auto before = directoryEntries("/usr/local/etc");
    // No PELLWORTH_STATE_DIR is passed, so the new files can only be found by comparing the
    // directory before and after the run.
    const ProgramResult probe = runProgram({NODE_ID_PROBE, "41"});
    EXPECT_EQ(probe.status, 0) << probe.err;
    std::vector<std::string> added;
    for (const std::string& file : directoryEntries("/usr/local/etc"))
        if (std::find(before.begin(), before.end(), file) == before.end())
            added.push_back(file);
    EXPECT_FALSE(added.empty());
    for (const std::string& file : added)
        EXPECT_TRUE(namesNodeId(file, 41)) << file;
}

} // namespace
