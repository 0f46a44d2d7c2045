#pragma once
// Per-module log name and the logging macro every module of the program uses.
//
// Each translation unit that includes this header computes its log module name once at load:
// the base name of the loaded image that holds it, less a leading "lib", cut at its last ".".
// All modules link into one executable, so all get the executable's name.
//
//   KYR_LOG("Couldn't open %s", path);
//
// logs with this module's name, the source path from the project folder on, the line and
// the function.

#include "platform/runtime/KyrLog.h"

/// The log module name of the image that holds `address`, or NULL when it can't be had.
/// The result lives for the whole process.
const char *KyrLog_moduleNameForAddress(const void *address);

namespace {
[[maybe_unused]] void kyrLogModuleAnchor() {}
[[maybe_unused]] const char *const KyrLogModuleName =
    KyrLog_moduleNameForAddress(reinterpret_cast<const void *>(&kyrLogModuleAnchor));
}  // namespace

#define KYR_LOG(...) KyrLog(KyrLogModuleName, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define KYR_DEBUG(...)                                                     \
  do {                                                                     \
    if (KyrIsDebugEnabled())                                               \
      KyrLog(KyrLogModuleName, __FILE__, __LINE__, __func__, __VA_ARGS__); \
  } while (0)
