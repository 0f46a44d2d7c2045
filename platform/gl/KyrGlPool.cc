// Texture, buffer and shared-surface pools.
//
// Each pool keeps its bookkeeping under its own mutex, so releases may come from any thread.
// GL objects are only made and deleted inside perform blocks: names released on other threads
// wait in the pool, and idle ones are deleted by the next `use`.

#include "platform/gl/KyrGlPool.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlSharedSurface.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Free objects unused for this long are deleted; a key keeps at most this many free ones, and
// free textures of a key take at most this many bytes together, yet at least two are kept, and
// three of a texture larger than the bytes. A playing movie has three to six 16 MB frames in
// flight, and their number swings: the bytes hold two, so a frame given back is there for the
// next one instead of being deleted and made again, while the frames of a swing given back at
// once don't all stay resident (kept, they held about 20 MB more through a 2048 x 2048 movie's
// play, for about one texture made a second fewer). A larger frame is dearer to make again (a
// software renderer clears all of it under the GL lock), and its movie keeps more in flight:
// with one 4096 x 4096 frame (64 MB) kept, the output showed half the frames.
constexpr auto idleLifetime = std::chrono::seconds(5);
constexpr size_t maximumFreePerKey = 16;
constexpr uint64_t maximumFreeTextureBytesPerKey = 32ull << 20;
// A quarantined surface whose reader never signals is reused after this long.
constexpr auto quarantineLifetime = std::chrono::seconds(30);
constexpr auto sweepInterval = std::chrono::seconds(1);

struct FreeName {
  GLuint name;
  Clock::time_point since;
};

// Keeps free names per key and deletes idle ones; `Key` must be hashable.
template <typename Key, typename KeyHash>
struct FreeList {
  std::unordered_map<Key, std::vector<FreeName>, KeyHash> free;
  std::vector<GLuint> toDelete;  ///< waiting for a GL block
  Clock::time_point lastSweep{};

  GLuint take(const Key &key) {
    auto it = free.find(key);
    if (it == free.end() || it->second.empty())
      return 0;
    GLuint name = it->second.back().name;  // the most recently used: warmest in caches
    it->second.pop_back();
    return name;
  }

  // Keeps at most `keep` free names under the key, dropping the least recently used.
  void put(const Key &key, GLuint name, size_t keep = maximumFreePerKey) {
    auto &names = free[key];
    names.push_back({name, Clock::now()});
    if (names.size() > keep) {
      size_t excess = names.size() - keep;
      for (size_t i = 0; i < excess; ++i)
        toDelete.push_back(names[i].name);
      names.erase(names.begin(), names.begin() + std::ptrdiff_t(excess));
    }
  }

  // Names to delete now: those queued and those idle too long (at most once per interval).
  std::vector<GLuint> collectGarbage() {
    Clock::time_point now = Clock::now();
    if (now - lastSweep >= sweepInterval) {
      lastSweep = now;
      for (auto it = free.begin(); it != free.end();) {
        auto &names = it->second;
        auto idle = std::partition(names.begin(), names.end(),
                                   [&](const FreeName &f) { return now - f.since < idleLifetime; });
        for (auto i = idle; i != names.end(); ++i)
          toDelete.push_back(i->name);
        names.erase(idle, names.end());
        it = names.empty() ? free.erase(it) : std::next(it);
      }
    }
    return std::exchange(toDelete, {});
  }

  uint64_t freeCount() const {
    uint64_t n = 0;
    for (const auto &entry : free)
      n += entry.second.size();
    return n;
  }
};

// Textures.

struct TextureKey {
  int kind;
  GLenum target;
  GLenum internalFormat;
  uint64_t width, height;
  // The layout storage was made for (GL_BGRA, GL_RGBA, ...): the driver may pick its storage
  // by it, and an upload in another layout then converts every pixel. 0 for names without
  // storage, and for the claimed key of a texture the pool didn't make.
  GLenum uploadFormat = 0;
  bool operator==(const TextureKey &) const = default;
};

