#pragma once

#include <Poco/Util/Application.h>
#include <Poco/Util/ServerApplication.h>

#include <string>
#include <vector>

// The service as a server application: start-up, daemon-mode log
// redirection, the worker's life and the stop.
class PellworthApp : public Poco::Util::ServerApplication
{
public:
    PellworthApp() = default;
    ~PellworthApp() override = default;

    // The process's own argument vector, which the worker keeps by reference
    // and the radio platform re-executes the process with. The process entry
    // sets it before run().
    static void setProcessArguments(int argc, char** argv);

    // True when main() returned while the worker's thread was still running:
    // the worker and its queue are then kept until the process ends.
    static bool workerStillRunning();

protected:
    void initialize(Poco::Util::Application& self) override;
    void uninitialize() override;
    void handleOption(const std::string& name, const std::string& value) override;
    int main(const std::vector<std::string>& args) override;

private:
    // Throws for a configuration file that the framework would load and that
    // is no regular file: reading a FIFO, a device or a directory never ends.
    void refuseConfigurationThatIsNoFile() const;
    void redirectStandardStreams();
    void restoreStandardStreams();

    int _stdoutLogFd = -1;
    int _stdinLogFd = -1;
    int _stderrLogFd = -1;
    int _savedStdoutFd = -1;
    int _savedStdinFd = -1;
    int _savedStderrFd = -1;
    // The restore only undoes a redirection of the same run.
    bool _streamsRedirected = false;
};
