#ifndef STACK_TEST_STREAM_CAPTURE_H_
#define STACK_TEST_STREAM_CAPTURE_H_

#include <string>

namespace StackTest
{

// Sends what the process writes to one standard stream (by descriptor, so
// that a library's own writes are caught too) into a file until taken.
class StreamCapture
{
public:
    explicit StreamCapture(int aDescriptor);
    ~StreamCapture();

    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Gives the stream back and returns what was written meanwhile.
    std::string take();

private:
    int mDescriptor;
    int mSaved = -1;
    std::string mPath;
};

} // namespace StackTest

#endif