struct TextureKeyHash {
  size_t operator()(const TextureKey &k) const {
    size_t h = std::hash<uint64_t>()((uint64_t(k.kind) << 48) ^ (uint64_t(k.target) << 32) ^
                                     k.internalFormat);
    return h ^ (std::hash<uint64_t>()((k.width << 32) | k.height) * 0x9e3779b97f4a7c15ull) ^
           (size_t(k.uploadFormat) << 20);
  }
};

struct TextureCount {
  int count = 0;
  bool tallied = false;  ///< counted in its size's held tally
  KyrGlTextureFreeCallback callback = nullptr;
  void *callbackContext = nullptr;
};

struct TexturePool {
  std::mutex mutex;
  FreeList<TextureKey, TextureKeyHash> freeList;
  std::unordered_map<GLuint, TextureCount> counts;
  // The key each texture the pool made was made for. A texture comes back under that key
  // whatever its holders say, so a name never lands under a size its storage doesn't have.
  std::unordered_map<GLuint, TextureKey> madeKeys;
  uint64_t created = 0, reused = 0, deleted = 0;
  // Storage textures held, by size (width << 32 | height): now and the most at once.
  std::unordered_map<uint64_t, KyrGlTextureHeldCount> held;

  static uint64_t sizeKey(uint64_t width, uint64_t height) { return width << 32 | height; }

  // The texture's first holder came: it counts as held under its size.
  void tallyHeld(GLuint name, TextureCount &entry) {
    auto made = madeKeys.find(name);
    if (entry.tallied || made == madeKeys.end() || made->second.kind != KyrGlTexture_AllocateStorage)
      return;
    entry.tallied = true;
    KyrGlTextureHeldCount &count = held[sizeKey(made->second.width, made->second.height)];
    count.peak = std::max(count.peak, ++count.now);
  }

  // Its last holder went (or it was given back whatever its count).
  void untallyHeld(GLuint name, const TextureCount &entry) {
    auto made = madeKeys.find(name);
    if (!entry.tallied || made == madeKeys.end())
      return;
    KyrGlTextureHeldCount &count = held[sizeKey(made->second.width, made->second.height)];
    if (count.now)
      --count.now;
  }

  TextureKey keyFor(GLuint name, const TextureKey &claimed) const {
    auto it = madeKeys.find(name);
    return it != madeKeys.end() ? it->second : claimed;
  }
};

// How many free textures of the key the pool keeps: as many as its bytes hold, but at least
// two, and three of a size beyond the bytes.
size_t freeTexturesToKeep(const TextureKey &key) {
  uint64_t bytes = key.width * key.height *
                   uint64_t(KyrGlTexture_getBytesPerPixel(key.internalFormat, key.uploadFormat));
  if (!bytes)
    return maximumFreePerKey;
  uint64_t least = bytes > maximumFreeTextureBytesPerKey ? 3 : 2;
  uint64_t fit = maximumFreeTextureBytesPerKey / bytes;
  return size_t(std::clamp<uint64_t>(fit, least, maximumFreePerKey));
}

TexturePool &texturePool() {
  static auto *pool = new TexturePool;  // never destroyed: releases may come during exit
  return *pool;
}

// Buffers.

struct BufferKey {
  int kind;
  uint64_t size;
  bool operator==(const BufferKey &) const = default;
};

struct BufferKeyHash {
  size_t operator()(const BufferKey &k) const {
    return std::hash<uint64_t>()(k.size * 2 + static_cast<uint64_t>(k.kind));
  }
};

struct BufferPool {
  std::mutex mutex;
  FreeList<BufferKey, BufferKeyHash> freeList;
  std::unordered_map<GLuint, int> counts;
  uint64_t created = 0, reused = 0, deleted = 0;
  int64_t vramOutsidePools = 0;
};

BufferPool &bufferPool() {
  static auto *pool = new BufferPool;
  return *pool;
}

}  // namespace

// Shared surfaces.

