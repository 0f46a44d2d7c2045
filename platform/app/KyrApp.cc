// The application: set-up, main-thread work, name, termination control and folders.

#include "platform/app/KyrApp.h"

#include "common/KyrLog.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrRuntimeState.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <errno.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Answers questions about the running process (its name, its framework folder, its working
// directory), carries work to the main thread and passes termination control on to the event loop.
// Folder texts go through one table that is never emptied, which is why callers may keep the
// pointers. The set-up flags are read only by the set-up function, so the other functions don't
// depend on it having run.
double KyrApp_windowFadeSeconds = 0.25;
int KyrGraphicsWindowDefaultWidth = 1024;

namespace {

// Guards the two flags below, which only ever go from false to true.
std::mutex initMutex;
bool isInitialised = false;
bool isRegular = false;

// The running program's path; empty when it can't be read.
std::string executablePath() {
  char path[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  path[length] = '\0';
  return path;
}

bool isFolder(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string withoutTrailingSlashes(std::string path) {
  // The size test keeps the root folder: "/opt/fw//" becomes "/opt/fw", but "/" stays "/".
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string findFrameworkPath() {
  const char *configured = getenv("HALCYRA_FRAMEWORK_PATH");
  // An empty variable counts as unset. A set one wins without a check that the folder exists.
  if (configured && *configured)
    return withoutTrailingSlashes(configured);
  std::string program = executablePath();
  size_t slash = program.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  std::string folder = program.substr(0, slash);
  for (const std::string &candidate : {folder + "/framework", folder + "/../share/halcyra"}) {
    if (!isFolder(candidate))
      continue;
    char resolved[PATH_MAX];
    // For a program in /usr/bin the second candidate resolves to /usr/share/halcyra; if resolving
    // fails, the unresolved path is used.
    return realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
  }
  return std::string();
}

// Texts handed out borrowed for the life of the process, one copy per distinct text.
const char *intern(const std::string &text) {
  static std::mutex mutex;
  // Set nodes don't move when others are added, and the set is never deleted, so each pointer
  // handed out stays valid, even during exit.
  static auto *texts = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(mutex);
  return texts->insert(text).first->c_str();
}

}  // namespace

void KyrApp_init(bool isRegularApplication) {
  std::lock_guard<std::mutex> lock(initMutex);
  if (!isInitialised) {
    isInitialised = true;
    KYR_DEBUG("The application is set up.");
  }
  // Tested apart from the first set-up, so a later call with true still counts after an earlier
  // one with false.
  if (isRegularApplication && !isRegular) {
    isRegular = true;
    KYR_DEBUG("The application is one with windows.");
  }
}

void KyrApp_executeOnMainThread(const std::function<void()> &block) {
  if (!block)
    return;
  // A synchronous dispatch to the main queue from the main thread would wait for itself forever.
  // Other threads block here, so they must not hold a lock that the main thread needs.
  if (KyrDispatch_isMainThread())
    block();
  else
    dispatch_sync(dispatch_get_main_queue(), block);
}

char *KyrApp_getName(void) {
  std::string name = executablePath();
  size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  if (name.empty())
    name = program_invocation_short_name;
  // /usr/bin/halcyra gives "Halcyra". The cast matters because toupper is undefined for negative
  // char values.
  if (!name.empty())
    name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
  return strdup(name.c_str());
}

void KyrDisableTermination(void) {
  KyrEventLoop_disableTermination();
}

void KyrEnableTermination(void) {
  KyrEventLoop_enableTermination();
}

const char *KyrGetFrameworkOrRunnerFrameworkPath(void) {
  // The search runs once, even with several threads calling; later changes to the environment or
  // the folders go unnoticed, and a NULL result is kept too.
  static const char *path = [] {
    std::string found = findFrameworkPath();
    return found.empty() ? nullptr : intern(found);
  }();
  return path;
}

const char *KyrGetWorkingDirectory(void) {
  // The program exports its runtime state's working directory under this name; a process
  // without it (a test, a tool) uses its current directory.
  typedef char *(*GetWorkingDirectory)(void *compositionState);
  static auto getWorkingDirectory =
      reinterpret_cast<GetWorkingDirectory>(dlsym(RTLD_DEFAULT, "kyrGetWorkingDirectory"));
  if (!getWorkingDirectory)
    return intern(KyrRuntimePersistentState::getCurrentWorkingDirectory());
  char *directory = getWorkingDirectory(nullptr);
  // The text is copied into the table before the heap original is freed; a null result becomes an
  // empty text.
  const char *borrowed = intern(directory ? directory : "");
  free(directory);
  return borrowed;
}
