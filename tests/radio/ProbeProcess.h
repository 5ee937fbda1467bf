#ifndef PROBE_PROCESS_H_
#define PROBE_PROCESS_H_

#include <string>
#include <sys/types.h>
#include <vector>

// The test's probe program (radio_probe) as a child process whose standard
// output and error come back through one pipe, line by line.
class ProbeProcess
{
public:
    // aEnvironment: "NAME=value" entries added to the test's own environment.
    ProbeProcess(const std::vector<std::string>& aArguments,
                 const std::vector<std::string>& aEnvironment);
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    pid_t pid() const { return mPid; }

    // The next line that begins with aPrefix; earlier lines are kept in
    // seen(). False when the output ended or after aTimeoutMs.
    bool nextLineStartingWith(const std::string& aPrefix, std::string& aLine,
                              int aTimeoutMs = 10000);
    const std::vector<std::string>& seen() const { return mSeen; }

    // Waits for the end; the raw waitpid status, or -1 after the time-out
    // (the process is then killed).
    int wait(int aTimeoutMs = 10000);
    void kill(int aSignal);

private:
    bool readLine(std::string& aLine, int aTimeoutMs);

    pid_t mPid = -1;
    int mOutput = -1;
    std::string mPending;
    std::vector<std::string> mSeen;
};

#endif