struct KyrIoSurfaceRecord {
  uint32_t identifier;
  GLuint texture;
  uint64_t width, height;
  enum State { InUse, Quarantined, Free } state;
  int lookups;  ///< references handed out by KyrIoSurface_lookup
  Clock::time_point since;  ///< when it became quarantined or free
  int sharedFd;   ///< this process's segment of the surface; -1 when it has none
  bool imported;  ///< a copy of another process's surface, made by a lookup, not pooled
};

namespace {

struct SurfacePool {
  std::mutex mutex;
  std::unordered_map<uint32_t, KyrIoSurfaceRecord *> byIdentifier;
  uint32_t lastIdentifier = 0;
  uint64_t created = 0, reused = 0, deleted = 0;
  Clock::time_point lastSweep{};
};

SurfacePool &surfacePool() {
  static auto *pool = new SurfacePool;
  return *pool;
}

bool surfaceIsReusable(const KyrIoSurfaceRecord *s, Clock::time_point now) {
  if (s->lookups > 0)
    return false;
  return s->state == KyrIoSurfaceRecord::Free ||
         (s->state == KyrIoSurfaceRecord::Quarantined && now - s->since >= quarantineLifetime);
}

void deleteTextures(const std::vector<GLuint> &names) {
  if (!names.empty())
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

GLuint makeStorageTexture(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height,
                          GLenum format) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  while (glGetError() != GL_NO_ERROR) {
  }
  glTexImage2D(target, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
               KyrGlTexture_getType(format), nullptr);
  GLenum error = glGetError();
  glBindTexture(target, 0);
  if (error != GL_NO_ERROR) {
    char *internalName = KyrGl_stringForConstant(internalFormat);
    KYR_LOG("Error: Couldn't allocate a %dx%d %s texture (OpenGL error 0x%x).", width, height,
            internalName, error);
    free(internalName);
    glDeleteTextures(1, &name);
    return 0;
  }
  return name;
}

// A pooled texture comes back in the state a new one has.
void resetSamplingState(GLenum target, GLuint name) {
  glBindTexture(target, name);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(target, 0);
}

// A copy of the surface another process of this user published under the identifier, in a
// texture of its own; NULL when there is none (logged when it is not usable).
KyrIoSurfaceRef importSurface(uint32_t identifier) {
  KyrIoSurfaceRef surface = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    uint64_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint64_t maximum = uint64_t(KyrGlTexture_getMaximumTextureSize(context));
    if (!KyrGlSharedSurface_read(identifier, maximum, &width, &height, &pixels))
      return;
    GLuint name = makeStorageTexture(GL_TEXTURE_RECTANGLE, GL_RGBA8, GLsizei(width), GLsizei(height), GL_BGRA);
    if (!name)
      return;
    resetSamplingState(GL_TEXTURE_RECTANGLE, name);
    GLint unpackBuffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
    surface = new KyrIoSurfaceRecord{identifier, name, width, height, KyrIoSurfaceRecord::InUse,
                                     1, Clock::now(), -1, true};
  });
  return surface;
}

GLuint useSurfaceTexture(KyrIoSurfaceRef surface, uint64_t width, uint64_t height) {
  if (!surface)
    return 0;
  if (surface->width != width || surface->height != height) {
    KYR_LOG("Error: Surface %u is %llux%llu, not %llux%llu.", surface->identifier,
            (unsigned long long)surface->width, (unsigned long long)surface->height,
            (unsigned long long)width, (unsigned long long)height);
    return 0;
  }
  return surface->texture;
}

}  // namespace

