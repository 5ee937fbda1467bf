#include "PellworthApp.h"
#include "ProcessEnd.h"
#include "TerminationSignals.h"

#include <Poco/Exception.h>
#include <Poco/Util/Application.h>

#include <iostream>

int main(int argc, char** argv)
{
    Pellworth::blockTerminationSignals();
    PellworthApp::setProcessArguments(argc, argv);
    try
    {
        PellworthApp app;
        const int status = app.run(argc, argv);
        // A worker that outlived the drain wait still runs on a pool thread
        // and may still use the application.
        if (PellworthApp::workerStillRunning())
            Pellworth::endWhileWorkerRuns(status);
        return status;
    }
    catch (const Poco::Exception& exception)
    {
        std::cerr << exception.displayText() << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    }
}
