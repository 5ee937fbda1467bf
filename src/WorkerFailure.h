#pragma once

namespace Pellworth
{

// From now on an exception that ends the worker's run ends the process: one
// line says so, and the status is 70, as for an exception that reaches the
// process entry. The thread pool would otherwise take the exception and go
// on, and the process would idle as if it served.
void endProcessWhenWorkerFails();

} // namespace Pellworth
