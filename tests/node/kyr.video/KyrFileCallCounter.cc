// The file-system calls about one folder, taken from the C library: the test executable's own
// definitions of open, read, stat and their kin come before the library's, for every shared
// library of the process; each counts and passes the call on to the library's. An open is
// told by the file the kernel opened, so that a file reached through a link, a relative path
// or a handle's /proc/self/fd path counts as the folder's; each descriptor of it (and its
// copies) is followed until closed.

#include "tests/node/kyr.video/KyrFileCallCounter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

std::mutex folderMutex;
/// The folder, with a trailing slash, as given and with its links resolved; empty while nothing
/// is counted.
std::string watched, watchedResolved;
std::atomic<bool> watching{false};
std::atomic<int> looks{0}, opens{0}, reads{0}, poolReads{0};
std::mutex holdMutex;
std::condition_variable holdChanged;
int64_t heldFrom = 0, heldTo = 0;  ///< reads at offsets in [heldFrom, heldTo) wait
int held = 0;

/// What a descriptor is of a file in the folder: nothing, a handle that opens nothing
/// (O_PATH), or an open file. Higher descriptors go uncounted.
enum Kind : uint8_t { elsewhere, handle, opened };
std::array<std::atomic<uint8_t>, 4096> kinds{};

Kind kindOf(int fd) { return fd >= 0 && size_t(fd) < kinds.size() ? Kind(kinds[fd].load()) : elsewhere; }

void note(int fd, Kind kind) {
  if (fd >= 0 && size_t(fd) < kinds.size())
    kinds[fd] = kind;
}

/// The file a descriptor is open on, as the kernel names it; empty when unknown.
std::string pathOfDescriptor(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t got = readlink(link, target, sizeof target - 1);
  return got > 0 ? std::string(target, size_t(got)) : std::string();
}

/// The descriptor a path names through /proc/self/fd or /dev/fd (a handle's own path); -1
/// when it names none.
int descriptorNamedBy(const std::string &path) {
  for (const char *prefix : {"/proc/self/fd/", "/dev/fd/", "/proc/thread-self/fd/"}) {
    size_t length = strlen(prefix);
    if (path.compare(0, length, prefix) == 0 && path.size() > length &&
        path.find_first_not_of("0123456789", length) == std::string::npos)
      return atoi(path.c_str() + length);
  }
  return -1;
}

bool inFolder(const std::string &path) {
  std::lock_guard<std::mutex> lock(folderMutex);
  auto under = [&path](const std::string &folder) {
    return !folder.empty() && path.compare(0, folder.size(), folder) == 0;
  };
  return under(watched) || under(watchedResolved);
}

/// Whether a call on `path` (taken from `folder`, a descriptor or AT_FDCWD, when relative; the
/// descriptor itself when empty and `emptyPath`) is about a file of the folder: reached by
/// its path, from the working folder, from a descriptor of a folder, or through the
/// /proc/self/fd path of a descriptor of the file.
bool isAboutFolder(int folder, const char *path, bool emptyPath = false) {
  if (!watching || !path)
    return false;
  if (!*path)
    return emptyPath && kindOf(folder) != elsewhere;
  std::string full = path;
  if (path[0] != '/') {
    char cwd[4096];
    std::string base = folder == AT_FDCWD ? (getcwd(cwd, sizeof cwd) ? cwd : "") : pathOfDescriptor(folder);
    if (base.empty())
      return false;
    full = base + "/" + path;
  }
  int named = descriptorNamedBy(full);
  return named >= 0 ? kindOf(named) != elsewhere : inFolder(full);
}

bool isOpenedThere(int fd) { return watching && kindOf(fd) == opened; }
bool isOfFolder(int fd) { return watching && kindOf(fd) != elsewhere; }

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

template <class Function>
Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// An open, told by the file it opened however its path reached it (a link, a relative path,
// a handle's /proc/self/fd path): a handle (O_PATH) is a look-up, any other an open. Its
// descriptor is noted either way, since a number is reused once closed.
int countedOpen(int fd, int flags) {
  if (fd < 0)
    return fd;
  bool there = watching && inFolder(pathOfDescriptor(fd));
  if (there)
    ++((flags & O_PATH) ? looks : opens);
  note(fd, !there ? elsewhere : (flags & O_PATH) ? handle : opened);
  return fd;
}

