// Shared-surface segments: POSIX shared memory named by identifier, owned by the process that
// reserved it, read back with plain reads (a segment cut short by its writer gives a short
// read, never a fault).

#include "platform/gl/KyrGlSharedSurface.h"

#include "common/KyrLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_set>

namespace {

constexpr char magic[8] = {'K', 'Y', 'R', 'S', 'U', 'R', 'F', '1'};
constexpr uint32_t bgra8 = 0x80e1;  // GL_BGRA, 8 bits per channel

struct Header {
  char magic[8];
  uint64_t width, height;  ///< 0 × 0 until the surface is published
  uint32_t format;
  uint32_t writer;  ///< the owning process
};

Header headerFor(uint64_t width, uint64_t height) {
  Header header{};
  memcpy(header.magic, magic, sizeof magic);
  header.width = width;
  header.height = height;
  header.format = bgra8;
  header.writer = uint32_t(getpid());
  return header;
}

// The identifiers whose segments this process owns, unlinked when it ends.
struct Owned {
  std::mutex mutex;
  std::unordered_set<uint32_t> identifiers;
  std::mt19937 random{std::random_device{}()};
  pid_t owner = getpid();  // a forked child that exits must not unlink its parent's segments
  bool unavailable = false;
};

Owned &owned() {
  static auto *registry = new Owned;
  return *registry;
}

void unlinkOwnedAtExit() {
  Owned &registry = owned();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (getpid() != registry.owner)
    return;
  for (uint32_t identifier : registry.identifiers)
    shm_unlink(KyrGlSharedSurface_getName(identifier).c_str());
  registry.identifiers.clear();
}

bool writeAll(int fd, const void *data, size_t size, off_t offset) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t written = pwrite(fd, bytes, size, offset);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes += written;
    size -= size_t(written);
    offset += written;
  }
  return true;
}

/// How many bytes could be read, up to `size`.
size_t readAll(int fd, void *data, size_t size, off_t offset) {
  char *bytes = static_cast<char *>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, bytes + done, size - done, offset + off_t(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += size_t(got);
  }
  return done;
}

bool refuse(uint32_t identifier, const char *why) {
  KYR_LOG("Error: Shared surface %u is refused: %s.", identifier, why);
  return false;
}

bool readSegment(int fd, uint32_t identifier, uint64_t maximumSide, uint64_t *width, uint64_t *height,
                 std::vector<uint8_t> *pixels) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return refuse(identifier, "not a regular segment");
  if (status.st_uid != geteuid() || (status.st_mode & 077))
    return refuse(identifier, "not private to this user");
  Header header;
  if (readAll(fd, &header, sizeof header, 0) != sizeof header)
    return refuse(identifier, "truncated header");
  if (memcmp(header.magic, magic, sizeof magic) != 0 || header.format != bgra8)
    return refuse(identifier, "not a surface of this program");
  if (header.width == 0 && header.height == 0)
    return refuse(identifier, "it holds no image");
  if (header.width == 0 || header.height == 0 || header.width > maximumSide || header.height > maximumSide)
    return refuse(identifier, "size out of range");
  size_t size = size_t(header.width * header.height * 4);
  if (uint64_t(status.st_size) != sizeof header + size)
    return refuse(identifier, uint64_t(status.st_size) < sizeof header + size ? "truncated pixels"
                                                                                : "longer than its size");
  pixels->resize(size);
  if (readAll(fd, pixels->data(), size, sizeof header) != size)
    return refuse(identifier, "truncated pixels");
  *width = header.width;
  *height = header.height;
  return true;
}

}  // namespace

std::string KyrGlSharedSurface_getName(uint32_t identifier) {
  return "/halcyra-surface-" + std::to_string(geteuid()) + "-" + std::to_string(identifier);
}

uint32_t KyrGlSharedSurface_reserve(int *fd) {
  Owned &registry = owned();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.unavailable)
    return 0;
  static const bool registered = std::atexit(unlinkOwnedAtExit) == 0;
  static const size_t removed = KyrGlSharedSurface_removeStale();
  (void)registered;
  (void)removed;
  std::uniform_int_distribution<uint32_t> candidates(1, INT32_MAX);  // printed as %d in logs
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint32_t identifier = candidates(registry.random);
    int made = shm_open(KyrGlSharedSurface_getName(identifier).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        0600);
    if (made < 0 && errno == EEXIST)
      continue;
    if (made < 0)
      break;
    Header header = headerFor(0, 0);
    if (!writeAll(made, &header, sizeof header, 0)) {
      shm_unlink(KyrGlSharedSurface_getName(identifier).c_str());
      close(made);
      break;
    }
    registry.identifiers.insert(identifier);
    *fd = made;
    return identifier;
  }
  KYR_LOG("Error: Couldn't make a shared surface (%s): surfaces stay within this process.", strerror(errno));
  registry.unavailable = true;
  return 0;
}

void KyrGlSharedSurface_unlink(uint32_t identifier, int fd) {
  Owned &registry = owned();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.identifiers.erase(identifier))
      shm_unlink(KyrGlSharedSurface_getName(identifier).c_str());
  }
  if (fd >= 0)
    close(fd);
}

bool KyrGlSharedSurface_write(uint32_t identifier, int fd, uint64_t width, uint64_t height,
                              const std::vector<uint8_t> &pixels) {
  Header header = headerFor(width, height);
  if (fd < 0 || pixels.size() != width * height * 4 || ftruncate(fd, off_t(sizeof header + pixels.size())) != 0 ||
      !writeAll(fd, &header, sizeof header, 0) || !writeAll(fd, pixels.data(), pixels.size(), sizeof header)) {
    KYR_LOG("Error: Couldn't share surface %u (%s).", identifier, fd < 0 ? "no segment" : strerror(errno));
    return false;
  }
  return true;
}

size_t KyrGlSharedSurface_removeStale(void) {
  std::string prefix = KyrGlSharedSurface_getName(0);
  prefix = prefix.substr(1, prefix.size() - 2);  // "halcyra-surface-<uid>-"
  DIR *folder = opendir("/dev/shm");
  if (!folder)
    return 0;
  size_t removed = 0;
  while (dirent *entry = readdir(folder)) {
    if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
      continue;
    std::string name = std::string("/") + entry->d_name;
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
      continue;
    struct stat status;
    Header header;
    bool stale = fstat(fd, &status) == 0 && status.st_uid == geteuid() &&
                 readAll(fd, &header, sizeof header, 0) == sizeof header &&
                 memcmp(header.magic, magic, sizeof magic) == 0 && header.writer != 0 &&
                 kill(pid_t(header.writer), 0) != 0 && errno == ESRCH;
    close(fd);
    if (stale && shm_unlink(name.c_str()) == 0)
      ++removed;
  }
  closedir(folder);
  return removed;
}

bool KyrGlSharedSurface_read(uint32_t identifier, uint64_t maximumSide, uint64_t *width, uint64_t *height,
                             std::vector<uint8_t> *pixels) {
  int fd = shm_open(KyrGlSharedSurface_getName(identifier).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno != ENOENT)
      refuse(identifier, strerror(errno));
    return false;
  }
  bool read = readSegment(fd, identifier, maximumSide, width, height, pixels);
  close(fd);
  return read;
}
