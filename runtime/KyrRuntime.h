#pragma once
// The process host: the command line, the start of the composition in this process, its
// finish, and the functions that the runtime and application libraries reach by name
// (exported with C names; the program is linked with its symbols exported).

#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>

struct KyrCompositionState;
class KyrRuntimeState;

/// The settings that the command line gives.
struct KyrRuntimeSettings {
  std::optional<std::string> controlUrl;
  std::optional<std::string> telemetryUrl;
  bool isPaused = false;
  pid_t runnerPid = 0;
  int runnerPipe = -1;
  bool continueIfRunnerDies = false;
  bool showUsage = false;
  bool showLicenses = false;
  bool isStartedBySystem = false;
};

/// Reads the command line as kyrInit does: drops "-psn_" arguments, parses the long
/// options (unknown options and missing arguments are reported by the parser on standard
/// error and skipped), and applies the started-by-the-system rule with `parentProcessId`.
KyrRuntimeSettings KyrRuntime_parseCommandLine(int argc, char **argv, pid_t parentProcessId);

/// Writes the licence listing of the framework folder `frameworkPath` (NULL: none) to `out`.
void KyrRuntime_printLicenses(const char *frameworkPath, FILE *out);

extern "C" {

/// The runtime state that kyrInitInProcess made current; read by the libraries.
extern KyrRuntimeState *kyrRuntimeState;

void kyrInit(int argc, char **argv);
void kyrInitInProcess(void *messagingContext, const char *controlUrl, const char *telemetryUrl, bool isPaused,
                      pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
                      void *executableHandle, KyrRuntimeState *existingRuntimeState, bool doAppInit);
/// Finishes the current runtime state and returns it (not destroyed); NULL when none.
KyrRuntimeState *kyrFini(void);
/// Destroys a runtime state; NULL does nothing.
void kyrFiniRuntimeState(KyrRuntimeState *runtimeState);

// The accessors read the runtime state of `compositionState`, or the current runtime
// state when it is NULL.

/// The composition's working directory (the process's current directory when there is no
/// runtime state): always a new heap text that the caller frees with free.
char *kyrGetWorkingDirectory(KyrCompositionState *compositionState);
/// The runner's process id; -1 when there is no runtime state.
pid_t kyrGetRunnerPid(KyrCompositionState *compositionState);
void kyrStopComposition(KyrCompositionState *compositionState);
void kyrDisableTermination(KyrCompositionState *compositionState);
void kyrEnableTermination(KyrCompositionState *compositionState);
/// True when the current runtime state has stopped, or there is none.
bool kyrIsCurrentCompositionStopped(void);

}  // extern "C"