// A copy of a descriptor is of the same file.
int copied(int from, int to) {
  if (to >= 0)
    note(to, kindOf(from));
  return to;
}

mode_t modeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

}  // namespace

void KyrFileCallCounter_watch(const std::string &folder) {
  char resolved[4096];
  static auto realRealpath = next<char *(*)(const char *, char *)>("realpath");
  bool known = realRealpath(folder.c_str(), resolved) != nullptr;
  std::lock_guard<std::mutex> lock(folderMutex);
  watched = folder + "/";
  watchedResolved = known ? std::string(resolved) + "/" : std::string();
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
  watchedResolved.clear();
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
std::atomic<int64_t> paceBytes{0};
std::mutex paceMutex;
std::condition_variable paceTurn;
uint64_t paceTickets = 0, paceServing = 0;
/// A read of `bytes` of the folder's files on a paced share: it waits its turn behind the reads
/// that came before it, then its bytes' time.
void paced(size_t bytes) {
  if (paceBytes <= 0)
    return;
  std::unique_lock<std::mutex> lock(paceMutex);
  uint64_t ticket = paceTickets++;
  paceTurn.wait(lock, [ticket] { return paceServing == ticket || paceBytes <= 0; });
  lock.unlock();
  if (int64_t pace = paceBytes; pace > 0)
    std::this_thread::sleep_for(std::chrono::duration<double>(double(bytes) / double(pace)));
  lock.lock();
  ++paceServing;
  paceTurn.notify_all();
}
}  // namespace

void KyrFileCallCounter_paceReads(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(paceMutex);
  paceBytes = bytesPerSecond;
  paceTurn.notify_all();
}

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
  return countedOpen(real(path, flags, mode), flags);
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(const char *, int, ...)>("open64");
  return countedOpen(real(path, flags, mode), flags);
}

int openat(int folder, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(int, const char *, int, ...)>("openat");
  return countedOpen(real(folder, path, flags, mode), flags);
}

int openat64(int folder, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(int, const char *, int, ...)>("openat64");
  return countedOpen(real(folder, path, flags, mode), flags);
}

int close(int fd) {
  note(fd, elsewhere);
  static auto real = next<int (*)(int)>("close");
  return real(fd);
}

int dup(int fd) __THROW {
  static auto real = next<int (*)(int)>("dup");
  return copied(fd, real(fd));
}

int dup2(int fd, int to) __THROW {
  static auto real = next<int (*)(int, int)>("dup2");
  return copied(fd, real(fd, to));
}

int dup3(int fd, int to, int flags) __THROW {
  static auto real = next<int (*)(int, int, int)>("dup3");
  return copied(fd, real(fd, to, flags));
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  static auto real = next<int (*)(int, int, ...)>("fcntl");
  int answer = real(fd, command, argument);
  return command == F_DUPFD || command == F_DUPFD_CLOEXEC ? copied(fd, answer) : answer;
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  static auto real = next<int (*)(int, int, ...)>("fcntl64");
  int answer = real(fd, command, argument);
  return command == F_DUPFD || command == F_DUPFD_CLOEXEC ? copied(fd, answer) : answer;
}

ssize_t read(int fd, void *buffer, size_t bytes) {
  bool there = isOpenedThere(fd);
  off_t offset = there ? lseek(fd, 0, SEEK_CUR) : 0;
  if (there)
    countRead(offset);
  if (int error = there ? failureAt(offset) : 0) {
    errno = error;
    return -1;
  }
  if (there)
    paced(shortened(bytes));
  static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
  return real(fd, buffer, there ? shortened(bytes) : bytes);
}

ssize_t readv(int fd, const struct iovec *parts, int count) {
  if (isOpenedThere(fd))
    countRead(lseek(fd, 0, SEEK_CUR));
  static auto real = next<ssize_t (*)(int, const struct iovec *, int)>("readv");
  return real(fd, parts, count);
}

ssize_t pread(int fd, void *buffer, size_t bytes, off_t offset) {
  bool there = isOpenedThere(fd);
  if (there)
    countRead(offset);
  if (int error = there ? failureAt(offset) : 0) {
    errno = error;
    return -1;
  }
  if (there)
    paced(shortened(bytes));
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
  if (there)
    paced(shortened(bytes));
  static auto real = next<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
  return real(fd, buffer, there ? shortened(bytes) : bytes, offset);
}

