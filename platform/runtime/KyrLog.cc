// The log: one line per message on standard error, optionally copied to a test sink.

#include "platform/runtime/KyrLog.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// Taken when the program's statics are initialised, from the steady clock, so setting the wall
// clock doesn't disturb elapsed times.
const auto processStart = std::chrono::steady_clock::now();

// Guards the sink and the writing of lines. Never destroyed, so static destructors can still log.
std::mutex &sinkMutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}

// Read or replace the function only with sinkMutex held.
std::function<void(const std::string &)> &sink() {
  static auto *function = new std::function<void(const std::string &)>;
  return *function;
}

// -1: not yet read from the environment; 0 off; 1 on.
std::atomic<int> debugEnabled{-1};

bool readDebugFromEnvironment() {
  const char *value = getenv("HALCYRA_DEBUG");
  return value && *value && strcmp(value, "0") != 0;
}

// "type/KyrText.cc" -> "type/KyrText": sources are named from the project folder on,
// without their extension.
std::string sourceName(const char *file) {
  if (!file)
    return "?";
  std::string name(file);
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot counts only after the last slash. In "type/KyrText.cc" the slash is at 4 and the dot at
  // 12, so the name is cut to 12 characters; "a.b/tool" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    name.resize(dot);
  return name;
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Keeps the part below a second: 1234567 ms since the epoch gives 567, printed as ".567".
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm local;
  localtime_r(&seconds, &local);
  char text[32];
  snprintf(text, sizeof text, "%02d:%02d:%02d.%03lld", local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<long long>(millis));
  return text;
}

}  // namespace

void KyrLog(const char *moduleName, const char *file, unsigned int linenumber, const char *func,
            const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *message = nullptr;
  // After a failure the pointer's content is undefined; resetting it makes the free below harmless
  // and selects the substitute text.
  if (vasprintf(&message, format ? format : "", args) < 0)
    message = nullptr;
  va_end(args);

  std::string line = timestamp() + " halcyra[" + std::to_string(getpid()) + "] " +
                     (moduleName ? moduleName : "-") + " " + sourceName(file) + ":" +
                     std::to_string(linenumber) + " " + (func ? func : "?") + ": " +
                     (message ? message : "(unformattable message)");
  free(message);

  // Embedded newlines would split one message over several lines.
  for (char &c : line)
    if (c == '\n' || c == '\r')
      c = ' ';

  // Formatting is done before locking. The lock covers both outputs, so they get lines in the same
  // order. The sink runs with it held and must not log or set a sink itself, or it would deadlock.
  std::lock_guard<std::mutex> lock(sinkMutex());
  fprintf(stderr, "%s\n", line.c_str());
  if (sink())
    sink()(line);
}

bool KyrIsDebugEnabled(void) {
  int value = debugEnabled.load(std::memory_order_relaxed);
  if (value < 0) {
    // The environment is read on first use and the answer kept, unless KyrLog_setDebugEnabled has
    // set a value before.
    value = readDebugFromEnvironment() ? 1 : 0;
    debugEnabled.store(value, std::memory_order_relaxed);
  }
  return value == 1;
}

void KyrLog_setDebugEnabled(bool enabled) {
  debugEnabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

double KyrLogGetTime(void) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

double KyrLogGetElapsedTime(void) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

void KyrLog_setSink(std::function<void(const std::string &line)> function) {
  // Waits for a line being delivered, so once this returns the previous sink is no longer called.
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(function);
}
