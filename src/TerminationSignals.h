#pragma once

namespace Pellworth
{

// Blocks the signals that the framework takes as a termination request, in
// the calling thread and so in every thread started after it. To be called
// at the process entry, before any thread exists.
void blockTerminationSignals();

} // namespace Pellworth
