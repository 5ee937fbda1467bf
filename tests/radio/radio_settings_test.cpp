// The stack's settings and the radio's EUI-64 in the node's files.
#include "Eui64.h"
#include "SettingsFormat.h"
#include "StatePaths.h"
#include "support/Files.h"

#include <openthread/platform/settings.h>
#include <posix-platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using PellworthTest::readFile;

// Reads index 0 of aKey. On error it returns an empty vector, so only aError tells an empty value
// from a missing one.
std::vector<uint8_t> valueOf(uint16_t aKey, otError* aError = nullptr)
{
    // Room for the longest value there can be.
    std::vector<uint8_t> value(UINT16_MAX);
    // On entry the length is the buffer size. On return it holds the value's full stored length.
    uint16_t length = UINT16_MAX;
    otError error = otPlatSettingsGet(nullptr, aKey, 0, value.data(), &length);
    if (aError != nullptr)
        *aError = error;
    if (error != OT_ERROR_NONE)
        return {};
    // Shrinks the buffer to the stored length.
    value.resize(length);
    return value;
}

otError setValue(uint16_t aKey, const std::vector<uint8_t>& aValue)
{
    return otPlatSettingsSet(nullptr, aKey, aValue.data(), static_cast<uint16_t>(aValue.size()));
}

// Truncating binary write with no error check, used to plant content before the code under test
// reads it.
void writeFile(const std::string& aPath, const std::string& aContent)
{
    std::ofstream file(aPath, std::ios::binary | std::ios::trunc);
    file << aContent;
}

// Entry names without "." and "..". The set is empty if the directory cannot be opened.
std::set<std::string> namesIn(const std::string& aDirectory)
{
    std::set<std::string> names;
    DIR* listing = opendir(aDirectory.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = readdir(listing))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(listing);
    return names;
}

// The bytes of a valid settings file for aSettings, as a string for writeFile.
std::string settingsOfOurs(const SettingsMap& aSettings)
{
    const std::vector<uint8_t> file = encodeSettings(aSettings);
    return std::string(file.begin(), file.end());
}

// Runs aLoad on a thread of its own and tells whether it ended within a
// generous bound. Past it, opens blocked on a FIFO at aPath are let go on by
// opening the FIFO's other end, so that the test can end either way.
bool endsWithin(const std::function<void()>& aLoad, const std::string& aPath)
{
    // Set by the loader thread once aLoad returns.
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread loader(
        [&]
        {
            aLoad();
            done.set_value();
        });
    // inTime records only whether aLoad ended within 10 s. The wait goes on past that regardless.
    const bool inTime = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    while (ended.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    {
        // Opening the FIFO read-write without blocking gives a blocked reader or writer its other
        // end. For a path that is not a FIFO it changes nothing, and the loop keeps waiting.
        int fifo = open(aPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fifo >= 0)
            close(fifo);
    }
    // Joined before returning, because the thread's lambda refers to this frame's locals.
    loader.join();
    return inTime;
}

// Each test has a state directory and a node id of its own.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh directory, reached through PELLWORTH_STATE_DIR. NODE_ID 41 puts files under
        // pellworth-node-41. Init then loads from the empty directory, so each test starts with no
        // values.
        char pattern[] = "/tmp/radio-settings-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        mDirectory = pattern;
        setenv("PELLWORTH_STATE_DIR", mDirectory.c_str(), 1);
        NODE_ID = 41;
        otPlatSettingsInit(nullptr);
    }

    void TearDown() override
    {
        // Unset before the directory is removed, so later code does not write into a deleted path.
        unsetenv("PELLWORTH_STATE_DIR");
        std::string command = "rm -rf '" + mDirectory + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }

    std::string settingsPath() const { return mDirectory + "/pellworth-node-41.settings"; }

    std::string mDirectory;
};