GLuint KyrGlTexturePool_use(KyrGlContextObj context, int allocationKind, GLenum target,
                            GLenum internalFormat, uint64_t width, uint64_t height, GLenum format,
                            KyrIoSurfaceRef ioSurface) {
  if (allocationKind == KyrGlTexture_AllocateIoSurface)
    return useSurfaceTexture(ioSurface, width, height);

  TexturePool &pool = texturePool();
  TextureKey key{allocationKind, target, internalFormat, width, height,
                 allocationKind == KyrGlTexture_AllocateStorage ? format : 0};
  GLuint name;
  std::vector<GLuint> garbage;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    name = pool.freeList.take(key);
    if (name)
      ++pool.reused;
    garbage = pool.freeList.collectGarbage();
    pool.deleted += garbage.size();
    for (GLuint old : garbage)
      pool.madeKeys.erase(old);
  }
  deleteTextures(garbage);

  if (name) {
    if (allocationKind == KyrGlTexture_AllocateStorage)
      resetSamplingState(target, name);
    return name;
  }

  if (allocationKind == KyrGlTexture_AllocateName) {
    glGenTextures(1, &name);
  } else {
    GLint maximum = KyrGlTexture_getMaximumTextureSize(context);
    if (width == 0 || height == 0 || width > uint64_t(maximum) || height > uint64_t(maximum)) {
      if (width && height)
        KYR_LOG("Error: A %llux%llu texture exceeds the largest size OpenGL allows (%d).",
                (unsigned long long)width, (unsigned long long)height, maximum);
      return 0;
    }
    name = makeStorageTexture(target, internalFormat, GLsizei(width), GLsizei(height), format);
    if (!name)
      return 0;
    resetSamplingState(target, name);
  }
  std::lock_guard<std::mutex> lock(pool.mutex);
  ++pool.created;
  pool.madeKeys[name] = key;
  return name;
}

void KyrGlTexture_retain(GLuint name, KyrGlTextureFreeCallback freeCallback, void *callbackContext) {
  if (!name)
    return;
  TexturePool &pool = texturePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  TextureCount &entry = pool.counts[name];
  ++entry.count;
  pool.tallyHeld(name, entry);
  if (freeCallback) {
    entry.callback = freeCallback;
    entry.callbackContext = callbackContext;
  }
}

void KyrGlTexture_release(int allocationKind, GLenum target, GLenum internalFormat,
                          uint64_t width, uint64_t height, GLuint name) {
  if (!name)
    return;
  TexturePool &pool = texturePool();
  TextureCount finished;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.counts.find(name);
    if (it == pool.counts.end()) {
      KYR_LOG("Error: Texture %u was released more often than it was retained.", name);
      return;
    }
    if (--it->second.count > 0)
      return;
    finished = it->second;
    pool.untallyHeld(name, finished);
    pool.counts.erase(it);
    // A surface's texture belongs to its surface; anything with a callback to its client.
    if (!finished.callback && allocationKind != KyrGlTexture_AllocateIoSurface) {
      TextureKey key = pool.keyFor(name, {allocationKind, target, internalFormat, width, height});
      pool.freeList.put(key, name, freeTexturesToKeep(key));
    }
  }
  if (finished.callback) {
    _KyrImage record;
    record.glTextureName = name;
    record.glInternalFormat = internalFormat;
    record.glTextureTarget = target;
    record.pixelsWide = width;
    record.pixelsHigh = height;
    record.freeCallbackContext = finished.callbackContext;
    finished.callback(&record);
  }
}

void KyrGlTexturePool_disuse(int allocationKind, GLenum target, GLenum internalFormat,
                             uint64_t width, uint64_t height, GLuint name) {
  if (!name)
    return;
  TexturePool &pool = texturePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (auto it = pool.counts.find(name); it != pool.counts.end()) {
    pool.untallyHeld(name, it->second);
    pool.counts.erase(it);
  }
  if (allocationKind != KyrGlTexture_AllocateIoSurface) {
    TextureKey key = pool.keyFor(name, {allocationKind, target, internalFormat, width, height});
    pool.freeList.put(key, name, freeTexturesToKeep(key));
  }
}

GLenum KyrGlTexture_getType(GLenum format) {
  switch (format) {
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
      return GL_UNSIGNED_SHORT;
    case GL_DEPTH_STENCIL:
      return GL_UNSIGNED_INT_24_8;
    default:
      return GL_UNSIGNED_BYTE;
  }
}

