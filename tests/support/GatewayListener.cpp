/*
 * Serves a Unix stream socket on its own thread, taking one connection at a time and reading it to
 * its end. Each connection's text, arrival time and count are recorded under a mutex, and waiters
 * are woken. The behaviour decides whether a reply is written first and whether the connection is
 * read at all. The destructor stops the thread through a pipe, joins it and removes the socket
 * file.
 */
#include "GatewayListener.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace PellworthTest
{

GatewayListener::GatewayListener(Behaviour behaviour, const std::string& path,
                                 std::chrono::seconds readTimeout)
    : mBehaviour(behaviour), mPath(path), mReadTimeout(readTimeout)
{
    ::unlink(mPath.c_str());
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the copied path terminated.
    std::strncpy(address.sun_path, mPath.c_str(), sizeof(address.sun_path) - 1);
    if (mListenFd < 0 ||
        ::bind(mListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(mListenFd, 128) != 0 || ::pipe2(mStopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("gateway listener: " + std::string(std::strerror(errno)));
    mThread = std::thread([this] { serve(); });
}

GatewayListener::~GatewayListener()
{
    const char stop = 's';
    (void)!::write(mStopPipe[1], &stop, 1);
    mThread.join();
    ::close(mListenFd);
    ::close(mStopPipe[0]);
    ::close(mStopPipe[1]);
    ::unlink(mPath.c_str());
}

void GatewayListener::serve()
{
    // Whole seconds only; a zero read time-out leaves reads blocking until the peer closes.
    const timeval readTimeout{static_cast<time_t>(mReadTimeout.count()), 0};
    for (;;)
    {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        // The next connection is not accepted until this one has been read and closed.
        const int connection = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        if (mReadTimeout.count() > 0)
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof(readTimeout));
        std::string text;
        if (mBehaviour == Behaviour::WriteBack)
        {
            // sizeof counts the terminating NUL, so it is sent too.
            const char reply[] = "unexpected words from the gateway";
            (void)!::write(connection, reply, sizeof(reply));
        }
        if (mBehaviour != Behaviour::CloseAtOnce)
        {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(connection, buffer, sizeof(buffer))) > 0)
                text.append(buffer, static_cast<size_t>(got));
        }
        ::close(connection);
        // Taken after the text is complete, not at accept.
        const auto at = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mMutex);
        mTexts.push_back(std::move(text));
        mArrivalTimes.push_back(at);
        ++mConnections;
        mChanged.notify_all();
    }
}

std::vector<std::string> GatewayListener::waitForTexts(size_t count,
                                                       std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // On time-out every text so far is still returned, so the caller checks the count.
    mChanged.wait_for(lock, timeout, [&] { return mTexts.size() >= count; });
    return mTexts;
}

std::vector<std::string> GatewayListener::texts()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTexts;
}

std::vector<GatewayListener::Arrival> GatewayListener::arrivals()
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Arrival> arrivals;
    arrivals.reserve(mTexts.size());
    // Texts and times are pushed together under the lock, so index i of each belongs to one
    // connection.
    for (size_t index = 0; index < mTexts.size(); ++index)
        arrivals.push_back({mArrivalTimes[index], mTexts[index]});
    return arrivals;
}

size_t GatewayListener::connections()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConnections;
}

} // namespace PellworthTest