TEST_F(SettingsTest, SetGetAndDeleteSurviveAReload)
{
    // Sixteen bytes under the network-info key.
    const std::vector<uint8_t> network = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, network));
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_THREAD_AUTO_START, {1}));
    // A zero-length value must still be stored, and later found.
    ASSERT_EQ(OT_ERROR_NONE, setValue(0x7fff, {}));
    // A second set of the same key replaces the first: after the reload it reads {0}, not {1}.
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_THREAD_AUTO_START, {0}));

    // Init rereads the file, so every check below compares against what was written to disk.
    otPlatSettingsInit(nullptr);
    EXPECT_EQ(network, valueOf(OT_SETTINGS_KEY_NETWORK_INFO));
    EXPECT_EQ(std::vector<uint8_t>{0}, valueOf(OT_SETTINGS_KEY_THREAD_AUTO_START));
    otError error = OT_ERROR_FAILED;
    // Empty, yet OT_ERROR_NONE: the zero-length value exists.
    EXPECT_TRUE(valueOf(0x7fff, &error).empty());
    EXPECT_EQ(OT_ERROR_NONE, error);

    ASSERT_EQ(OT_ERROR_NONE, otPlatSettingsDelete(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 0));
    // The second delete finds nothing left to delete.
    EXPECT_EQ(OT_ERROR_NOT_FOUND, otPlatSettingsDelete(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 0));
    otPlatSettingsInit(nullptr);
    valueOf(OT_SETTINGS_KEY_NETWORK_INFO, &error);
    EXPECT_EQ(OT_ERROR_NOT_FOUND, error);
    EXPECT_EQ(std::vector<uint8_t>{0}, valueOf(OT_SETTINGS_KEY_THREAD_AUTO_START));
    // Index -1 deletes every value of the key. The key still had one, so it returns OT_ERROR_NONE.
    EXPECT_EQ(OT_ERROR_NONE, otPlatSettingsDelete(nullptr, OT_SETTINGS_KEY_THREAD_AUTO_START, -1));
}

TEST_F(SettingsTest, GetReportsTheFullLengthAndCopiesWhatFits)
{
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {10, 20, 30, 40, 50}));

    uint16_t length = 0;
    // A null buffer only reports the length.
    EXPECT_EQ(OT_ERROR_NONE,
              otPlatSettingsGet(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 0, nullptr, &length));
    EXPECT_EQ(5, length);

    uint8_t buffer[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Room for 3: the first three bytes are copied and the rest keeps 0xEE. The length still
    // reports all 5.
    length = 3;
    EXPECT_EQ(OT_ERROR_NONE,
              otPlatSettingsGet(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 0, buffer, &length));
    EXPECT_EQ(5, length);
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 0xEE, 0xEE}),
              std::vector<uint8_t>(buffer, buffer + sizeof(buffer)));

    length = sizeof(buffer);
    // Only one value is stored under the key, so index 1 is not found.
    EXPECT_EQ(OT_ERROR_NOT_FOUND,
              otPlatSettingsGet(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 1, buffer, &length));
    EXPECT_EQ(OT_ERROR_NOT_FOUND, otPlatSettingsGet(nullptr, 0x1234, 0, buffer, &length));
    EXPECT_EQ(OT_ERROR_NOT_FOUND, otPlatSettingsDelete(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 1));
}

TEST_F(SettingsTest, TheFileIsPrivateWhateverTheUmaskOrAnOldFileSaid)
{
    // A planted 0644 file and a 0666 leftover .tmp, written under umask 0. Only the code's own
    // mode can make the result 0600.
    writeFile(settingsPath(), "");
    chmod(settingsPath().c_str(), 0644);
    writeFile(settingsPath() + ".tmp", "left by a killed writer");
    chmod((settingsPath() + ".tmp").c_str(), 0666);
    mode_t previous = umask(0);
    // The umask is restored before the ASSERT, so a failure does not leave the process at umask 0.
    otError error = setValue(OT_SETTINGS_KEY_NETWORK_INFO, {0xAB});
    umask(previous);
    ASSERT_EQ(OT_ERROR_NONE, error);

    struct stat status;
    ASSERT_EQ(0, stat(settingsPath().c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(SettingsTest, TheDirectoryComesFromTheEnvironmentElseUsrLocalEtc)
{
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {1}));
    EXPECT_EQ(0, access(settingsPath().c_str(), F_OK));

    unsetenv("PELLWORTH_STATE_DIR");
    // Without the variable the directory is /usr/local/etc, and the name follows NODE_ID 597. The
    // file is unlinked afterwards because it lies outside the test directory.
    NODE_ID = 597;
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {2}));
    EXPECT_EQ(0, access("/usr/local/etc/pellworth-node-597.settings", F_OK));
    unlink("/usr/local/etc/pellworth-node-597.settings");
}

