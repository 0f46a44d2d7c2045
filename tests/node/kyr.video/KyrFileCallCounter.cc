// The file-system calls about one folder, taken from the C library: the test executable's own
// definitions of open, read, stat and their kin come before the library's, for every shared
// library of the process; each counts and passes the call on to the library's.

#include "tests/node/kyr.video/KyrFileCallCounter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <pthread.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex folderMutex;
std::string watched;  ///< with a trailing slash; empty while nothing is counted
std::atomic<bool> watching{false};
std::atomic<int> looks{0}, opens{0}, reads{0}, poolReads{0};
std::mutex holdMutex;
std::condition_variable holdChanged;
int64_t heldFrom = 0, heldTo = 0;  ///< reads at offsets in [heldFrom, heldTo) wait
int held = 0;
/// The descriptors of files opened in the folder; higher ones go uncounted.
std::array<std::atomic<bool>, 4096> openedThere{};

bool inFolder(const char *path) {
  if (!watching || !path)
    return false;
  std::lock_guard<std::mutex> lock(folderMutex);
  return !watched.empty() && std::string(path).compare(0, watched.size(), watched) == 0;
}

bool isOpenedThere(int fd) { return watching && fd >= 0 && size_t(fd) < openedThere.size() && openedThere[fd]; }

// Counts a read of a file opened in the folder, and holds it while reads at its offset are.
void countRead(int64_t offset) {
  ++reads;
  char name[16] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  if (strcmp(name, "kyr.dispatch") == 0)
    ++poolReads;
  auto free = [offset] { return offset < heldFrom || offset >= heldTo; };
  std::unique_lock<std::mutex> lock(holdMutex);
  if (free())
    return;
  ++held;
  holdChanged.notify_all();
  holdChanged.wait(lock, free);
  --held;
}

void noteOpened(int fd, bool there) {
  if (fd >= 0 && size_t(fd) < openedThere.size())
    openedThere[fd] = there;
}

template <class Function>
Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// An open: counted when the path is in the folder; its descriptor is noted either way, since
// a number is reused once closed.
int countedOpen(int fd, const char *path) {
  bool there = inFolder(path);
  if (there)
    ++opens;
  noteOpened(fd, there);
  return fd;
}

mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

}  // namespace

void KyrFileCallCounter_watch(const std::string &folder) {
  std::lock_guard<std::mutex> lock(folderMutex);
  watched = folder + "/";
  looks = opens = reads = poolReads = 0;
  watching = true;
}

KyrFileCalls KyrFileCallCounter_counts() { return KyrFileCalls{looks, opens, reads, poolReads}; }

void KyrFileCallCounter_stop() {
  KyrFileCallCounter_letReadsGo();
  KyrFileCallCounter_failReads(0, 0, 0);
  std::lock_guard<std::mutex> lock(folderMutex);
  watching = false;
  watched.clear();
}

void KyrFileCallCounter_holdReads(int64_t from, int64_t to) {
  std::lock_guard<std::mutex> lock(holdMutex);
  heldFrom = from;
  heldTo = to;
  holdChanged.notify_all();
}

void KyrFileCallCounter_letReadsGo() { KyrFileCallCounter_holdReads(0, 0); }

namespace {
std::atomic<size_t> readsAtMost{0};
size_t shortened(size_t bytes) {
  size_t most = readsAtMost;
  return most ? std::min(bytes, most) : bytes;
}
}  // namespace

void KyrFileCallCounter_shortenReads(size_t bytes) { readsAtMost = bytes; }

namespace {
std::mutex failMutex;
int64_t failFrom = 0, failTo = 0;
int failError = 0;
/// The error a read at `offset` fails with; 0 when it does not.
int failureAt(int64_t offset) {
  std::lock_guard<std::mutex> lock(failMutex);
  return offset >= failFrom && offset < failTo ? failError : 0;
}
}  // namespace

void KyrFileCallCounter_failReads(int64_t from, int64_t to, int error) {
  std::lock_guard<std::mutex> lock(failMutex);
  failFrom = from;
  failTo = to;
  failError = error;
}

