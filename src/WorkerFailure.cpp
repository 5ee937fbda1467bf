/*
 * Installs a process-wide thread-pool error handler whose three overloads each turn what was
 * thrown into text and pass it to fail. fail logs one line and ends the process with
 * EXIT_SOFTWARE, never returning to the pool.
 */
#include "WorkerFailure.h"

#include "ConsoleLog.h"
#include "ProcessEnd.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Util/Application.h>

#include <exception>
#include <string>

namespace Pellworth
{

namespace
{

// The thread pool hands it what ends a pooled run, on that thread.
class WorkerFailureHandler : public Poco::ErrorHandler
{
public:
    void exception(const Poco::Exception& exception) override { fail(exception.displayText()); }
    void exception(const std::exception& exception) override { fail(exception.what()); }
    void exception() override { fail("unknown exception"); }

private:
    [[noreturn]] static void fail(const std::string& what)
    {
        logLine(" Worker thread ended by an exception: " + what);
        endWhileWorkerRuns(Poco::Util::Application::EXIT_SOFTWARE);
    }
};

} // namespace

void endProcessWhenWorkerFails()
{
    // Static, since the error handler is kept by pointer after this call returns.
    static WorkerFailureHandler handler;
    Poco::ErrorHandler::set(&handler);
}

} // namespace Pellworth
