/*
 * Redirects one standard stream's descriptor into a temporary file: the constructor keeps a
 * duplicate and puts the file in its place, text reads the file while capturing goes on, and take
 * restores the descriptor once, later calls only rereading.
 */
#include "StreamCapture.h"

#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace PellworthTest
{

StreamCapture::StreamCapture(int descriptor) : mDescriptor(descriptor)
{
    char pattern[] = "/tmp/pellworth-stream-XXXXXX";
    const int file = ::mkstemp(pattern);
    if (file < 0)
    {
        std::perror("mkstemp");
        std::abort();
    }
    mPath = pattern;
    // Flushed first so output already buffered goes to the stream, not the file.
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

std::string StreamCapture::text() const
{
    // What the C and C++ streams still hold belongs in the file too.
    std::fflush(nullptr);
    return readFile(mPath);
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
    return readFile(mPath);
}

} // namespace PellworthTest
