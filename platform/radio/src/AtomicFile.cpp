/*
 * Writes and reads the node's small state files through calls relative to a directory descriptor.
 * writeFileAtomically opens the parent directory once and removes temporaries of the target that a
 * killed writer left. It then creates a fresh temporary with an exclusive open and hands it to
 * writeAndRename, which syncs it and renames it over the target; the directory itself is synced
 * last. readStateFile opens without following links or blocking, checks the entry with fstat, and
 * reads at most one byte past the limit. Errors travel as errno values, negated only on the way
 * out of createTemporary.
 */
#include "AtomicFile.h"

#include "TrueRandom.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    // Takes ownership of aFd; a negative value means nothing is owned and nothing is closed.
    explicit Descriptor(int aFd) : mFd(aFd) {}
    ~Descriptor()
    {
        if (mFd >= 0)
            close(mFd);
    }
    // Not copyable, so one descriptor is never closed twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return mFd; }
    // Hands the descriptor to the caller and leaves -1 behind so the destructor no longer closes
    // it; writeAndRename uses this to close explicitly and check the result.
    int release()
    {
        int fd = mFd;
        mFd = -1;
        return fd;
    }

private:
    int mFd;
};

// A temporary is named "<file>.tmp.<random hex>"; older writers used "<file>.tmp".
const char* const kTemporaryMark = ".tmp";
// Six random bytes become twelve lowercase hex digits in the temporary's name.
const size_t kRandomSuffixBytes = 6;
const char kHexDigits[] = "0123456789abcdef";
const int kCreateAttempts = 16;