int KyrGlTexture_getChannelCount(GLenum format) {
  switch (format) {
    case GL_LUMINANCE: case GL_LUMINANCE8: case GL_LUMINANCE16: case GL_LUMINANCE16F_ARB:
    case GL_LUMINANCE32F_ARB: case GL_RED: case GL_R8: case GL_R16: case GL_R16F: case GL_R32F:
    case GL_ALPHA: case GL_ALPHA8: case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
      return 1;
    case GL_LUMINANCE_ALPHA: case GL_LUMINANCE8_ALPHA8: case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB: case GL_RG: case GL_RG8: case GL_RG16F: case GL_RG32F:
      return 2;
    case GL_RGB: case GL_BGR: case GL_RGB8: case GL_RGB16: case GL_RGB16F: case GL_RGB32F:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
      return 3;
    default:
      return 4;
  }
}

namespace {
int bytesPerChannel(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_LUMINANCE16F_ARB: case GL_LUMINANCE_ALPHA16F_ARB: case GL_RGB16F: case GL_RGBA16F:
    case GL_R16F: case GL_RG16F: case GL_RGB16: case GL_RGBA16: case GL_R16: case GL_LUMINANCE16:
    case GL_DEPTH_COMPONENT16:
      return 2;
    case GL_LUMINANCE32F_ARB: case GL_LUMINANCE_ALPHA32F_ARB: case GL_RGB32F: case GL_RGBA32F:
    case GL_R32F: case GL_RG32F: case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
      return 4;
    default:
      return 1;
  }
}
}  // namespace

int KyrGlTexture_getBytesPerPixel(GLenum internalFormat, GLenum) {
  int channels = KyrGlTexture_getChannelCount(internalFormat);
  // Drivers keep three-channel textures in four-channel storage.
  if (channels == 3)
    channels = 4;
  return channels * bytesPerChannel(internalFormat);
}

bool KyrGlTexture_formatHasAlphaChannel(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_RGBA: case GL_BGRA: case GL_RGBA8: case GL_RGBA16: case GL_RGBA16F: case GL_RGBA32F:
    case GL_RGBA16I: case GL_LUMINANCE_ALPHA: case GL_LUMINANCE8_ALPHA8:
    case GL_LUMINANCE_ALPHA16F_ARB: case GL_LUMINANCE_ALPHA32F_ARB: case GL_ALPHA: case GL_ALPHA8:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
      return true;
    default:
      return false;
  }
}

uint64_t KyrGlTexture_getMaximumTextureBytes(KyrGlContextObj) {
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    GLint kilobytes = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &kilobytes);
    return uint64_t(kilobytes) * 1024;
  }
  if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    GLint info[4] = {};
    glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, info);
    return uint64_t(info[0]) * 1024;
  }
  return 0;
}

int KyrGlTexture_getMaximumTextureSize(KyrGlContextObj) {
  return KyrGlContext_getMaximumTextureSize();
}

// Buffers.

GLuint KyrGlPool_use(KyrGlContextObj, int kind, uint64_t size) {
  BufferPool &pool = bufferPool();
  GLuint name;
  std::vector<GLuint> garbage;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    name = pool.freeList.take({kind, size});
    if (name)
      ++pool.reused;
    garbage = pool.freeList.collectGarbage();
    pool.deleted += garbage.size();
  }
  if (!garbage.empty())
    glDeleteBuffers(static_cast<GLsizei>(garbage.size()), garbage.data());
  if (name)
    return name;

  glGenBuffers(1, &name);
  // The copy-write target leaves the array and element-array bindings (and with them the
  // bound vertex array's state) alone.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  std::lock_guard<std::mutex> lock(pool.mutex);
  ++pool.created;
  return name;
}

void KyrGlPool_retainF(GLuint name, const char *, unsigned int, const char *) {
  if (!name)
    return;
  BufferPool &pool = bufferPool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  ++pool.counts[name];
}

