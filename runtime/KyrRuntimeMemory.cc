// Huge pages for malloc: the tunable, the kernel's setting, and the new start; the trimming timer.

#include "runtime/KyrRuntimeMemory.h"

#include "platform/dispatch/KyrDispatch.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

namespace {

constexpr const char *hugePagesTunable = "glibc.malloc.hugetlb";

// Builds with a sanitizer have its allocator, not glibc's: the tunable would change nothing.
constexpr bool mallocIsGlibcs() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

// The kernel's setting for transparent huge pages; empty where it has none. Its file is closed
// again before the new start.
std::string kernelHugePageSetting() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream setting;
  setting << file.rdbuf();
  return setting.str();
}

}  // namespace

std::string KyrRuntimeMemory_tunablesWithHugePages(const char *current) {
  std::string setting = std::string(hugePagesTunable) + "=1";
  if (!current || !*current)
    return setting;
  if (strstr(current, hugePagesTunable))
    return "";
  return std::string(current) + ":" + setting;
}

bool KyrRuntimeMemory_hugePagesOnRequest(const std::string &setting) {
  return setting.find("[madvise]") != std::string::npos;
}

void KyrRuntimeMemory_askForHugePages(char **argv) {
  if (!mallocIsGlibcs() || !argv || !argv[0])
    return;
  std::string tunables = KyrRuntimeMemory_tunablesWithHugePages(getenv("GLIBC_TUNABLES"));
  if (tunables.empty())
    return;
  if (!KyrRuntimeMemory_hugePagesOnRequest(kernelHugePageSetting()))
    return;
  // Started by its own path, not through /proc/self/exe, so that the process keeps its name.
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0 || size_t(length) >= sizeof path - 1)
    return;
  path[length] = 0;
  // Set before the new start: a program that can't be started again goes on without it, and
  // is never started a third time.
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
    return;
  execv(path, argv);
}

void KyrRuntimeMemory_startTrimming(uint64_t intervalNanoseconds) {
  if (!mallocIsGlibcs())
    return;
  static dispatch_once_t once = 0;
  dispatch_once(&once, [intervalNanoseconds] {
    // Never cancelled: the timer lasts as long as the process.
    dispatch_source_t timer =
        dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0,
                               dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0));
    dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, int64_t(intervalNanoseconds)),
                              intervalNanoseconds, intervalNanoseconds / 10);
    dispatch_source_set_event_handler(timer, [] { malloc_trim(0); });
    dispatch_resume(timer);
  });
}