TEST_F(SettingsTest, AWriteThatFailsLeavesTheOldValue)
{
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {1}));
    // A directory that does not exist, so writes there fail.
    const std::string missing = mDirectory + "/missing";
    setenv("PELLWORTH_STATE_DIR", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {2}));
    // The delete fails too. Together with the failed set, the test expects one log line in all.
    EXPECT_NE(OT_ERROR_NONE, otPlatSettingsDelete(nullptr, OT_SETTINGS_KEY_NETWORK_INFO, 0));
    const std::string logged = testing::internal::GetCapturedStderr();
    // The failed set and delete leave the loaded value at {1}.
    EXPECT_EQ(std::vector<uint8_t>{1}, valueOf(OT_SETTINGS_KEY_NETWORK_INFO));
    // The same fault again is worth no second line.
    EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << logged;
    EXPECT_NE(std::string::npos, logged.find(missing)) << logged;

    // Once a write has succeeded, a new failure is said again.
    setenv("PELLWORTH_STATE_DIR", mDirectory.c_str(), 1);
    // A successful write here re-arms the log line for the next failure.
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {3}));
    setenv("PELLWORTH_STATE_DIR", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {4}));
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(again.begin(), again.end(), '\n')) << again;
}

// A damaged or foreign file, built from a valid one.
struct ForeignFile
{
    const char* name;
    // Builds the file's content from a valid file of ours.
    std::string (*make)(const std::string& aValid);
};

class ForeignSettingsTest : public SettingsTest, public ::testing::WithParamInterface<ForeignFile>
{
};

TEST_P(ForeignSettingsTest, IsRefusedWithOneLineAndTreatedAsEmpty)
{
    // Two values, so the valid file has real content for each damage case to alter.
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {1, 2, 3, 4}));
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_THREAD_AUTO_START, {1}));
    const std::string valid = readFile(settingsPath());
    // Overwrites the file with the case's damaged version.
    writeFile(settingsPath(), GetParam().make(valid));

    testing::internal::CaptureStderr();
    otPlatSettingsInit(nullptr);
    const std::string logged = testing::internal::GetCapturedStderr();
    // Exactly one line, naming the file.
    EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << logged;
    EXPECT_NE(std::string::npos, logged.find(settingsPath())) << logged;
    // Both keys are missing: a refused file contributes none of its values.
    for (uint16_t key : {OT_SETTINGS_KEY_NETWORK_INFO, OT_SETTINGS_KEY_THREAD_AUTO_START})
    {
        otError error = OT_ERROR_NONE;
        valueOf(key, &error);
        EXPECT_EQ(OT_ERROR_NOT_FOUND, error) << key;
    }

    // The next set replaces it with a file of ours.
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_THREAD_AUTO_START, {1}));
    // Reloading shows the set wrote a file that loads again.
    otPlatSettingsInit(nullptr);
    EXPECT_EQ(std::vector<uint8_t>{1}, valueOf(OT_SETTINGS_KEY_THREAD_AUTO_START));
}

// Cases: an empty file, unrelated text, the first 12 bytes only, byte 16 with its low bit flipped,
// one extra zero byte at the end, and a changed first byte. Each must be refused.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignSettingsTest,
    ::testing::Values(
        ForeignFile{"Empty", [](const std::string&) { return std::string(); }},
        ForeignFile{"Text", [](const std::string&) { return std::string("[settings]\nkey=1\n"); }},
        ForeignFile{"Truncated", [](const std::string& aValid) { return aValid.substr(0, 12); }},
        ForeignFile{"FlippedValueByte",
                    [](const std::string& aValid)
                    {
                        std::string damaged = aValid;
                        // Flipping one bit changes a single byte while keeping the file's length.
                        damaged[16] ^= 0x01;
                        return damaged;
                    }},
        ForeignFile{"TrailingByte", [](const std::string& aValid) { return aValid + '\0'; }},
        ForeignFile{"OtherMagic",
                    [](const std::string& aValid)
                    {
                        std::string other = aValid;
                        other[0] = 'X';
                        return other;
                    }}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// A child rewrites the settings in a loop and is killed at a random moment;
// the file must always load and hold one whole value or the other.
TEST_F(SettingsTest, AKillDuringARewriteLeavesTheOldOrTheNewValue)
{
    // Different lengths (3000 and 2000), so a torn file or a mix of the two compares equal to
    // neither.
    const std::vector<uint8_t> first(3000, 0x11);
    const std::vector<uint8_t> second(2000, 0x22);
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, first));

    std::mt19937 random(std::random_device{}());
    // A random kill time of 0 to 20 ms lets the kill land at different points of the write.
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int round = 0; round < 50; round++)
    {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child alternates the two values, so it is still rewriting when killed.
            for (unsigned i = 0; i < 100000; i++)
                setValue(OT_SETTINGS_KEY_NETWORK_INFO, i % 2 == 0 ? second : first);
            // _exit skips the forked copy's atexit handlers and gtest's state.
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        // Reaped first, so the file no longer changes while it is loaded.
        ASSERT_EQ(child, waitpid(child, &status, 0));

        testing::internal::CaptureStderr();
        otPlatSettingsInit(nullptr);
        const std::string logged = testing::internal::GetCapturedStderr();
        // No log line: the file loaded as valid after each kill.
        ASSERT_EQ("", logged) << "round " << round;
        const std::vector<uint8_t> value = valueOf(OT_SETTINGS_KEY_NETWORK_INFO);
        ASSERT_TRUE(value == first || value == second)
            << "round " << round << ": " << value.size() << " bytes";
    }
}

