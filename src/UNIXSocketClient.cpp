#include "UNIXSocketClient.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>

#include <csignal>
#include <ctime>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <sys/socket.h>

namespace Pellworth
{

namespace
{

const char* const kSocketPath = "/dev/shm/NORVANETevalisUnixSocket";

// The radio platform sets SIGPIPE back to its default action, which would end
// the process on a send to a closed peer. Blocking the signal in this thread
// for the send turns that into EPIPE; a SIGPIPE raised meanwhile is taken back
// before the mask is restored.
class SigpipeBlock
{
public:
    SigpipeBlock()
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        mWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &mSaved);
    }

    ~SigpipeBlock()
    {
        if (!mWasPending)
        {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec noWait{0, 0};
            while (sigtimedwait(&pipeOnly, nullptr, &noWait) == SIGPIPE)
            {
            }
        }
        pthread_sigmask(SIG_SETMASK, &mSaved, nullptr);
    }

    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t mSaved;
    bool mWasPending;
};

// A stream socket created close-on-exec in the same call, so that a radio
// fault's re-execution from another thread, even while this connect blocks,
// does not carry the connection into the new image.
class CloseOnExecSocketImpl : public Poco::Net::StreamSocketImpl
{
protected:
    void init(int addressFamily) override { initSocket(addressFamily, SOCK_STREAM | SOCK_CLOEXEC); }
};

} // namespace

bool UNIXSocketClient::sendToUNIXSocket(const std::string& text)
{
    try
    {
        Poco::File socketFile(kSocketPath);
        Poco::Net::SocketAddress address(Poco::Net::SocketAddress::UNIX_LOCAL, socketFile.path());
        Poco::Net::StreamSocket socket(new CloseOnExecSocketImpl);
        socket.connect(address);
        {
            SigpipeBlock noSigpipe;
            socket.sendBytes(text.data(), static_cast<int>(text.size()), 0);
        }
        socket.close();
        return true;
    }
    catch (const Poco::Exception& e)
    {
        // what() is only the class name; displayText() says what failed.
        std::cout << "UNIX Socket error: " << e.displayText() << std::endl;
        return false;
    }
    catch (const std::exception& e)
    {
        std::cout << "UNIX Socket error: " << e.what() << std::endl;
        return false;
    }
}

} // namespace Pellworth