void KyrGlPool_releaseF(int kind, uint64_t size, GLuint name, const char *file, unsigned int line,
                        const char *func) {
  if (!name)
    return;
  BufferPool &pool = bufferPool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  auto it = pool.counts.find(name);
  if (it == pool.counts.end()) {
    KyrLog(KyrLog_moduleName, file, line, func,
           "Error: Buffer %u was released more often than it was retained.", name);
    return;
  }
  if (--it->second > 0)
    return;
  pool.counts.erase(it);
  pool.freeList.put({kind, size}, name);
}

void KyrGlPool_logVRAMAllocated(uint64_t bytes) {
  BufferPool &pool = bufferPool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.vramOutsidePools += static_cast<int64_t>(bytes);
}

void KyrGlPool_logVRAMFreed(uint64_t bytes) {
  BufferPool &pool = bufferPool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.vramOutsidePools -= static_cast<int64_t>(bytes);
}

// Shared surfaces.

KyrIoSurfaceRef KyrIoSurfacePool_use(KyrGlContextObj context, uint64_t width, uint64_t height,
                                     GLuint *texture) {
  SurfacePool &pool = surfacePool();
  KyrIoSurfaceRecord *found = nullptr;
  std::vector<GLuint> garbage;
  std::vector<std::pair<uint32_t, int>> unshared;  // the deleted surfaces' segments
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    Clock::time_point now = Clock::now();
    for (auto &[identifier, surface] : pool.byIdentifier)
      if (surface->width == width && surface->height == height && surfaceIsReusable(surface, now)) {
        found = surface;
        break;
      }
    if (found) {
      found->state = KyrIoSurfaceRecord::InUse;
      ++pool.reused;
    }
    if (now - pool.lastSweep >= sweepInterval) {
      pool.lastSweep = now;
      for (auto it = pool.byIdentifier.begin(); it != pool.byIdentifier.end();) {
        KyrIoSurfaceRecord *s = it->second;
        if (s != found && surfaceIsReusable(s, now) && now - s->since >= idleLifetime) {
          garbage.push_back(s->texture);
          unshared.emplace_back(s->identifier, s->sharedFd);
          delete s;
          it = pool.byIdentifier.erase(it);
          ++pool.deleted;
        } else {
          ++it;
        }
      }
    }
  }
  deleteTextures(garbage);
  for (auto [identifier, fd] : unshared)
    KyrGlSharedSurface_unlink(identifier, fd);

  if (!found) {
    GLint maximum = KyrGlTexture_getMaximumTextureSize(context);
    if (width == 0 || height == 0 || width > uint64_t(maximum) || height > uint64_t(maximum))
      return nullptr;
    GLuint name = makeStorageTexture(GL_TEXTURE_RECTANGLE, GL_RGBA8, GLsizei(width),
                                     GLsizei(height), GL_BGRA);
    if (!name)
      return nullptr;
    resetSamplingState(GL_TEXTURE_RECTANGLE, name);
    int sharedFd = -1;
    uint32_t identifier = KyrGlSharedSurface_reserve(&sharedFd);
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Without shared memory: identifiers of this process alone, never 0 and not reused while
    // the process lives (until they wrap).
    if (!identifier) {
      do {
        identifier = ++pool.lastIdentifier;
      } while (!identifier || pool.byIdentifier.count(identifier));
    }
    found = new KyrIoSurfaceRecord{identifier, name, width, height, KyrIoSurfaceRecord::InUse,
                                   0, Clock::now(), sharedFd, false};
    pool.byIdentifier[found->identifier] = found;
    ++pool.created;
  }
  if (texture)
    *texture = found->texture;
  return found;
}

uint32_t KyrIoSurfacePool_getId(KyrIoSurfaceRef surface) {
  return surface ? surface->identifier : 0;
}

GLuint KyrIoSurfacePool_getTexture(KyrIoSurfaceRef surface) {
  return surface ? surface->texture : 0;
}

uint64_t KyrIoSurfacePool_getWidth(KyrIoSurfaceRef surface) {
  return surface ? surface->width : 0;
}

uint64_t KyrIoSurfacePool_getHeight(KyrIoSurfaceRef surface) {
  return surface ? surface->height : 0;
}

