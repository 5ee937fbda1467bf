#include "UNIXSocketClient.h"
#include "support/GatewayListener.h"
#include "support/ProcessDescriptors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using Pellworth::UNIXSocketClient;
using PellworthTest::GatewayListener;
using PellworthTest::kGatewaySocketPath;

// Captures what the client writes to standard output.
class CoutCapture
{
public:
    CoutCapture() : mSaved(std::cout.rdbuf(mCaptured.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(mSaved); }
    std::string text() const { return mCaptured.str(); }

private:
    std::ostringstream mCaptured;
    std::streambuf* mSaved;
};

// A socket file that nobody listens on any more.
void leaveDeadSocketFile()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kGatewaySocketPath, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

TEST(UNIXSocketClient, PeerReceivesExactlyTheTextThenEndOfStream)
{
    GatewayListener gateway;
    const std::string text = "{ \"type\": \"NRV.tempHumidity\", \"sequenceNumber\": 1 }";
    CoutCapture out;
    EXPECT_TRUE(UNIXSocketClient::sendToUNIXSocket(text));
    EXPECT_EQ(gateway.waitForTexts(1), std::vector<std::string>{text});
    EXPECT_EQ(out.text(), "");
}

TEST(UNIXSocketClient, EmptyTextGivesConnectionWithoutData)
{
    GatewayListener gateway;
    EXPECT_TRUE(UNIXSocketClient::sendToUNIXSocket(""));
    EXPECT_EQ(gateway.waitForTexts(1), std::vector<std::string>{""});
}

TEST(UNIXSocketClient, EachTextTakesItsOwnConnection)
{
    GatewayListener gateway;
    EXPECT_TRUE(UNIXSocketClient::sendToUNIXSocket("first"));
    EXPECT_TRUE(UNIXSocketClient::sendToUNIXSocket("second"));
    EXPECT_EQ(gateway.waitForTexts(2), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(gateway.connections(), 2u);
}

TEST(UNIXSocketClient, WhatThePeerWritesIsIgnored)
{
    GatewayListener gateway(GatewayListener::Behaviour::WriteBack);
    EXPECT_TRUE(UNIXSocketClient::sendToUNIXSocket("reading"));
    EXPECT_EQ(gateway.waitForTexts(1), std::vector<std::string>{"reading"});
}

TEST(UNIXSocketClient, FailuresGiveOneLineAndFalseAndLeaveNoDescriptor)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<GatewayListener>()> arrange;
        std::string text;
    };
    const std::string large(4 << 20, 'x'); // more than the socket buffers hold
    const Case cases[] = {
        {"no socket file", [] { return nullptr; }, "reading"},
        {"nobody listening",
         []
         {
             leaveDeadSocketFile();
             return nullptr;
         },
         "reading"},
        {"peer closed before the send",
         [] { return std::make_unique<GatewayListener>(GatewayListener::Behaviour::CloseAtOnce); },
         large},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::unlink(kGatewaySocketPath);
        auto gateway = c.arrange();
        const size_t descriptorsBefore = PellworthTest::openDescriptorCount();
        std::string line;
        bool ok;
        {
            CoutCapture out;
            ok = UNIXSocketClient::sendToUNIXSocket(c.text);
            line = out.text();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(line.rfind("UNIX Socket error: ", 0), 0u) << line;
        EXPECT_GT(line.size(), std::strlen("UNIX Socket error: \n"));
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "exactly one line";
        EXPECT_EQ(PellworthTest::openDescriptorCount(), descriptorsBefore);
        gateway.reset();
    }

    // The next text makes a fresh attempt.
    GatewayListener gateway;
    EXPECT_TRUE(UNIXSocketClient::sendToUNIXSocket("after the failures"));
    EXPECT_EQ(gateway.waitForTexts(1), std::vector<std::string>{"after the failures"});
}

bool sigpipeBlockedHere()
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

// Exit codes of the sending child besides death by SIGPIPE.
constexpr int kFailedAsExpected = 0;
constexpr int kSendSucceeded = 2;
constexpr int kMaskChanged = 3;

// Sends to a peer that closes at once, with SIGPIPE at its default action, as
// the radio platform leaves it, and unblocked in the sending thread: Poco
// blocks it in the main thread as its library loads and every thread inherits
// that mask, so only then would an unguarded send end the process.
[[noreturn]] void sendToClosedPeerExposedToSigpipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);

    GatewayListener gateway(GatewayListener::Behaviour::CloseAtOnce);
    const std::string large(4 << 20, 'x'); // more than the socket buffers hold
    bool ok;
    {
        CoutCapture out;
        ok = UNIXSocketClient::sendToUNIXSocket(large);
    }
    if (ok)
        ::_exit(kSendSucceeded);
    // The thread's own mask is given back as it was.
    ::_exit(sigpipeBlockedHere() ? kMaskChanged : kFailedAsExpected);
}

TEST(UNIXSocketClientDeathTest, SendToAClosedPeerFailsWithoutSigpipe)
{
    // A fresh process for the child, not a fork of this threaded one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(sigpipeBlockedHere()) << "Poco no longer blocks SIGPIPE as it loads";
    EXPECT_EXIT(sendToClosedPeerExposedToSigpipe(), ::testing::ExitedWithCode(kFailedAsExpected),
                "");
}

} // namespace