TEST_F(SettingsTest, TheEui64IsDrawnOnceAndStaysAcrossLoads)
{
    uint8_t drawn[kEui64Length];
    uint8_t loaded[kEui64Length];
    // The first call draws, the second loads what was stored.
    ASSERT_TRUE(loadOrCreateEui64(drawn));
    ASSERT_TRUE(loadOrCreateEui64(loaded));
    EXPECT_EQ(0, std::memcmp(drawn, loaded, kEui64Length));
    // Locally administered, unicast.
    EXPECT_EQ(0x02, drawn[0] & 0x03);

    // Stored as node 41's file, 0600, exactly kEui64Length bytes.
    const std::string path = mDirectory + "/pellworth-node-41.eui64";
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    EXPECT_EQ(static_cast<off_t>(kEui64Length), status.st_size);

    // Another node has an identity of its own.
    NODE_ID = 42;
    uint8_t other[kEui64Length];
    // Node 42 gets its own file and draws afresh.
    ASSERT_TRUE(loadOrCreateEui64(other));
    EXPECT_NE(0, std::memcmp(drawn, other, kEui64Length));
}

TEST_F(SettingsTest, AnEui64FileOfAnotherLengthIsReplaced)
{
    const std::string path = mDirectory + "/pellworth-node-41.eui64";
    // Three bytes, not kEui64Length: a line naming the file is expected, then the file holds the
    // new bytes.
    writeFile(path, "abc");
    uint8_t drawn[kEui64Length];
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loadOrCreateEui64(drawn));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, logged.find(path)) << logged;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(drawn), kEui64Length), readFile(path));
}

// Another user's file that a name planted at the temporary's place leads to.
struct PlantedTemporary
{
    const char* name;
    // Takes (victim, temporary) in the argument order of symlink and link, so both can be passed
    // directly.
    int (*plant)(const char* aVictim, const char* aTemporary);
};

class PlantedTemporaryTest : public SettingsTest,
                             public ::testing::WithParamInterface<PlantedTemporary>
{
};