// Loops because write may take only part of the buffer; EINTR retries, any other failure returns
// its errno, and 0 comes back once every byte is written. An empty vector writes nothing and
// returns 0.
int writeAll(int aFd, const std::vector<uint8_t>& aContent)
{
    size_t done = 0;
    while (done < aContent.size())
    {
        ssize_t written = write(aFd, aContent.data() + done, aContent.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

// For a bare name this gives ".", for "/x" it gives "/", and otherwise everything before the last
// slash, e.g. "a/b/c" gives "a/b".
std::string directoryOf(const std::string& aPath)
{
    size_t slash = aPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return aPath.substr(0, slash);
}

std::string baseNameOf(const std::string& aPath)
{
    size_t slash = aPath.rfind('/');
    return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

// Matches the plain "<base>.tmp" name, or "<base>.tmp." followed by exactly twelve lowercase hex
// digits: for base "node" a match is 8 + 1 + 12 = 21 characters long. Uppercase digits do not
// match, since only lowercase ones are in kHexDigits.
bool isTemporaryOf(const std::string& aName, const std::string& aBaseName)
{
    const std::string mark = aBaseName + kTemporaryMark;
    if (aName == mark)
        return true;
    if (aName.size() != mark.size() + 1 + 2 * kRandomSuffixBytes ||
        aName.compare(0, mark.size(), mark) != 0 || aName[mark.size()] != '.')
        return false;
    return aName.find_first_not_of(kHexDigits, mark.size() + 1) == std::string::npos;
}

// One writer per node file: any temporary of it that exists now was left by
// a killed process. Unlinking removes the name itself, whatever it is.
void removeStaleTemporaries(int aDirectory, const std::string& aBaseName)
{
    // The listing is opened on "." of the directory descriptor, so it walks the same directory
    // that the unlinks are relative to; failed unlinks are ignored.
    DIR* listing = fdopendir(openat(aDirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing))
    {
        if (isTemporaryOf(entry->d_name, aBaseName))
            unlinkat(aDirectory, entry->d_name, 0);
    }
    closedir(listing);
}

// Creates a temporary under a name that did not exist: O_EXCL with O_NOFOLLOW
// refuses any name already there, a planted symbolic link included.
int createTemporary(int aDirectory, const std::string& aBaseName, std::string& aName)
{
    // Each attempt draws a new name. Only EEXIST leads to another try; any other open error is
    // returned at once as a negated errno, and sixteen collisions in a row give -EEXIST.
    for (int attempt = 0; attempt < kCreateAttempts; attempt++)
    {
        uint8_t random[kRandomSuffixBytes];
        // A failed random fill that leaves errno at 0 still gives a negative result, -EIO.
        if (!fillTrueRandom(random, sizeof(random)))
            return -(errno != 0 ? errno : EIO);
        aName = aBaseName + kTemporaryMark + '.';
        for (uint8_t byte : random)
        {
            aName += kHexDigits[byte >> 4];
            aName += kHexDigits[byte & 0x0f];
        }
        int fd = openat(aDirectory, aName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd >= 0 ? fd : -errno;
    }
    return -EEXIST;
}

// Takes ownership of aTemporary. Mode, content and fsync all come before the rename, so aBaseName
// never names a partly written file. The close is checked because it can report a write error.
// Returns 0 or an errno; on failure the caller unlinks the temporary.
int writeAndRename(int aDirectory, int aTemporary, const std::string& aTemporaryName,
                   const std::string& aBaseName, const std::vector<uint8_t>& aContent)
{
    Descriptor file(aTemporary);
    // The file holds the network's master key, whatever the umask said.
    if (fchmod(file.get(), 0600) != 0)
        return errno;
    if (int error = writeAll(file.get(), aContent))
        return error;
    if (fsync(file.get()) != 0)
        return errno;
    if (close(file.release()) != 0)
        return errno;
    if (renameat(aDirectory, aTemporaryName.c_str(), aDirectory, aBaseName.c_str()) != 0)
        return errno;
    return 0;
}

std::string tooLarge(size_t aLimit)
{
    return "larger than " + std::to_string(aLimit) + " bytes";
}

// Names what stands at aPath when the open refused it, else gives the error.
StateFileRead describeOpenFailure(const std::string& aPath, int aError, std::string& aProblem)
{
    struct stat status;
    // lstat looks at the entry itself, so a link that O_NOFOLLOW refused is reported as a link
    // rather than by the open's error text.
    if (lstat(aPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    {
        aProblem = S_ISLNK(status.st_mode) ? "a symbolic link" : "not a regular file";
        return StateFileRead::Unusable;
    }
    aProblem = std::strerror(aError);
    return StateFileRead::Unreadable;
}

} // namespace

int writeFileAtomically(const std::string& aPath, const std::vector<uint8_t>& aContent)
{
    // Every later step is relative to this descriptor, so the temporary, the rename and the final
    // fsync all concern the same directory.
    Descriptor directory(open(directoryOf(aPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return errno;
    const std::string baseName = baseNameOf(aPath);
    removeStaleTemporaries(directory.get(), baseName);

    std::string temporaryName;
    int temporary = createTemporary(directory.get(), baseName, temporaryName);
    // createTemporary returns a negated errno, turned back into a positive one here.
    if (temporary < 0)
        return -temporary;
    if (int error = writeAndRename(directory.get(), temporary, temporaryName, baseName, aContent))
    {
        // The temporary is unlinked whether or not the rename was reached; after a failed rename
        // the target still holds its old content.
        unlinkat(directory.get(), temporaryName.c_str(), 0);
        return error;
    }
    // Syncing the directory makes the rename durable. If it fails, the new content is already in
    // place under aPath, yet the errno is still returned.
    if (fsync(directory.get()) != 0)
        return errno;
    return 0;
}

StateFileRead readStateFile(const std::string& aPath, size_t aLimit, std::vector<uint8_t>& aContent,
                            std::string& aProblem)
{
    aContent.clear();
    aProblem.clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO or a device; such entries are then rejected
    // by the S_ISREG check.
    Descriptor file(open(aPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
    {
        if (errno == ENOENT)
            return StateFileRead::Missing;
        return describeOpenFailure(aPath, errno, aProblem);
    }
    struct stat status;
    if (fstat(file.get(), &status) != 0)
    {
        aProblem = std::strerror(errno);
        return StateFileRead::Unreadable;
    }
    if (!S_ISREG(status.st_mode))
    {
        aProblem = "not a regular file";
        return StateFileRead::Unusable;
    }
    // Rejects on the size reported now; the read below still guards against growth after this
    // check.
    if (status.st_size < 0 || static_cast<size_t>(status.st_size) > aLimit)
    {
        aProblem = tooLarge(aLimit);
        return StateFileRead::Unusable;
    }

    // One byte beyond the limit tells a file that grew since the fstat.
    std::vector<uint8_t> content(aLimit + 1);
    // Example with aLimit 8: the buffer holds 9 bytes, so a file that has grown to 10 bytes fills
    // all 9, the loop ends, and done 9 > 8 makes it Unusable. A read of 0 ends the loop at end of
    // file.
    size_t done = 0;
    while (done < content.size())
    {
        ssize_t got = read(file.get(), content.data() + done, content.size() - done);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            aProblem = std::strerror(errno);
            return StateFileRead::Unreadable;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done > aLimit)
    {
        aProblem = tooLarge(aLimit);
        return StateFileRead::Unusable;
    }
    // aContent is filled only here; every other return leaves it empty from the clear at the top.
    content.resize(done);
    aContent.swap(content);
    return StateFileRead::Read;
}
