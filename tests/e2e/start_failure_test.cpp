// Starts that fail: the framework's own refusals, and a framework exception
// that reaches the process entry.
#include "E2eExpectations.h"
#include "support/ChildProcess.h"
#include "support/ContinuousIntegration.h"
#include "support/Files.h"
#include "support/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PellworthTest
{
namespace
{

TEST(StartFailure, UnknownOptionIsRefusedByTheFramework)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    auto service = directory.start({"--no-such-option"});
    const int status = service->waitForExit();
    service->waitForEndOfOutput();
    EXPECT_EQ(status, 78); // EXIT_CONFIG
    EXPECT_NE(service->errors().find("no-such-option"), std::string::npos) << service->errors();
    // The application never ran.
    EXPECT_EQ(service->output(), "");
}

// The framework catches what its initialisation throws and ends with its
// configuration-error status after writing the exception's text.
TEST(StartFailure, MalformedConfigurationFileEndsTheStart)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    directory.write("pellworth.xml", "<config><pellworth>\n");
    auto service = directory.start();
    const int status = service->waitForExit();
    service->waitForEndOfOutput();
    EXPECT_EQ(status, 78); // EXIT_CONFIG
    EXPECT_NE(service->errors().find("pellworth.xml"), std::string::npos) << service->errors();
    EXPECT_EQ(service->output(), "");
}

// A configuration file that the framework would read and that is no regular
// file: the read would never end (a FIFO, a directory) or never stop growing
// (/dev/zero). The start is refused as for a file that does not parse.
struct ConfigurationThatIsNoFile
{
    const char* name;
    const char* file;
    void (*plant)(const std::string& aPath);
};

const ConfigurationThatIsNoFile kConfigurationsThatAreNoFiles[] = {
    {"Fifo", "pellworth.properties",
     [](const std::string& aPath) { ASSERT_EQ(::mkfifo(aPath.c_str(), 0600), 0); }},
    {"LinkToDevZero", "pellworth.properties",
     [](const std::string& aPath) { ASSERT_EQ(::symlink("/dev/zero", aPath.c_str()), 0); }},
    {"Directory", "pellworth.properties",
     [](const std::string& aPath) { ASSERT_EQ(::mkdir(aPath.c_str(), 0700), 0); }},
    {"IniFifo", "pellworth.ini",
     [](const std::string& aPath) { ASSERT_EQ(::mkfifo(aPath.c_str(), 0600), 0); }},
};

class ConfigurationNoFile : public ::testing::TestWithParam<ConfigurationThatIsNoFile>
{
};

TEST_P(ConfigurationNoFile, EndsTheStartWithALineNamingIt)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    const std::string path = directory.file(GetParam().file);
    if (std::string(GetParam().file) == "pellworth.properties")
    {
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    GetParam().plant(path);
    auto service = directory.start();
    // Refused at once; a read that never ends would run into the bound.
    const int status = service->waitForExit(seconds(10));
    service->waitForEndOfOutput();
    EXPECT_EQ(status, 78) << service->errors(); // EXIT_CONFIG
    EXPECT_NE(service->errors().find(path + ": not a regular file"), std::string::npos)
        << service->errors();
    EXPECT_EQ(service->output(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigurationNoFile,
                         ::testing::ValuesIn(kConfigurationsThatAreNoFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Run in the child: a read-only file over /dev/null in a mount namespace of
// the child's own, so the framework cannot attach the daemon's standard
// streams there and throws before any of its own handling.
std::string gReadOnlyNull;
void hideDevNull()
{
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(gReadOnlyNull.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, "/dev/null", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        ::_exit(125);
}

TEST(StartFailure, FrameworkExceptionAtTheEntryGivesItsTextAndStatus70)
{
    ProgramDirectory directory(PELLWORTH_PROGRAM);
    directory.write("null", "");
    gReadOnlyNull = directory.file("null");

    ChildProcess::Options options;
    options.arguments = {directory.program(), "--daemon"};
    options.beforeExec = hideDevNull;
    ChildProcess launcher(options);
    const int launcherStatus = launcher.waitForExit();
    if (launcherStatus == 125)
    {
        // CI runs as root in namespaces of its own, where this must work.
        if (runsUnderContinuousIntegration())
            FAIL() << "no mount namespace for the child";
        GTEST_SKIP() << "no mount namespace for the child here";
    }
    // The launcher forks the daemon and leaves; the daemon fails.
    EXPECT_EQ(launcherStatus, 0);
    pid_t daemon = -1;
    EXPECT_EQ(waitForAnyOrphanExit(daemon), 70);
    ASSERT_TRUE(launcher.waitForEndOfOutput());

    // Exactly the exception's display text and a newline: no timestamp, no
    // prefix. The framework throws this one when it cannot attach stdin.
    const Poco::OpenFileException thrown("Cannot attach stdin to /dev/null");
    EXPECT_EQ(launcher.errors(), thrown.displayText() + "\n");
    EXPECT_EQ(launcher.output(), "");
}

} // namespace
} // namespace PellworthTest