TEST_P(PlantedTemporaryTest, IsNotWrittenThrough)
{
    const std::string victim = mDirectory + "/victim";
    writeFile(victim, "theirs");
    ASSERT_EQ(0, chmod(victim.c_str(), 0644));
    // Changing the owner to uid 65534 needs the test to run with privilege to do so.
    ASSERT_EQ(0, chown(victim.c_str(), 65534, 65534));
    // The temporary's name now leads to the victim, by symbolic or hard link.
    ASSERT_EQ(0, GetParam().plant(victim.c_str(), (settingsPath() + ".tmp").c_str()));

    const std::vector<uint8_t> network(35, 0x5A);
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, network));

    // The victim's content, mode and owner are unchanged.
    EXPECT_EQ("theirs", readFile(victim));
    struct stat status;
    ASSERT_EQ(0, stat(victim.c_str(), &status));
    EXPECT_EQ(0644u, status.st_mode & 07777);
    EXPECT_EQ(65534u, status.st_uid);
    // lstat looks at the settings name itself: a regular 0600 file with one link, not the victim.
    ASSERT_EQ(0, lstat(settingsPath().c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    EXPECT_EQ(1u, status.st_nlink);
    otPlatSettingsInit(nullptr);
    // And it holds the new value after a reload.
    EXPECT_EQ(network, valueOf(OT_SETTINGS_KEY_NETWORK_INFO));
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedTemporaryTest,
                         ::testing::Values(PlantedTemporary{"SymbolicLink", symlink},
                                           PlantedTemporary{"HardLink", link}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(SettingsTest, TemporariesLeftByAKilledWriterAreRemovedOthersStay)
{
    // The plain .tmp and a .tmp with a twelve-character suffix must go. ".tmp.notours" and node
    // 4's temporary must stay.
    writeFile(settingsPath() + ".tmp", "left by an older writer");
    writeFile(settingsPath() + ".tmp.0123456789ab", "left by a killed writer");
    writeFile(settingsPath() + ".tmp.notours", "not a temporary");
    writeFile(mDirectory + "/pellworth-node-4.settings.tmp", "another node's");
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {1}));

    const std::set<std::string> expected = {"pellworth-node-41.settings",
                                            "pellworth-node-41.settings.tmp.notours",
                                            "pellworth-node-4.settings.tmp"};
    EXPECT_EQ(expected, namesIn(mDirectory));
}

// Something at a state file's path that is not a file of ours to read.
struct Planting
{
    const char* name;
    // Text the log line must contain.
    const char* reason; // what the line says of it
    // aOurs is the content of a valid file; aElsewhere a free path beside it.
    void (*plant)(const std::string& aPath, const std::string& aOurs,
                  const std::string& aElsewhere);
};

// A link to a valid file must be refused although its content would load. /dev/zero never ends.
// Opening a FIFO blocks without a writer.
const Planting kPlantings[] = {
    {"SymbolicLinkToAFileOfOurs", "a symbolic link",
     [](const std::string& aPath, const std::string& aOurs, const std::string& aElsewhere)
     {
         writeFile(aElsewhere, aOurs);
         ASSERT_EQ(0, symlink(aElsewhere.c_str(), aPath.c_str()));
     }},
    {"SymbolicLinkToDevZero", "a symbolic link",
     [](const std::string& aPath, const std::string&, const std::string&)
     { ASSERT_EQ(0, symlink("/dev/zero", aPath.c_str())); }},
    {"Fifo", "not a regular file",
     [](const std::string& aPath, const std::string&, const std::string&)
     { ASSERT_EQ(0, mkfifo(aPath.c_str(), 0600)); }},
};

class UnusableStateFileTest : public SettingsTest, public ::testing::WithParamInterface<Planting>
{
protected:
    // Target of the first planting. The other plantings leave it absent.
    std::string elsewhere() const { return mDirectory + "/elsewhere"; }

    // What the planted thing led to is as it was.
    void expectElsewhereUnchanged(const std::string& aOurs)
    {
        // Checked only where the planting created it.
        if (access(elsewhere().c_str(), F_OK) == 0)
        {
            EXPECT_EQ(aOurs, readFile(elsewhere()));
        }
    }

    // One line that names the file and says what it is.
    static void expectOneLineNaming(const std::string& aLogged, const std::string& aPath)
    {
        EXPECT_EQ(1, std::count(aLogged.begin(), aLogged.end(), '\n')) << aLogged;
        EXPECT_NE(std::string::npos, aLogged.find(aPath)) << aLogged;
        EXPECT_NE(std::string::npos, aLogged.find(GetParam().reason)) << aLogged;
    }

    // False when it is not a regular file: reading a FIFO left there would
    // block the test.
    static bool expectRegularAndPrivate(const std::string& aPath)
    {
        struct stat status;
        // lstat, so a symbolic link counts as not regular.
        if (lstat(aPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        {
            ADD_FAILURE() << aPath << " is not a regular file";
            return false;
        }
        EXPECT_EQ(0600u, status.st_mode & 07777);
        return true;
    }
};

TEST_P(UnusableStateFileTest, SettingsStartEmptyAfterOneLineAndTheNextWriteReplacesIt)
{
    // A valid file's content, for the planting that links to one.
    const std::string ours = settingsOfOurs({{OT_SETTINGS_KEY_NETWORK_INFO, {1, 2, 3, 4}}});
    GetParam().plant(settingsPath(), ours, elsewhere());

    testing::internal::CaptureStderr();
    // Loaded twice, as a start does: by the radio platform, then by the stack.
    const bool ended = endsWithin(
        []
        {
            // Two loads but one line in all: the second load does not repeat it.
            otPlatSettingsInit(nullptr);
            otPlatSettingsInit(nullptr);
        },
        settingsPath());
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the load did not end";
    expectOneLineNaming(logged, settingsPath());
    otError error = OT_ERROR_NONE;
    valueOf(OT_SETTINGS_KEY_NETWORK_INFO, &error);
    EXPECT_EQ(OT_ERROR_NOT_FOUND, error);

    // The write replaces the planted thing with a regular, private file.
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_THREAD_AUTO_START, {1}));
    expectRegularAndPrivate(settingsPath());
    expectElsewhereUnchanged(ours);
    testing::internal::CaptureStderr();
    otPlatSettingsInit(nullptr);
    // Silent now: the replacement loads without a line.
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::vector<uint8_t>{1}, valueOf(OT_SETTINGS_KEY_THREAD_AUTO_START));
}