ssize_t preadv(int fd, const struct iovec *parts, int count, off_t offset) {
  if (isOpenedThere(fd))
    countRead(offset);
  static auto real = next<ssize_t (*)(int, const struct iovec *, int, off_t)>("preadv");
  return real(fd, parts, count, offset);
}

ssize_t preadv64(int fd, const struct iovec *parts, int count, off64_t offset) {
  if (isOpenedThere(fd))
    countRead(offset);
  static auto real = next<ssize_t (*)(int, const struct iovec *, int, off64_t)>("preadv64");
  return real(fd, parts, count, offset);
}

ssize_t preadv2(int fd, const struct iovec *parts, int count, off_t offset, int flags) {
  if (isOpenedThere(fd))
    countRead(offset < 0 ? lseek(fd, 0, SEEK_CUR) : offset);
  static auto real = next<ssize_t (*)(int, const struct iovec *, int, off_t, int)>("preadv2");
  return real(fd, parts, count, offset, flags);
}

ssize_t preadv64v2(int fd, const struct iovec *parts, int count, off64_t offset, int flags) {
  if (isOpenedThere(fd))
    countRead(offset < 0 ? lseek(fd, 0, SEEK_CUR) : offset);
  static auto real = next<ssize_t (*)(int, const struct iovec *, int, off64_t, int)>("preadv64v2");
  return real(fd, parts, count, offset, flags);
}

int stat(const char *path, struct stat *status) __THROW {
  if (isAboutFolder(AT_FDCWD, path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat *)>("stat");
  return real(path, status);
}

int stat64(const char *path, struct stat64 *status) __THROW {
  if (isAboutFolder(AT_FDCWD, path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat64 *)>("stat64");
  return real(path, status);
}

int lstat(const char *path, struct stat *status) __THROW {
  if (isAboutFolder(AT_FDCWD, path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat *)>("lstat");
  return real(path, status);
}

int lstat64(const char *path, struct stat64 *status) __THROW {
  if (isAboutFolder(AT_FDCWD, path))
    ++looks;
  static auto real = next<int (*)(const char *, struct stat64 *)>("lstat64");
  return real(path, status);
}

int fstat(int fd, struct stat *status) __THROW {
  if (isOfFolder(fd))
    ++looks;
  static auto real = next<int (*)(int, struct stat *)>("fstat");
  return real(fd, status);
}

int fstat64(int fd, struct stat64 *status) __THROW {
  if (isOfFolder(fd))
    ++looks;
  static auto real = next<int (*)(int, struct stat64 *)>("fstat64");
  return real(fd, status);
}

int fstatat(int folder, const char *path, struct stat *status, int flags) __THROW {
  if (isAboutFolder(folder, path, flags & AT_EMPTY_PATH))
    ++looks;
  static auto real = next<int (*)(int, const char *, struct stat *, int)>("fstatat");
  return real(folder, path, status, flags);
}

int fstatat64(int folder, const char *path, struct stat64 *status, int flags) __THROW {
  if (isAboutFolder(folder, path, flags & AT_EMPTY_PATH))
    ++looks;
  static auto real = next<int (*)(int, const char *, struct stat64 *, int)>("fstatat64");
  return real(folder, path, status, flags);
}

int statx(int folder, const char *path, int flags, unsigned mask, struct statx *status) __THROW {
  if (isAboutFolder(folder, path, flags & AT_EMPTY_PATH))
    ++looks;
  static auto real = next<int (*)(int, const char *, int, unsigned, struct statx *)>("statx");
  return real(folder, path, flags, mask, status);
}

int access(const char *path, int mode) __THROW {
  if (isAboutFolder(AT_FDCWD, path))
    ++looks;
  static auto real = next<int (*)(const char *, int)>("access");
  return real(path, mode);
}

int faccessat(int folder, const char *path, int mode, int flags) __THROW {
  if (isAboutFolder(folder, path, flags & AT_EMPTY_PATH))
    ++looks;
  static auto real = next<int (*)(int, const char *, int, int)>("faccessat");
  return real(folder, path, mode, flags);
}

char *realpath(const char *path, char *resolved) __THROW {
  if (isAboutFolder(AT_FDCWD, path))
    ++looks;
  static auto real = next<char *(*)(const char *, char *)>("realpath");
  return real(path, resolved);
}

}  // extern "C"
