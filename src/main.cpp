#include "PellworthApp.h"

#include <Poco/Exception.h>
#include <Poco/Util/Application.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{

// A worker that outlived the drain wait still runs on a pool thread and may
// still use the application: end without the destructors (the application's,
// and the default pool's, which would try to join that thread).
[[noreturn]] void endWhileWorkerRuns(int status)
{
    std::cout.flush();
    std::cerr.flush();
    (void)std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    PellworthApp::setProcessArguments(argc, argv);
    try
    {
        PellworthApp app;
        const int status = app.run(argc, argv);
        if (PellworthApp::workerStillRunning())
            endWhileWorkerRuns(status);
        return status;
    }
    catch (const Poco::Exception& exception)
    {
        std::cerr << exception.displayText() << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    }
}