TEST_P(UnusableStateFileTest, Eui64IsDrawnAfterOneLineAndStoredInItsPlace)
{
    const std::string path = mDirectory + "/pellworth-node-41.eui64";
    // Eight bytes, kEui64Length of them, placed where the link leads.
    const std::string ours("\x02\x11\x22\x33\x44\x55\x66\x77", kEui64Length);
    GetParam().plant(path, ours, elsewhere());

    uint8_t drawn[kEui64Length] = {};
    bool loaded = false;
    testing::internal::CaptureStderr();
    const bool ended = endsWithin([&] { loaded = loadOrCreateEui64(drawn); }, path);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the load did not end";
    ASSERT_TRUE(loaded);
    expectOneLineNaming(logged, path);
    const std::string drawnText(reinterpret_cast<char*>(drawn), kEui64Length);
    // A new identity was drawn, not read through the planted link.
    EXPECT_NE(ours, drawnText);

    // Read only if regular, since reading a FIFO would block.
    if (expectRegularAndPrivate(path))
    {
        EXPECT_EQ(drawnText, readFile(path));
    }
    expectElsewhereUnchanged(ours);
}

INSTANTIATE_TEST_SUITE_P(Plantings, UnusableStateFileTest, ::testing::ValuesIn(kPlantings),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Two values, each as long as a value can be: a whole file of ours, but far
// beyond what the stack ever stores.
SettingsMap settingsBeyondTheLimit()
{
    // Two values of UINT16_MAX bytes each, which the ASSERT below shows to exceed kStateFileLimit.
    return {{OT_SETTINGS_KEY_NETWORK_INFO, std::vector<uint8_t>(UINT16_MAX, 0x11)},
            {OT_SETTINGS_KEY_THREAD_AUTO_START, std::vector<uint8_t>(UINT16_MAX, 0x22)}};
}

TEST_F(SettingsTest, AFileBeyondTheLimitIsNotLoaded)
{
    writeFile(settingsPath(), settingsOfOurs(settingsBeyondTheLimit()));
    // Asserted, so the test surely exercises the limit.
    ASSERT_GT(readFile(settingsPath()).size(), kStateFileLimit);

    testing::internal::CaptureStderr();
    otPlatSettingsInit(nullptr);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << logged;
    EXPECT_NE(std::string::npos, logged.find(settingsPath())) << logged;
    // The line must say why the file was refused.
    EXPECT_NE(std::string::npos, logged.find("larger than")) << logged;
    for (uint16_t key : {OT_SETTINGS_KEY_NETWORK_INFO, OT_SETTINGS_KEY_THREAD_AUTO_START})
    {
        otError error = OT_ERROR_NONE;
        valueOf(key, &error);
        EXPECT_EQ(OT_ERROR_NOT_FOUND, error) << key;
    }
}

// What could not be read back is not written.
TEST_F(SettingsTest, AWriteBeyondTheLimitIsRefusedAndKeepsTheOldFile)
{
    // A small valid file to compare against after the refused write.
    ASSERT_EQ(OT_ERROR_NONE, setValue(OT_SETTINGS_KEY_NETWORK_INFO, {1}));
    const std::string before = readFile(settingsPath());

    testing::internal::CaptureStderr();
    // The test expects this UINT16_MAX-byte value to be refused with a line naming the file.
    const otError error = setValue(OT_SETTINGS_KEY_THREAD_AUTO_START,
                                   settingsBeyondTheLimit()[OT_SETTINGS_KEY_THREAD_AUTO_START]);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(OT_ERROR_NONE, error);
    EXPECT_NE(std::string::npos, logged.find(settingsPath())) << logged;
    const std::string after = readFile(settingsPath());
    // Compared as bytes. Only the sizes are printed on failure.
    EXPECT_TRUE(before == after) << before.size() << " bytes before, " << after.size() << " after";
    // After a reload, the old value is there and the refused one is not.
    otPlatSettingsInit(nullptr);
    EXPECT_EQ(std::vector<uint8_t>{1}, valueOf(OT_SETTINGS_KEY_NETWORK_INFO));
    otError missing = OT_ERROR_NONE;
    valueOf(OT_SETTINGS_KEY_THREAD_AUTO_START, &missing);
    EXPECT_EQ(OT_ERROR_NOT_FOUND, missing);
}

} // namespace
