// The log module name of a loaded image, computed once per module at load.

#include "common/KyrLog.h"

#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Names live for the whole process; interning keeps one copy per image and keeps every
// copy reachable (the callers' own variables may be optimised away).
const char *intern(const std::string &name) {
  static auto *mutex = new std::mutex;
  static auto *names = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(*mutex);
  return names->insert(name).first->c_str();
}

std::string imagePath(const void *address) {
  Dl_info info;
  if (dladdr(address, &info) && info.dli_fname && *info.dli_fname)
    return info.dli_fname;
  // The main executable may be reported without a name: read it from the process instead.
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return {};
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace

const char *KyrLog_moduleNameOfImagePath(const char *path) {
  if (!path || !*path)
    return nullptr;
  std::string name = path;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  if (name.rfind("lib", 0) == 0)
    name.erase(0, 3);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return intern(name);
}

const char *KyrLog_moduleNameForAddress(const void *address) {
  return KyrLog_moduleNameOfImagePath(imagePath(address).c_str());
}
