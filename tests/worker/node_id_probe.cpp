// A process of its own for one start of the worker with the given arguments:
// the worker reads the node id from this process's own argument vector.
#include "WorkerHarness.h"

#include <posix-platform.h>

#include <iostream>

int main(int argc, char** argv)
{
    WorkerTest::TestApplication application;
    Poco::NotificationQueue queue;
    Pellworth::WorkerThread worker(&queue);
    worker.setArguments(argc, argv);
    Poco::Thread thread;
    thread.start(worker);
    // Taken only once the start sequence is complete.
    WorkerTest::enqueueStopOn(queue);
    thread.join();
    std::cout << "NODE_ID " << NODE_ID << std::endl;
    return 0;
}
