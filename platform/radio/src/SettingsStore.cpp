#include "SettingsStore.h"

#include "AtomicFile.h"
#include "PlatformLog.h"
#include "SettingsFormat.h"
#include "StatePaths.h"

#include <openthread/platform/settings.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

std::mutex sStoreLock;
SettingsMap sSettings;

// What the last load and the last write found wrong, each said once: the
// radio platform and then the stack load the file at every start, and a
// start that cannot write stores the network and then the auto-start flag.
std::string sLoadComplaint;
std::string sWriteComplaint;

// A file that could not be read may hold the network yet (a passing error,
// another user's file): until a load reads it, nothing is written over it.
bool sKeepingUnreadFile = false;

// Logs aComplaint unless it is the one said last; an empty one says nothing.
void complainOnce(std::string& aLast, const std::string& aComplaint)
{
    if (!aComplaint.empty() && aComplaint != aLast)
        platformLog("%s", aComplaint.c_str());
    aLast = aComplaint;
}

// Whatever is not a whole file of ours leaves the store empty; the next
// write renames a file of ours over that entry, replacing it, never writing
// into what it is or leads to. Returns what is wrong with the file, if anything.
std::string loadLocked()
{
    const std::string path = settingsFilePath();
    std::vector<uint8_t> file;
    std::string problem;
    sSettings.clear();
    sKeepingUnreadFile = false;
    switch (readStateFile(path, kStateFileLimit, file, problem))
    {
    case StateFileRead::Missing:
        return "";
    case StateFileRead::Unusable:
        return "settings file " + path + " is " + problem + "; starting without settings";
    case StateFileRead::Unreadable:
        sKeepingUnreadFile = true;
        return "cannot read settings " + path + ": " + problem +
               "; starting without settings, storing none and leaving the file as it is";
    case StateFileRead::Read:
        break;
    }
    if (!decodeSettings(file, sSettings))
        return "settings file " + path + " is not ours or is damaged; starting without settings";
    return "";
}

// Writes aNext and adopts it only when it is on disk, so memory and file agree.
otError commitLocked(SettingsMap& aNext)
{
    // The load has said so; the caller learns that nothing was stored.
    if (sKeepingUnreadFile)
        return OT_ERROR_FAILED;
    const std::string path = settingsFilePath();
    const std::vector<uint8_t> file = encodeSettings(aNext);
    // A file beyond the limit would be refused at the next load.
    if (file.size() > kStateFileLimit)
    {
        complainOnce(sWriteComplaint, "cannot write settings " + path + ": larger than " +
                                          std::to_string(kStateFileLimit) + " bytes");
        return OT_ERROR_NO_BUFS;
    }
    if (int error = writeFileAtomically(path, file))
    {
        complainOnce(sWriteComplaint,
                     "cannot write settings " + path + ": " + std::strerror(error));
        return OT_ERROR_FAILED;
    }
    sSettings.swap(aNext);
    sLoadComplaint.clear();
    sWriteComplaint.clear();
    return OT_ERROR_NONE;
}

} // namespace

void settingsStoreLoad()
{
    std::lock_guard<std::mutex> lock(sStoreLock);
    complainOnce(sLoadComplaint, loadLocked());
}

otError settingsStoreSet(uint16_t aKey, const uint8_t* aValue, uint16_t aLength)
{
    if (aValue == nullptr && aLength != 0)
        return OT_ERROR_INVALID_ARGS;
    std::lock_guard<std::mutex> lock(sStoreLock);
    // Every start stores the same network and auto-start flag again; a value
    // already on disk costs no rewrite.
    const auto stored = sSettings.find(aKey);
    if (stored != sSettings.end() && stored->second.size() == aLength &&
        (aLength == 0 || std::memcmp(stored->second.data(), aValue, aLength) == 0))
        return OT_ERROR_NONE;
    SettingsMap next = sSettings;
    next[aKey].assign(aValue, aValue + aLength);
    return commitLocked(next);
}

extern "C" void otPlatSettingsInit(otInstance* aInstance)
{
    (void)aInstance;
    settingsStoreLoad();
}

// One value per key: index 0 is that value, other indexes have none.
extern "C" otError otPlatSettingsGet(otInstance* aInstance, uint16_t aKey, int aIndex,
                                     uint8_t* aValue, uint16_t* aValueLength)
{
    (void)aInstance;
    std::lock_guard<std::mutex> lock(sStoreLock);
    auto found = sSettings.find(aKey);
    if (found == sSettings.end() || aIndex != 0)
        return OT_ERROR_NOT_FOUND;
    const std::vector<uint8_t>& value = found->second;
    if (aValueLength == nullptr)
        return OT_ERROR_NONE;
    if (aValue != nullptr && !value.empty())
        std::memcpy(aValue, value.data(),
                    value.size() < *aValueLength ? value.size() : *aValueLength);
    *aValueLength = static_cast<uint16_t>(value.size());
    return OT_ERROR_NONE;
}

extern "C" otError otPlatSettingsSet(otInstance* aInstance, uint16_t aKey, const uint8_t* aValue,
                                     uint16_t aValueLength)
{
    (void)aInstance;
    return settingsStoreSet(aKey, aValue, aValueLength);
}

// Index -1 or 0 removes the key's value.
extern "C" otError otPlatSettingsDelete(otInstance* aInstance, uint16_t aKey, int aIndex)
{
    (void)aInstance;
    std::lock_guard<std::mutex> lock(sStoreLock);
    if (sSettings.count(aKey) == 0 || (aIndex != 0 && aIndex != -1))
        return OT_ERROR_NOT_FOUND;
    SettingsMap next = sSettings;
    next.erase(aKey);
    return commitLocked(next);
}
