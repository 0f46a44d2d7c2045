#pragma once
// Pools of GL textures, buffers and shared surfaces, and what the program asks of GL formats.
//
// Textures are kept under a key: allocation kind, target, internal format, width, height,
// and for textures with storage the layout their storage was made for.
// A name handed out by KyrGlTexturePool_use is nobody's until someone retains it; the release
// that brings its count to 0 gives it back to the pool (or to the client's free callback).
// Free textures that stay unused for a few seconds are deleted.
//
// Shared surfaces stand in for IOSurfaces: each is a pooled GL_TEXTURE_RECTANGLE (GL_RGBA8)
// with an identifier that is unique among this user's processes, so an image can be named by
// number (the interprocess image JSON does so) and looked up again, in this process or, once
// published, in another one (KyrGlSharedSurface.h).
//
// Functions that take a context run inside a perform block; the others may be called from
// any thread.

#include "platform/gl/KyrGlContext.h"
#include "type/KyrImageRecord.h"

#include <cstdint>

// Textures.

/// Allocation kinds of pooled textures.
enum : int {
  KyrGlTexture_AllocateName = 0,       ///< a name without storage
  KyrGlTexture_AllocateStorage = 1,    ///< a texture with storage for its size and format
  KyrGlTexture_AllocateIoSurface = 2,  ///< the rectangle texture of a shared surface
};

typedef struct KyrIoSurfaceRecord *KyrIoSurfaceRef;

/// Called instead of recycling a client-owned texture when its last holder lets go; the
/// record describes the texture (name, internal format, target, size, callback context).
typedef void (*KyrGlTextureFreeCallback)(KyrImage image);

/// A texture name for the key, reused from the pool or new; 0 when none can be made (a size
/// of 0, larger than GL allows, or no storage). Storage textures come with linear filtering
/// and edge clamping. For the surface kind, `ioSurface` gives the surface whose texture is
/// wanted (0 when its size differs from width and height).
GLuint KyrGlTexturePool_use(KyrGlContextObj context, int allocationKind, GLenum target,
                            GLenum internalFormat, uint64_t width, uint64_t height, GLenum format,
                            KyrIoSurfaceRef ioSurface);
/// Count + 1. A non-NULL callback is stored for the name (replacing an earlier one).
void KyrGlTexture_retain(GLuint name, KyrGlTextureFreeCallback freeCallback, void *callbackContext);
/// Count - 1; at 0 the stored callback gets the name's record, or the name goes back to the
/// pool under the key. Any thread.
void KyrGlTexture_release(int allocationKind, GLenum target, GLenum internalFormat,
                          uint64_t width, uint64_t height, GLuint name);
/// Gives the name back to the pool at once, whatever its count.
void KyrGlTexturePool_disuse(int allocationKind, GLenum target, GLenum internalFormat,
                             uint64_t width, uint64_t height, GLuint name);

/// The pixel type of a format at its natural depth (GL_UNSIGNED_BYTE for GL_BGRA).
GLenum KyrGlTexture_getType(GLenum format);
/// 1 to 4 for a format or internal format (4 when unknown).
int KyrGlTexture_getChannelCount(GLenum formatOrInternalFormat);
/// Bytes one pixel takes in a texture of that internal format.
int KyrGlTexture_getBytesPerPixel(GLenum internalFormat, GLenum format);
bool KyrGlTexture_formatHasAlphaChannel(GLenum internalFormat);
/// Texture memory in bytes, 0 when the driver doesn't tell.
uint64_t KyrGlTexture_getMaximumTextureBytes(KyrGlContextObj context);
/// The largest width and height a texture may have (GL_MAX_TEXTURE_SIZE).
int KyrGlTexture_getMaximumTextureSize(KyrGlContextObj context);

/// The enumerant's name ("GL_TEXTURE_2D"), or its value in hex, as heap text the caller frees.
char *KyrGl_stringForConstant(GLenum constant);

// Buffers.

enum : int {
  KyrGlPool_ArrayBuffer = 0,
  KyrGlPool_ElementArrayBuffer = 1,
};

/// A buffer name with storage of exactly `size` bytes (contents undefined), reused or new.
GLuint KyrGlPool_use(KyrGlContextObj context, int kind, uint64_t size);
void KyrGlPool_retainF(GLuint name, const char *file, unsigned int line, const char *func);
/// Count - 1; at 0 the buffer goes back to the pool under (kind, size). Any thread.
void KyrGlPool_releaseF(int kind, uint64_t size, GLuint name, const char *file, unsigned int line,
                        const char *func);
#define KyrGlPool_retain(name) KyrGlPool_retainF((name), __FILE__, __LINE__, __func__)
#define KyrGlPool_release(kind, size, name) \
  KyrGlPool_releaseF((kind), (size), (name), __FILE__, __LINE__, __func__)
/// Accounts GPU memory allocated outside the pools.
void KyrGlPool_logVRAMAllocated(uint64_t bytes);
void KyrGlPool_logVRAMFreed(uint64_t bytes);

// Shared surfaces.

/// A surface of that size with its rectangle texture (through `texture` when given); NULL
/// when none can be made.
KyrIoSurfaceRef KyrIoSurfacePool_use(KyrGlContextObj context, uint64_t width, uint64_t height,
                                     GLuint *texture);
uint32_t KyrIoSurfacePool_getId(KyrIoSurfaceRef surface);
GLuint KyrIoSurfacePool_getTexture(KyrIoSurfaceRef surface);
uint64_t KyrIoSurfacePool_getWidth(KyrIoSurfaceRef surface);
uint64_t KyrIoSurfacePool_getHeight(KyrIoSurfaceRef surface);
KyrIoSurfaceRef KyrIoSurfacePool_getIOSurfaceRef(KyrIoSurfaceRef surface);
/// Gives the surface back. With `quarantine` (its identifier went to a reader) it is not
/// reused before the reader signals, or before a generous time-out when no reader comes.
void KyrIoSurfacePool_disuse(KyrIoSurfaceRef surface, bool quarantine);
/// The reader is done with the surface.
void KyrIoSurfacePool_signal(KyrIoSurfaceRef surface);
/// Copies the surface's pixels where other processes can look it up. False (logged) when it
/// could not. Inside a perform block.
bool KyrIoSurface_publish(uint32_t identifier);
/// The surface with that identifier, retained for the caller (release it with
/// KyrIoSurface_release): this process's own, or a copy of one another process of this user
/// published (read when looked up; its pool is not signalled). NULL for an unknown identifier
/// or one whose published pixels are not usable (logged).
KyrIoSurfaceRef KyrIoSurface_lookup(uint32_t identifier);
void KyrIoSurface_release(KyrIoSurfaceRef surface);

// Counters, for tests and diagnostics.

struct KyrGlPoolStatistics {
  uint64_t texturesCreated, texturesReused, texturesDeleted, texturesFree;
  uint64_t buffersCreated, buffersReused, buffersDeleted, buffersFree;
  uint64_t surfacesCreated, surfacesReused, surfacesDeleted, surfacesFree;
  int64_t vramOutsidePools;
};
KyrGlPoolStatistics KyrGlPool_getStatistics(void);

/// Storage textures of that size (any format) that the pool made and someone holds: now, and
/// the most held at once since the last reset. For counting movie frames alive.
struct KyrGlTextureHeldCount {
  uint64_t now, peak;
};
KyrGlTextureHeldCount KyrGlTexturePool_getHeldCount(uint64_t width, uint64_t height);
/// Starts the size's peak again from what is held now.
void KyrGlTexturePool_resetHeldPeak(uint64_t width, uint64_t height);
