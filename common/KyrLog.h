#pragma once
// Per-module log name and the logging macro every module of the program uses.
//
// Each translation unit that includes this header computes its log module name once at load
// (KyrLog_initModuleName sets KyrLog_moduleName): the base name of the loaded image that holds
// it, less a leading "lib", cut at its last ".". All modules link into one executable, so all
// get the executable's name.
//
//   KYR_LOG("Couldn't open %s", path);
//
// logs with this module's name, the source path from the project folder on, the line and
// the function.

#include "platform/runtime/KyrLog.h"

/// The log module name of an image at `path`: its base name, less a leading "lib", cut at
/// its last "."; NULL for no path. The result lives for the whole process.
const char *KyrLog_moduleNameOfImagePath(const char *path);
/// The log module name of the image that holds `address`, or NULL when it can't be had.
/// The result lives for the whole process.
const char *KyrLog_moduleNameForAddress(const void *address);

namespace {
/// This module's log name, set at load by KyrLog_initModuleName.
[[maybe_unused]] const char *KyrLog_moduleName = nullptr;
/// Sets this module's log name from the image that holds this very function.
[[maybe_unused]] void KyrLog_initModuleName() {
  KyrLog_moduleName =
      KyrLog_moduleNameForAddress(reinterpret_cast<const void *>(&KyrLog_initModuleName));
}
// Runs at load, before the module's own static initialisers (which come after this header).
[[maybe_unused]] const bool kyrLogModuleNameIsSet = (KyrLog_initModuleName(), true);
}  // namespace

#define KYR_LOG(...) KyrLog(KyrLog_moduleName, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define KYR_DEBUG(...)                                                      \
  do {                                                                      \
    if (KyrIsDebugEnabled())                                                \
      KyrLog(KyrLog_moduleName, __FILE__, __LINE__, __func__, __VA_ARGS__); \
  } while (0)
