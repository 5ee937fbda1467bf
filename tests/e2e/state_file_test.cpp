// The node's state files as an operator or another user may have left them:
// the service neither follows nor waits on what stands at their paths.
#include "CoapNode.h"
#include "E2eExpectations.h"
#include "support/ChildProcess.h"
#include "support/ContinuousIntegration.h"
#include "support/Files.h"
#include "support/GatewayListener.h"
#include "support/LogLines.h"
#include "support/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PellworthTest
{
namespace
{

std::string stateFile(int nodeId, const std::string& suffix)
{
    return "/usr/local/etc/pellworth-node-" + std::to_string(nodeId) + suffix;
}

size_t linesNaming(const std::string& text, const std::string& path)
{
    size_t count = 0;
    for (const std::string& line : splitLines(text))
        count += line.find(path) != std::string::npos ? 1 : 0;
    return count;
}

// Starts, answers a discovery, and ends on SIGTERM with status 0 without
// giving up on its worker.
void expectServesAndStopsCleanly(const ProgramDirectory& directory, ChildProcess& service)
{
    ASSERT_NE(service.waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << service.output() << service.errors();
    const std::string eidFile = directory.file("eid");
    std::remove(eidFile.c_str());
    EXPECT_TRUE(getDiscovery(eidFile).received("NON", "2.05"));
    EXPECT_EQ(readFile(eidFile).size(), 16u);
    waitUntilAwaitingSignal(service.pid());
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitForExit(seconds(40)), 0) << service.output() << service.errors();
    ASSERT_TRUE(service.waitForEndOfOutput());
    EXPECT_EQ(service.output().find("Thread is frozen!"), std::string::npos) << service.output();
}

struct UnusableStateFile
{
    const char* name;
    const char* suffix;
    bool fifo; // else a symbolic link to /dev/zero
};

class StateFile : public ::testing::TestWithParam<UnusableStateFile>
{
};

TEST_P(StateFile, ThatIsNoFileOfOursGivesOneLineAndTheServiceRuns)
{
    static int nodeId = 600;
    const std::string path = stateFile(++nodeId, GetParam().suffix);
    if (GetParam().fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);

    ProgramDirectory directory(PELLWORTH_PROGRAM);
    auto service = directory.start({std::to_string(nodeId)});
    expectServesAndStopsCleanly(directory, *service);
    EXPECT_EQ(linesNaming(service->errors(), path), 1u) << service->errors();
}

INSTANTIATE_TEST_SUITE_P(Paths, StateFile,
                         ::testing::Values(UnusableStateFile{"SettingsLinkToDevZero", ".settings",
                                                             false},
                                           UnusableStateFile{"SettingsFifo", ".settings", true},
                                           UnusableStateFile{"Eui64LinkToDevZero", ".eui64", false},
                                           UnusableStateFile{"Eui64Fifo", ".eui64", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first start of the default node writes its network, master key
// included, next to a temporary's name that another user planted.
TEST(StateFileTemporary, PlantedAsALinkLeavesWhatItLeadsToAlone)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    const std::string victim = directory.file("victim");
    directory.write("victim", "theirs");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (stateFile(597, ".settings") + ".tmp").c_str()), 0);

    auto service = directory.start();
    expectServesAndStopsCleanly(directory, *service);

    EXPECT_EQ(readFile(victim), "theirs");
    struct stat status;
    ASSERT_EQ(::stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_uid, 65534u);
    ASSERT_EQ(::lstat(stateFile(597, ".settings").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A state directory that takes no file. The node still forms its network,
// serves it and forwards readings; one line says that it cannot store it.
struct UnwritableStateDirectory
{
    const char* name;
    void (*make)(const ProgramDirectory& aDirectory, const std::string& aPath);
};

const UnwritableStateDirectory kUnwritableStateDirectories[] = {
    {"Missing", [](const ProgramDirectory&, const std::string&) {}},
    {"ARegularFile",
     [](const ProgramDirectory& aDirectory, const std::string&) { aDirectory.write("state", ""); }},
    {"ReadOnlyMount",
     [](const ProgramDirectory&, const std::string& aPath)
     {
         ASSERT_EQ(::mkdir(aPath.c_str(), 0700), 0);
         ASSERT_EQ(::mount("tmpfs", aPath.c_str(), "tmpfs", MS_RDONLY, nullptr), 0);
     }},
};

class UnwritableStateDirectoryTest : public ::testing::TestWithParam<UnwritableStateDirectory>
{
protected:
    void TearDown() override { ::umount2(mDirectory.file("state").c_str(), MNT_DETACH); }

    ProgramDirectory mDirectory{PELLWORTH_PROGRAM};
};

TEST_P(UnwritableStateDirectoryTest, TheNodeServesAndSaysSoOnce)
{
    const std::string stateDirectory = mDirectory.file("state");
    GetParam().make(mDirectory, stateDirectory);
    GatewayListener gateway;
    auto service = mDirectory.start({}, {"PELLWORTH_STATE_DIR=" + stateDirectory});
    ASSERT_NE(service->waitForOutput(" Initialisation complete.\n"), std::string::npos)
        << service->output() << service->errors();

    EXPECT_TRUE(postReading(kFullReading).received("ACK", "2.03")) << service->errors();
    EXPECT_EQ(gateway.waitForTexts(1).size(), 1u);
    expectServesAndStopsCleanly(mDirectory, *service);
    const std::string settingsFile = stateDirectory + "/pellworth-node-597.settings";
    EXPECT_EQ(linesNaming(service->errors(), settingsFile), 1u) << service->errors();
}

INSTANTIATE_TEST_SUITE_P(Directories, UnwritableStateDirectoryTest,
                         ::testing::ValuesIn(kUnwritableStateDirectories),
                         [](const auto& info) { return std::string(info.param.name); });

// Run in the child: the service as another user than the one whose files
// the state directory holds.
void becomeNobody()
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(125);
}

// The stored network may still be in a settings file that a start cannot
// read (another user's, a passing error): that start stores nothing over it.
TEST(StateFileUnreadable, IsLeftAsItIsAndTheNodeServes)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    const std::string stateDirectory = directory.file("state");
    ASSERT_EQ(::mkdir(stateDirectory.c_str(), 0700), 0);
    const std::string environment = "PELLWORTH_STATE_DIR=" + stateDirectory;
    {
        auto first = directory.start({}, {environment});
        expectServesAndStopsCleanly(directory, *first);
    }
    const std::string settingsFile = stateDirectory + "/pellworth-node-597.settings";
    const std::string stored = readFile(settingsFile);
    ASSERT_FALSE(stored.empty());

    // Root's file, mode 0600, in a directory that the other user may write.
    ASSERT_EQ(::chown(stateDirectory.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(directory.file("").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(directory.program().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(directory.file("pellworth.properties").c_str(), 0644), 0);
    ChildProcess::Options options;
    options.arguments = {directory.program()};
    options.environment = {environment};
    options.beforeExec = []
    {
        ::signal(SIGPIPE, SIG_DFL);
        becomeNobody();
    };
    ChildProcess::Options trial = options;
    trial.arguments = {"/bin/true"};
    if (ChildProcess(trial).waitForExit() == 125)
    {
        if (runsUnderContinuousIntegration())
            FAIL() << "cannot run the child as another user";
        GTEST_SKIP() << "cannot run the child as another user here";
    }
    ChildProcess service(options);
    expectServesAndStopsCleanly(directory, service);
    EXPECT_EQ(linesNaming(service.errors(), settingsFile), 1u) << service.errors();
    EXPECT_TRUE(readFile(settingsFile) == stored) << "the stored network was replaced";
}

} // namespace
} // namespace PellworthTest
