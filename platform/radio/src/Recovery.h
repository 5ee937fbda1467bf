#ifndef RECOVERY_H_
#define RECOVERY_H_

// Recovery from a fatal radio-driver error: the process is re-executed with
// the argument vector it was started with, Thread auto-start stored first, so
// the new process resumes the stored network.

// Keeps the process's own argument vector (not a copy).
void recoveryKeepArguments(int aArgc, char** aArgv);

// From now on a fatal error re-executes the process instead of ending it;
// the new process starts with the calling thread's signal mask.
void recoveryRadioIsUp();

// Reports a fatal error of the radio (aError an errno). The first report
// starts the recovery thread, later ones are ignored. Before the radio was
// ever up, the process ends at once with exit status 1.
void radioFatalError(const char* aWhat, int aError);

#endif
