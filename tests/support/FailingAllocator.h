#pragma once

namespace PellworthTest
{

// The next global operator new throws std::bad_alloc; later ones succeed.
void failNextAllocation();
void clearAllocationFailure();

} // namespace PellworthTest