int KyrFileCallCounter_readsHeld() {
  std::lock_guard<std::mutex> lock(holdMutex);
  return held;
}

extern "C" {

int open(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(const char *, int, ...)>("open");
  return countedOpen(real(path, flags, mode), path);
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(const char *, int, ...)>("open64");
  return countedOpen(real(path, flags, mode), path);
}

int openat(int folder, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(int, const char *, int, ...)>("openat");
  return countedOpen(real(folder, path, flags, mode), path);
}

int openat64(int folder, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(int, const char *, int, ...)>("openat64");
  return countedOpen(real(folder, path, flags, mode), path);
}

int close(int fd) {
  noteOpened(fd, false);
  static auto real = next<int (*)(int)>("close");
  return real(fd);
}

ssize_t read(int fd, void *buffer, size_t bytes) {
  if (isOpenedThere(fd))
    countRead(lseek(fd, 0, SEEK_CUR));
  static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
  return real(fd, buffer, bytes);
}

ssize_t pread(int fd, void *buffer, size_t bytes, off_t offset) {
  bool there = isOpenedThere(fd);
  if (there)
    countRead(offset);
  if (int error = there ? failureAt(offset) : 0) {
    errno = error;
    return -1;
  }
  static auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
  return real(fd, buffer, there ? shortened(bytes) : bytes, offset);
}

ssize_t pread64(int fd, void *buffer, size_t bytes, off64_t offset) {
  bool there = isOpenedThere(fd);
  if (there)
    countRead(offset);
  if (int error = there ? failureAt(offset) : 0) {
    errno = error;
    return -1;
  }
  static auto real = next<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
  return real(fd, buffer, there ? shortened(bytes) : bytes, offset);
}

int stat(const char *path, struct stat *status) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat *)>("stat");
  return real(path, status);
}

int stat64(const char *path, struct stat64 *status) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat64 *)>("stat64");
  return real(path, status);
}

int lstat(const char *path, struct stat *status) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat *)>("lstat");
  return real(path, status);
}

int lstat64(const char *path, struct stat64 *status) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat64 *)>("lstat64");
  return real(path, status);
}

int fstat(int fd, struct stat *status) __THROW {
  if (isOpenedThere(fd))
    ++looks;
  static auto real = next<int (*)(int, struct stat *)>("fstat");
  return real(fd, status);
}

int fstat64(int fd, struct stat64 *status) __THROW {
  if (isOpenedThere(fd))
    ++looks;
  static auto real = next<int (*)(int, struct stat64 *)>("fstat64");
  return real(fd, status);
}

int fstatat(int folder, const char *path, struct stat *status, int flags) __THROW {
  if (inFolder(path) || (!*path && isOpenedThere(folder)))
    ++looks;
  static auto real = next<int (*)(int, const char *, struct stat *, int)>("fstatat");
  return real(folder, path, status, flags);
}

int fstatat64(int folder, const char *path, struct stat64 *status, int flags) __THROW {
  if (inFolder(path) || (!*path && isOpenedThere(folder)))
    ++looks;
  static auto real = next<int (*)(int, const char *, struct stat64 *, int)>("fstatat64");
  return real(folder, path, status, flags);
}

int statx(int folder, const char *path, int flags, unsigned mask, struct statx *status) __THROW {
  if (inFolder(path) || (!*path && isOpenedThere(folder)))
    ++looks;
  static auto real = next<int (*)(int, const char *, int, unsigned, struct statx *)>("statx");
  return real(folder, path, flags, mask, status);
}

int access(const char *path, int mode) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<int (*)(const char *, int)>("access");
  return real(path, mode);
}

int faccessat(int folder, const char *path, int mode, int flags) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<int (*)(int, const char *, int, int)>("faccessat");
  return real(folder, path, mode, flags);
}

char *realpath(const char *path, char *resolved) __THROW {
  if (inFolder(path))
    ++looks;
  static auto real = next<char *(*)(const char *, char *)>("realpath");
  return real(path, resolved);
}

}  // extern "C"
