#pragma once

#include <string>

namespace PellworthTest
{

// Sends what the process writes to one standard stream (by descriptor, so
// that a library's own writes and those of every thread are caught too) into
// a file until taken.
class StreamCapture
{
public:
    explicit StreamCapture(int descriptor);
    ~StreamCapture();

    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // What was written so far; the stream stays captured.
    std::string text() const;
    // Gives the stream back and returns what was written meanwhile.
    std::string take();

private:
    int mDescriptor;
    int mSaved = -1;
    std::string mPath;
};

} // namespace PellworthTest
