#ifndef STACK_TEST_COUNTING_ALLOCATOR_H_
#define STACK_TEST_COUNTING_ALLOCATOR_H_

#include <cstddef>

namespace StackTest
{

// Calls of the global operator new so far in this test binary.
size_t allocationCount();

} // namespace StackTest

#endif
