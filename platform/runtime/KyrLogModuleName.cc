// The log module name of a loaded image, computed once per module at load.

#include "common/KyrLog.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <string>

const char *KyrLog_moduleNameForAddress(const void *address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) {
    // The main executable may report an empty name: read it from the process instead.
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
      return nullptr;
    path[length] = '\0';
    info.dli_fname = strdup(path);
  }
  std::string name(info.dli_fname);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  if (name.rfind("lib", 0) == 0)
    name.erase(0, 3);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  return strdup(name.c_str());
}
