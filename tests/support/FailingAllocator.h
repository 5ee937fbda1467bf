#pragma once

namespace PellworthTest
{

// The next global operator new throws std::bad_alloc; later ones succeed.
void failNextAllocation();
void clearAllocationFailure();

// While it lives, every global operator new on the thread that made it throws
// std::bad_alloc, whatever asks for memory and in whatever order; other
// threads (a gateway listener, for one) allocate as usual.
class NoMemoryOnThisThread
{
public:
    NoMemoryOnThisThread();
    ~NoMemoryOnThisThread();

    NoMemoryOnThisThread(const NoMemoryOnThisThread&) = delete;
    NoMemoryOnThisThread& operator=(const NoMemoryOnThisThread&) = delete;
};

} // namespace PellworthTest
