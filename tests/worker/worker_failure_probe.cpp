// A process of its own for a worker whose run ends by an exception: the
// worker on the default thread pool as the application starts it, with the
// service's end for that case. The configuration fails when the worker looks
// up its key, with the kind of exception named by the last argument.
#include "WorkerFailure.h"
#include "WorkerHarness.h"

#include <Poco/Exception.h>
#include <Poco/ThreadPool.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace
{

// Ahead of the application's own layer, which holds the key.
constexpr int kBeforeEveryLayer = -1000;

class FailingConfiguration : public Poco::Util::AbstractConfiguration
{
public:
    explicit FailingConfiguration(std::string kind) : mKind(std::move(kind)) {}

protected:
    bool getRaw(const std::string&, std::string&) const override
    {
        if (mKind == "framework")
            throw Poco::IOException("configuration store unreadable");
        if (mKind == "standard")
            throw std::runtime_error("configuration store unreadable");
        throw 42;
    }
    void setRaw(const std::string&, const std::string&) override {}
    void enumerate(const std::string&, Keys&) const override {}

private:
    std::string mKind;
};

} // namespace

int main(int argc, char** argv)
{
    WorkerTest::TestApplication application;
    Poco::Util::Application::instance().config().add(new FailingConfiguration(argv[argc - 1]),
                                                     kBeforeEveryLayer);
    Poco::NotificationQueue queue;
    Pellworth::WorkerThread worker(&queue);
    worker.setArguments(argc, argv);
    Pellworth::endProcessWhenWorkerFails();
    Poco::ThreadPool::defaultPool().startWithPriority(Poco::Thread::PRIO_NORMAL, worker,
                                                      "Pellworth WorkerThread");
    Poco::ThreadPool::defaultPool().joinAll();
    std::cout << "worker gone, process still up" << std::endl;
    return 0;
}
