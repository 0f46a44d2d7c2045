// rename, renameat2, link, unlink and fsync taken from the C library: the test executable's own definitions
// come before the library's for every shared library of the process; each answers as the
// share the test sets up would, or passes the call on to the library's.

#include "tests/library/window/KyrPlacingCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

std::atomic<bool> refusesFlags{false};
std::atomic<int> linkAnswer{0};
std::mutex holdMutex;
std::condition_variable holdChanged;
std::vector<std::string> heldPrefixes;  // holdMutex
int held = 0;            // holdMutex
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

template <typename Function>
Function real(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Waits while renames of `path` are held.
void waitWhileHeld(const char *path) {
  std::unique_lock<std::mutex> lock(holdMutex);
  if (std::none_of(heldPrefixes.begin(), heldPrefixes.end(), [path](const std::string &prefix) { return begins(path, prefix); }))
    return;
  ++held;
  holdChanged.wait_for(lock, std::chrono::seconds(120), [] { return heldPrefixes.empty(); });
  --held;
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

void KyrPlacingCalls_holdRenamesOf(const std::string &prefix) {
  std::lock_guard<std::mutex> lock(holdMutex);
  heldPrefixes.push_back(prefix);
}

int KyrPlacingCalls_renamesHeld() {
  std::lock_guard<std::mutex> lock(holdMutex);
  return held;
}

void KyrPlacingCalls_release() {
  std::lock_guard<std::mutex> lock(holdMutex);
  heldPrefixes.clear();
  holdChanged.notify_all();
}

void KyrPlacingCalls_slowRemovalsOf(const std::string &prefix) {
  std::lock_guard<std::mutex> lock(holdMutex);
  slowPrefix = prefix;
}

extern "C" {

int rename(const char *from, const char *to) __THROW {
  waitWhileHeld(from);
  static auto next = real<int (*)(const char *, const char *)>("rename");
  return next(from, to);
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags) __THROW {
  if (refusesFlags && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  waitWhileHeld(from);
  static auto next = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
  return next(fromFolder, from, toFolder, to, flags);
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
  note(std::string("remove ") + (path ? path : ""));
  static auto next = real<int (*)(const char *)>("unlink");
  return next(path);
}

int fsync(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t got = readlink(link, target, sizeof target - 1);
  note("sync " + (got > 0 ? std::string(target, size_t(got)) : std::string()));
  static auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

}  // extern "C"
