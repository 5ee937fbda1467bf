/*
 * Listens on a Unix-domain stream socket and, on its own thread, reads each connection's text to
 * end of stream, then records when it finished and the temperature it carries, read as a reading
 * id. The constructor binds and listens before it starts the thread. The destructor stops the
 * thread through a pipe whose read end the thread polls beside the listening socket. Arrivals
 * collect under a mutex, and arrivals() hands back a copy, so callers can read while connections
 * keep coming.
 */
#include "BenchGateway.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace PellworthBench
{

// The unlink removes a socket file left at the path, which would otherwise make bind fail because
// the address is in use.
BenchGateway::BenchGateway(const std::string& path) : mPath(path)
{
    ::unlink(mPath.c_str());
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, mPath.c_str(), sizeof(address.sun_path) - 1);
    // Any failed step throws with the errno text. The stop pipe is created last, after the socket
    // is listening.
    if (mListenFd < 0 ||
        ::bind(mListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(mListenFd, 128) != 0 || ::pipe2(mStopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("bench gateway: " + std::string(std::strerror(errno)));
    // Room for 16384 arrivals up front, so pushes under the lock rarely reallocate.
    mArrivals.reserve(1 << 14);
    // The thread starts last, once every member it touches is set.
    mThread = std::thread([this] { serve(); });
}

BenchGateway::~BenchGateway()
{
    // One byte on the stop pipe wakes poll and makes serve return. The join comes before the
    // closes, so the thread never polls a closed descriptor.
    const char stop = 's';
    (void)!::write(mStopPipe[1], &stop, 1);
    mThread.join();
    ::close(mListenFd);
    ::close(mStopPipe[0]);
    ::close(mStopPipe[1]);
    ::unlink(mPath.c_str());
}

void BenchGateway::serve()
{
    // A service stuck in mid-text must not stall the bench for good.
    const timeval readTimeout{5, 0};
    for (;;)
    {
        // Rebuilt on each turn because poll writes the revents fields.
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
        // A failed poll, such as one cut short by a signal, is retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop pipe is checked first, so a connection still pending at shutdown is not taken.
        if (fds[1].revents)
            return;
        const int connection = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof(readTimeout));
        std::string text;
        char buffer[1024];
        ssize_t got;
        // read ends at end of stream (0) or when SO_RCVTIMEO runs out (-1). A silent sender
        // therefore holds the thread at most 5 s after its last bytes, and whatever text came is
        // still recorded.
        while ((got = ::read(connection, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<size_t>(got));
        ::close(connection);
        // Stamped after the whole text has been read and the connection closed, so the time marks
        // the end of the stream.
        const Arrival arrival{Clock::now(), readingIdOf(text)};
        std::lock_guard<std::mutex> lock(mMutex);
        mArrivals.push_back(arrival);
    }
}

std::vector<BenchGateway::Arrival> BenchGateway::arrivals()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mArrivals;
}

int64_t readingIdOf(const std::string& text)
{
    static const std::string key = "\"temperature\": ";
    const size_t start = text.find(key);
    if (start == std::string::npos)
        return -1;
    int64_t tenths = 0;
    bool digits = false;
    // Digits accumulate and every '.' is skipped, so "21.5" gives 215. Any other character, such
    // as a leading '-', ends the number.
    for (size_t i = start + key.size(); i < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
        {
            tenths = tenths * 10 + (c - '0');
            digits = true;
        }
        else if (c != '.')
            break;
    }
    return digits ? tenths : -1;
}

} // namespace PellworthBench
