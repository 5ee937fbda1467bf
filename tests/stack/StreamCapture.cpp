/*
 * Redirects one file descriptor into a fresh temporary file with dup2, keeping a duplicate of the
 * original. take restores the descriptor once and reads the whole file back; the destructor calls
 * take and removes the file.
 */
#include "StreamCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace StackTest
{

StreamCapture::StreamCapture(int aDescriptor) : mDescriptor(aDescriptor)
{
    char pattern[] = "/tmp/stack-stream-XXXXXX";
    const int file = ::mkstemp(pattern);
    if (file < 0)
    {
        std::perror("mkstemp");
        std::abort();
    }
    mPath = pattern;
    // Flushing every C stream first makes output that was buffered earlier go to the old target,
    // not into the capture.
    std::fflush(nullptr);
    mSaved = ::dup(mDescriptor);
    ::dup2(file, mDescriptor);
    ::close(file);
}

StreamCapture::~StreamCapture()
{
    take();
    ::unlink(mPath.c_str());
}

std::string StreamCapture::take()
{
    if (mSaved >= 0)
    {
        std::fflush(nullptr);
        ::dup2(mSaved, mDescriptor);
        ::close(mSaved);
        mSaved = -1;
    }
    std::ifstream in(mPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace StackTest
