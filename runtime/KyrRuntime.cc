// The process host: command line, usage and licence listing, the start of the composition
// in this process, its finish, and the exported accessors of the runtime state.

#include "runtime/KyrRuntime.h"

#include "common/KyrLog.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeState.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

// Command-line text becomes a settings record, which kyrInit either answers at once (usage,
// licences) or hands to kyrInitInProcess. That call takes or creates a runtime state, puts a
// composition state on the calling thread for the length of the start, and leaves the runtime
// state current afterwards. Stopping, termination and query calls then work through that state, or
// through the one a composition state names. kyrFini comes next and hands the state back, and
// kyrFiniRuntimeState deletes it last.
KyrRuntimeState *kyrRuntimeState = nullptr;

namespace {

// The state that calls with a null composition state fall back on. kyrInitInProcess gives it and
// the exported pointer the same value; kyrFiniRuntimeState clears each of them by its own
// comparison.
KyrRuntimeState *currentRuntimeState = nullptr;

// A composition state given by the caller wins even if its runtime state is null; the fallback is
// for a null argument only. Callers must therefore expect NULL.
KyrRuntimeState *runtimeStateFor(KyrCompositionState *compositionState) {
  return compositionState ? compositionState->runtimeState : currentRuntimeState;
}

// The option's position in this table is the index that the parser switches on.
const struct option options[] = {
    {"help", no_argument, nullptr, 0},
    {"kyr-control", required_argument, nullptr, 0},
    {"kyr-telemetry", required_argument, nullptr, 0},
    {"kyr-pause", no_argument, nullptr, 0},
    {"kyr-loader", required_argument, nullptr, 0},
    {"kyr-runner-pipe", required_argument, nullptr, 0},
    {"kyr-continue-if-runner-dies", no_argument, nullptr, 0},
    {"kyr-licenses", no_argument, nullptr, 0},
    {"kyr-runner-pid", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// Copies in pieces of up to 1024 bytes until the end of the file or a read error. A file that
// can't be opened adds nothing to the output.
void copyFileTo(const char *path, FILE *out) {
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return;
  char buffer[1024];
  ssize_t got;
  while ((got = read(file, buffer, sizeof buffer)) > 0)
    fwrite(buffer, 1, static_cast<size_t>(got), out);
  close(file);
}

}  // namespace

// Works on a copy of the pointer array, because getopt_long may reorder the array it scans; the
// caller's argv keeps its order. The strings themselves are shared, not copied.
KyrRuntimeSettings KyrRuntime_parseCommandLine(int argc, char **argv, pid_t parentProcessId) {
  KyrRuntimeSettings settings;

  // The system's launchers add a process serial number ("-psn_0_12345"): drop it.
  char **arguments = static_cast<char **>(calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
  int count = 0;
  for (int i = 0; i < argc; ++i) {
    // With "prog -psn_0_1 --help", the copy holds "prog" and "--help" and count is 2. The zeroed
    // spare element keeps the copy null-terminated even when nothing is dropped.
    if (argv[i] && strncmp(argv[i], "-psn_", 5) == 0)
      settings.isStartedBySystem = true;
    else
      arguments[count++] = argv[i];
  }

  optind = 0;  // a fresh scan, also when parsed before
  for (;;) {
    int optionIndex = -1;
    int result = getopt_long(count, arguments, "", options, &optionIndex);
    if (result == -1)
      break;
    // An unknown option, or one lacking its argument, is reported by getopt_long itself on stderr;
    // the scan goes on with the next one.
    if (result == '?')
      continue;
    switch (optionIndex) {
      case 0: settings.showUsage = true; break;
      case 1: settings.controlUrl = optarg; break;
      case 2: settings.telemetryUrl = optarg; break;
      case 3: settings.isPaused = true; break;
      // The loader option is accepted with its argument and has no effect on the settings.
      case 4: break;
      case 5: settings.runnerPipe = atoi(optarg); break;
      case 6: settings.continueIfRunnerDies = true; break;
      case 7: settings.showLicenses = true; break;
      case 8: settings.runnerPid = atoi(optarg); break;
      default: KYR_LOG("Error: Unknown option %d.", optionIndex); break;
    }
  }
  // Only the array of pointers goes; what optarg pointed at belongs to argv.
  free(arguments);

  // A parent with process ID 1 also counts as a start by the system, unless a control URL was
  // given: parent 1 with --kyr-control leaves the flag false.
  if (!settings.isStartedBySystem && !settings.controlUrl && parentProcessId == 1)
    settings.isStartedBySystem = true;
  return settings;
}

void KyrRuntime_printLicenses(const char *frameworkPath, FILE *out) {
  fprintf(out, "This composition may include software licensed under the following terms:\n\n");

  // Stays empty without a framework path, which leads straight to the "no license information"
  // line below.
  char folder[1024] = "";
  if (frameworkPath)
    snprintf(folder, sizeof folder, "%s/Versions/2/Documentation/Licenses", frameworkPath);

  bool found = false;
  DIR *directory = folder[0] && access(folder, F_OK) == 0 ? opendir(folder) : nullptr;
  if (directory) {
    while (struct dirent *entry = readdir(directory)) {
      // Skips "." and "..", and hidden files with them.
      if (entry->d_name[0] == '.')
        continue;
      fprintf(out, "=== %s =====================================================\n\n", entry->d_name);
      std::string path = std::string(folder) + "/" + entry->d_name;
      copyFileTo(path.c_str(), out);
      fprintf(out, "\n\n\n");
      found = true;
    }
    closedir(directory);
  }
  if (!found)
    fprintf(out, "(No license information found.)\n");
}

void kyrInit(int argc, char **argv) {
  KyrRuntimeSettings settings = KyrRuntime_parseCommandLine(argc, argv, getppid());

  char executablePath[1025];
  ssize_t length = readlink("/proc/self/exe", executablePath, sizeof executablePath - 1);
  // readlink adds no terminator, hence the byte kept free above. On failure it returns -1, and the
  // path becomes an empty string.
  executablePath[length > 0 ? length : 0] = '\0';

  if (settings.showUsage) {
    printf("Usage: %s [options]\n"
           "Options:\n"
           "  --help                                   Display this information.\n"
           "  --kyr-licenses                           Display license information.\n",
           argc > 0 && argv[0] ? argv[0] : "halcyra");
    exit(0);
  }
  if (settings.showLicenses) {
    KyrRuntime_printLicenses(KyrGetFrameworkOrRunnerFrameworkPath(), stdout);
    exit(0);
  }

  // The running program's own symbols, where its composition's entry points are.
  KYR_DEBUG("Opening %s.", executablePath);
  void *executableHandle = dlopen(nullptr, RTLD_NOW);
  if (!executableHandle) {
    KYR_LOG("The composition couldn't be started because a handle to the executable couldn't be obtained : %s",
            dlerror());
    return;
  }

  // The URL pointers borrow from settings, which lives until this function returns.
  kyrInitInProcess(nullptr, settings.controlUrl ? settings.controlUrl->c_str() : nullptr,
                   settings.telemetryUrl ? settings.telemetryUrl->c_str() : nullptr, settings.isPaused,
                   settings.runnerPid, settings.runnerPipe, settings.continueIfRunnerDies, "", executableHandle,
                   nullptr, settings.isStartedBySystem);
  dlclose(executableHandle);
}

// Process-wide set-up (limits, signal and sleep handlers) is done only when no runtime state is
// passed in; an existing one is adopted as it is.
void kyrInitInProcess(void *messagingContext, const char *controlUrl, const char *telemetryUrl, bool isPaused,
                      pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
                      void *executableHandle, KyrRuntimeState *existingRuntimeState, bool doAppInit) {
  currentRuntimeState = existingRuntimeState;
  if (!currentRuntimeState) {
    currentRuntimeState = new KyrRuntimeState();
    KyrEventLoop_setLimits();
    KyrEventLoop_installSignalHandlers();
    // An orderly stop takes well under a second; one held up by start-up work that blocks
    // must not keep the process from ending.
    KyrEventLoop_setTerminationGrace(5);
    KyrEventLoop_installSleepHandlers();
    KyrEventLoop_disableAppNap();
  }
  kyrRuntimeState = currentRuntimeState;

  // Both ways out below, the failed init and the normal end, must take this off the thread before
  // freeing it.
  KyrCompositionState *compositionState = kyrCreateCompositionState(currentRuntimeState, "");
  kyrAddCompositionStateToThreadLocalStorage(compositionState);

  try {
    currentRuntimeState->init(messagingContext, controlUrl, telemetryUrl, isPaused, runnerPid, runnerPipe,
                              continueIfRunnerDies, workingDirectory, executableHandle);
  } catch (const KyrException &exception) {
    // The runtime state stays current after a failed init, so kyrFini and kyrFiniRuntimeState can
    // still reach it.
    KYR_LOG("%s", exception.what());
    kyrRemoveCompositionStateFromThreadLocalStorage();
    kyrFreeCompositionState(compositionState);
    return;
  }

  if (doAppInit) {
    // Found by name, so that the host doesn't depend on the application library at link time.
    typedef void (*AppInit)(bool);
    if (auto appInit = reinterpret_cast<AppInit>(dlsym(RTLD_DEFAULT, "KyrApp_init")))
      appInit(true);
  }

  currentRuntimeState->startComposition();
  // Carries out a stop that was requested by the time the start returned, while the composition
  // state is still on this thread.
  if (currentRuntimeState->getPersistentState()->isStopRequested())
    currentRuntimeState->stopCompositionAsOrderedByComposition();

  kyrRemoveCompositionStateFromThreadLocalStorage();
  kyrFreeCompositionState(compositionState);
}

// Finishes the current state without deleting it; the caller passes the result to
// kyrFiniRuntimeState. NULL if there is none.
KyrRuntimeState *kyrFini(void) {
  if (currentRuntimeState)
    currentRuntimeState->fini();
  return currentRuntimeState;
}

void kyrFiniRuntimeState(KyrRuntimeState *runtimeState) {
  if (!runtimeState)
    return;
  // Both pointers are cleared before the delete, so that later calls find no state instead of a
  // freed one.
  if (runtimeState == currentRuntimeState)
    currentRuntimeState = nullptr;
  if (runtimeState == kyrRuntimeState)
    kyrRuntimeState = nullptr;
  delete runtimeState;
}

// The caller frees the result. An empty recorded directory, as kyrInit passes it, or no runtime
// state gives the process's current directory.
char *kyrGetWorkingDirectory(KyrCompositionState *compositionState) {
  KyrRuntimeState *runtimeState = runtimeStateFor(compositionState);
  const char *directory = runtimeState ? runtimeState->getPersistentState()->getWorkingDirectory() : "";
  if (*directory)
    return strdup(directory);
  return strdup(KyrRuntimePersistentState::getCurrentWorkingDirectory().c_str());
}

// -1 when there is no runtime state to ask.
pid_t kyrGetRunnerPid(KyrCompositionState *compositionState) {
  KyrRuntimeState *runtimeState = runtimeStateFor(compositionState);
  return runtimeState ? runtimeState->getRunnerPid() : -1;
}

// Does nothing without a runtime state, as do the two termination calls below.
void kyrStopComposition(KyrCompositionState *compositionState) {
  if (KyrRuntimeState *runtimeState = runtimeStateFor(compositionState))
    runtimeState->stopCompositionAsOrderedByComposition();
}

void kyrDisableTermination(KyrCompositionState *compositionState) {
  if (KyrRuntimeState *runtimeState = runtimeStateFor(compositionState))
    runtimeState->disableTermination();
}

void kyrEnableTermination(KyrCompositionState *compositionState) {
  if (KyrRuntimeState *runtimeState = runtimeStateFor(compositionState))
    runtimeState->enableTermination();
}

// True without a current state, so also before the first start and after the current state is
// deleted.
bool kyrIsCurrentCompositionStopped(void) {
  return currentRuntimeState ? currentRuntimeState->isStopped() : true;
}
