#include "FailingAllocator.h"

#include <cstdlib>
#include <new>

// Replaces the global allocator of a test binary, so a test can reach the
// error paths that only a failed allocation takes. Kept in a file of its own
// so the compiler never sees a new and a delete paired inline.
namespace
{
bool gFailNext = false;
thread_local bool tNoMemory = false;
} // namespace

namespace PellworthTest
{
void failNextAllocation()
{
    gFailNext = true;
}
void clearAllocationFailure()
{
    gFailNext = false;
}

NoMemoryOnThisThread::NoMemoryOnThisThread()
{
    tNoMemory = true;
}
NoMemoryOnThisThread::~NoMemoryOnThisThread()
{
    tNoMemory = false;
}
} // namespace PellworthTest

void* operator new(std::size_t size)
{
    if (tNoMemory)
        throw std::bad_alloc();
    if (gFailNext)
    {
        gFailNext = false;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
