#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int aFd) : mFd(aFd) {}
    ~Descriptor()
    {
        if (mFd >= 0)
            close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return mFd; }
    int release()
    {
        int fd = mFd;
        mFd = -1;
        return fd;
    }

private:
    int mFd;
};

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

std::string directoryOf(const std::string& aPath)
{
    size_t slash = aPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return aPath.substr(0, slash);
}

} // namespace

int writeFileAtomically(const std::string& aPath, const std::vector<uint8_t>& aContent)
{
    // One writer per node file: a temporary left by a killed process is simply
    // truncated by the next write.
    const std::string temporary = aPath + ".tmp";
    Descriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return errno;
    // The file holds the network's master key, whatever the umask or an old temporary said.
    if (fchmod(file.get(), 0600) != 0)
        return errno;
    if (int error = writeAll(file.get(), aContent))
        return error;
    if (fsync(file.get()) != 0)
        return errno;
    if (close(file.release()) != 0)
        return errno;
    if (rename(temporary.c_str(), aPath.c_str()) != 0)
        return errno;

    Descriptor directory(open(directoryOf(aPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return errno;
    if (fsync(directory.get()) != 0)
        return errno;
    return 0;
}

int readWholeFile(const std::string& aPath, std::vector<uint8_t>& aContent)
{
    aContent.clear();
    Descriptor file(open(aPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    uint8_t chunk[4096];
    for (;;)
    {
        ssize_t got = read(file.get(), chunk, sizeof(chunk));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        aContent.insert(aContent.end(), chunk, chunk + got);
    }
}
