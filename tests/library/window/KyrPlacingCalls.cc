// rename, renameat2, link, unlink, fsync, open and mkstemp taken from the C library: the test
// executable's own definitions come before the library's for every shared library of the
// process; each answers as the share the test sets up would, or passes the call on to the
// library's.

#include "tests/library/window/KyrPlacingCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

constexpr int callKinds = 5;

std::atomic<bool> refusesFlags{false};
std::atomic<int> linkAnswer{0};
std::atomic<bool> anyHeld{false};  // whether a hold may apply: the opens of other paths pass at once
std::mutex holdMutex;
std::condition_variable holdChanged;
std::vector<std::string> heldPaths[callKinds];  // holdMutex
int held[callKinds] = {};                       // holdMutex
std::string slowPrefix;  // holdMutex
bool noting = false;                   // holdMutex
std::vector<std::string> syncsAndRemovals;  // holdMutex

void note(const std::string &call) {
  std::lock_guard<std::mutex> lock(holdMutex);
  if (noting)
    syncsAndRemovals.push_back(call);
}

bool begins(const char *path, const std::string &prefix) {
  return !prefix.empty() && path && std::string(path).compare(0, prefix.size(), prefix) == 0;
}

bool applies(KyrPlacingCall call, const char *path, const std::string &held) {
  return call == KyrPlacingCall::sync ? path && held == path : begins(path, held);
}

template <typename Function>
Function real(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Waits while calls of this kind on `path` are held.
void waitWhileHeld(KyrPlacingCall call, const char *path) {
  if (!anyHeld)
    return;
  const int kind = static_cast<int>(call);
  std::unique_lock<std::mutex> lock(holdMutex);
  if (std::none_of(heldPaths[kind].begin(), heldPaths[kind].end(),
                   [&](const std::string &held) { return applies(call, path, held); }))
    return;
  ++held[kind];
  holdChanged.wait_for(lock, std::chrono::seconds(120), [kind] { return heldPaths[kind].empty(); });
  --held[kind];
}

}  // namespace

void KyrPlacingCalls_noteSyncsAndRemovals(bool on) {
  std::lock_guard<std::mutex> lock(holdMutex);
  noting = on;
  syncsAndRemovals.clear();
}

std::vector<std::string> KyrPlacingCalls_syncsAndRemovals() {
  std::lock_guard<std::mutex> lock(holdMutex);
  return syncsAndRemovals;
}

void KyrPlacingCalls_setShare(bool refuseFlags, int linkError) {
  refusesFlags = refuseFlags;
  linkAnswer = linkError;
}

void KyrPlacingCalls_hold(KyrPlacingCall call, const std::string &path) {
  std::lock_guard<std::mutex> lock(holdMutex);
  heldPaths[static_cast<int>(call)].push_back(path);
  anyHeld = true;
}

int KyrPlacingCalls_held(KyrPlacingCall call) {
  std::lock_guard<std::mutex> lock(holdMutex);
  return held[static_cast<int>(call)];
}

void KyrPlacingCalls_release(KyrPlacingCall call) {
  std::lock_guard<std::mutex> lock(holdMutex);
  heldPaths[static_cast<int>(call)].clear();
  holdChanged.notify_all();
}

void KyrPlacingCalls_releaseAll() {
  for (KyrPlacingCall call : {KyrPlacingCall::rename, KyrPlacingCall::renameAnswer, KyrPlacingCall::removal,
                              KyrPlacingCall::making, KyrPlacingCall::sync})
    KyrPlacingCalls_release(call);
}

void KyrPlacingCalls_slowRemovalsOf(const std::string &prefix) {
  std::lock_guard<std::mutex> lock(holdMutex);
  slowPrefix = prefix;
}

// A rename made: its answer waits while answers of renames of `from` are held.
int answeredLate(const char *from, int answer) {
  int error = errno;
  waitWhileHeld(KyrPlacingCall::renameAnswer, from);
  errno = error;
  return answer;
}

extern "C" {

int rename(const char *from, const char *to) __THROW {
  waitWhileHeld(KyrPlacingCall::rename, from);
  static auto next = real<int (*)(const char *, const char *)>("rename");
  return answeredLate(from, next(from, to));
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) __THROW {
  if (refusesFlags && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  waitWhileHeld(KyrPlacingCall::rename, from);
  static auto next = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
  return answeredLate(from, next(fromFolder, from, toFolder, to, flags));
}

int link(const char *from, const char *to) __THROW {
  if (int error = linkAnswer.load()) {
    errno = error;
    return -1;
  }
  static auto next = real<int (*)(const char *, const char *)>("link");
  return next(from, to);
}

int unlink(const char *path) __THROW {
  bool slow;
  {
    std::lock_guard<std::mutex> lock(holdMutex);
    slow = begins(path, slowPrefix);
  }
  if (slow)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  struct stat there {};
  if (lstat(path, &there) == 0)  // a removal of nothing has nothing to wait for
    waitWhileHeld(KyrPlacingCall::removal, path);
  note(std::string("remove ") + path);
  static auto next = real<int (*)(const char *)>("unlink");
  return next(path);
}

int fsync(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t got = readlink(link, target, sizeof target - 1);
  const std::string path = got > 0 ? std::string(target, size_t(got)) : std::string();
  waitWhileHeld(KyrPlacingCall::sync, path.c_str());
  note("sync " + path);
  static auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

// The file is made; its answer waits while makings of its path are held.
static int madeThenHeld(const char *path, int descriptor) {
  int error = errno;
  waitWhileHeld(KyrPlacingCall::making, path);
  errno = error;
  return descriptor;
}

using Open = int (*)(const char *, int, ...);

// An open through `next`; one that makes a file answers as madeThenHeld.
static int openHolding(Open next, const char *path, int flags, va_list arguments) {
  mode_t mode = flags & (O_CREAT | __O_TMPFILE) ? va_arg(arguments, mode_t) : 0;
  int descriptor = next(path, flags, mode);
  return flags & O_CREAT ? madeThenHeld(path, descriptor) : descriptor;
}

int open(const char *path, int flags, ...) {
  static auto next = real<Open>("open");
  va_list arguments;
  va_start(arguments, flags);
  int descriptor = openHolding(next, path, flags, arguments);
  va_end(arguments);
  return descriptor;
}

// On this 64-bit system the same call.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int mkstemp(char *pathTemplate) {
  static auto next = real<int (*)(char *)>("mkstemp");
  return madeThenHeld(pathTemplate, next(pathTemplate));
}

}  // extern "C"
