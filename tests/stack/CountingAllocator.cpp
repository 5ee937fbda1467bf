#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocator of the test binary to count its calls. In a
// file of its own, so the compiler never pairs a new and a delete inline.
namespace
{
std::atomic<size_t> gAllocations{0};
}

namespace StackTest
{
size_t allocationCount()
{
    return gAllocations.load();
}
} // namespace StackTest

// Every form is replaced, so that no block crosses to another allocator.
void* operator new(std::size_t aSize)
{
    ++gAllocations;
    if (void* block = std::malloc(aSize ? aSize : 1))
    {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t aSize)
{
    return operator new(aSize);
}

void* operator new(std::size_t aSize, const std::nothrow_t&) noexcept
{
    ++gAllocations;
    return std::malloc(aSize ? aSize : 1);
}

void* operator new[](std::size_t aSize, const std::nothrow_t& aTag) noexcept
{
    return operator new(aSize, aTag);
}

void operator delete(void* aBlock) noexcept
{
    std::free(aBlock);
}

void operator delete[](void* aBlock) noexcept
{
    std::free(aBlock);
}

void operator delete(void* aBlock, std::size_t) noexcept
{
    std::free(aBlock);
}

void operator delete[](void* aBlock, std::size_t) noexcept
{
    std::free(aBlock);
}

void operator delete(void* aBlock, const std::nothrow_t&) noexcept
{
    std::free(aBlock);
}

void operator delete[](void* aBlock, const std::nothrow_t&) noexcept
{
    std::free(aBlock);
}