KyrIoSurfaceRef KyrIoSurfacePool_getIOSurfaceRef(KyrIoSurfaceRef surface) {
  return surface;
}

void KyrIoSurfacePool_disuse(KyrIoSurfaceRef surface, bool quarantine) {
  if (!surface)
    return;
  SurfacePool &pool = surfacePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  surface->state = quarantine ? KyrIoSurfaceRecord::Quarantined : KyrIoSurfaceRecord::Free;
  surface->since = Clock::now();
}

void KyrIoSurfacePool_signal(KyrIoSurfaceRef surface) {
  if (!surface)
    return;
  SurfacePool &pool = surfacePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (surface->state == KyrIoSurfaceRecord::Quarantined) {
    surface->state = KyrIoSurfaceRecord::Free;
    surface->since = Clock::now();
  }
}

bool KyrIoSurface_publish(uint32_t identifier) {
  KyrIoSurfaceRef surface = KyrIoSurface_lookup(identifier);
  if (!surface)
    return false;
  std::vector<uint8_t> pixels(surface->width * surface->height * 4);
  GLint bound = 0, packBuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bound);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE, surface->texture);
  while (glGetError() != GL_NO_ERROR) {
  }
  glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  GLenum error = glGetError();
  glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(bound));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
  bool published = false;
  if (error != GL_NO_ERROR)
    KYR_LOG("Error: Couldn't read surface %u (OpenGL error 0x%x).", identifier, error);
  else if (surface->sharedFd >= 0)
    published = KyrGlSharedSurface_write(identifier, surface->sharedFd, surface->width, surface->height, pixels);
  KyrIoSurface_release(surface);
  return published;
}

KyrIoSurfaceRef KyrIoSurface_lookup(uint32_t identifier) {
  SurfacePool &pool = surfacePool();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto it = pool.byIdentifier.find(identifier);
    if (it != pool.byIdentifier.end()) {
      ++it->second->lookups;
      return it->second;
    }
  }
  return importSurface(identifier);
}

void KyrIoSurface_release(KyrIoSurfaceRef surface) {
  if (!surface)
    return;
  if (surface->imported) {
    KyrGlContext_perform([&](KyrGlContextObj) { glDeleteTextures(1, &surface->texture); });
    delete surface;
    return;
  }
  SurfacePool &pool = surfacePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (surface->lookups > 0)
    --surface->lookups;
}

KyrGlPoolStatistics KyrGlPool_getStatistics(void) {
  KyrGlPoolStatistics s{};
  {
    TexturePool &pool = texturePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    s.texturesCreated = pool.created;
    s.texturesReused = pool.reused;
    s.texturesDeleted = pool.deleted;
    s.texturesFree = pool.freeList.freeCount();
  }
  {
    BufferPool &pool = bufferPool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    s.buffersCreated = pool.created;
    s.buffersReused = pool.reused;
    s.buffersDeleted = pool.deleted;
    s.buffersFree = pool.freeList.freeCount();
    s.vramOutsidePools = pool.vramOutsidePools;
  }
  {
    SurfacePool &pool = surfacePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    Clock::time_point now = Clock::now();
    s.surfacesCreated = pool.created;
    s.surfacesReused = pool.reused;
    s.surfacesDeleted = pool.deleted;
    for (const auto &entry : pool.byIdentifier)
      s.surfacesFree += surfaceIsReusable(entry.second, now);
  }
  return s;
}

KyrGlTextureHeldCount KyrGlTexturePool_getHeldCount(uint64_t width, uint64_t height) {
  TexturePool &pool = texturePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  auto it = pool.held.find(TexturePool::sizeKey(width, height));
  return it != pool.held.end() ? it->second : KyrGlTextureHeldCount{0, 0};
}

void KyrGlTexturePool_resetHeldPeak(uint64_t width, uint64_t height) {
  TexturePool &pool = texturePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  auto it = pool.held.find(TexturePool::sizeKey(width, height));
  if (it != pool.held.end())
    it->second.peak = it->second.now;
}
