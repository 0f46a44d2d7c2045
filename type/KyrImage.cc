// GPU images: making, uploading, reading back, comparing, JSON and summaries.

#include "type/KyrImage.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrHandOver.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

// Wraps OpenGL textures in counted image objects, and moves pixels to and from them. Creation
// paths end in KyrImage_make_internal, which takes a hold on the texture and enters the image in a
// process-wide set; KyrImage_free undoes both. Reading, comparing and measuring go through a
// per-image cache of CPU buffers, filled by an upload that hands over its buffer or by a download
// inside the GL context. JSON carries an image as its address plus one reference, which is checked
// against the set and handed over once.
const char *KyrImage__moduleDetails =
    "{\"title\":\"Image\","
    "\"description\":\"An image held in GPU memory as an OpenGL texture.\","
    "\"keywords\":[\"bitmap\",\"frame\",\"gpu\",\"picture\",\"texture\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrColor\",\"KyrImageColorDepth\",\"KyrImageWrapMode\",\"KyrInteger\","
    "\"KyrReal\",\"KyrRectangle\",\"KyrText\"]}";

// Pixels read back from (or uploaded into) an image, per format. Guarded by its mutex; a
// download takes the GL lock first and this mutex inside it, never the other way round.
struct KyrImageCpuCache {
  // A downloaded buffer is freed with free, an uploaded one with the block its supplier gave, so
  // each entry has to carry its own way out.
  struct Buffer {
    void *pixels;
    KyrImageBufferFreeBlock freeBlock;
  };
  std::mutex mutex;
  // The key is the format's name, with a suffix when the rows aren't tightly packed. Entries stay
  // until the image is freed, which is what keeps pointers from KyrImage_getBuffer valid.
  std::map<std::string, Buffer> buffers;
  bool visibleBoundsKnown = false;  ///< visibleBounds has been worked out
  bool hasVisibleBounds = false;    ///< the image's format allows them
  KyrImageBounds visibleBounds;
};

namespace {

// The images alive in this process, so that the pointer JSON form can't name anything else.
struct LiveImages {
  std::mutex mutex;
  std::unordered_set<KyrImage> images;
};

// The set is allocated once and never destroyed, so an image released while the process is exiting
// still finds it.
LiveImages &liveImages() {
  static auto *live = new LiveImages;
  return *live;
}

// Only looks the address up and never follows it, so it can be asked about any number read from
// JSON.
bool isLive(KyrImage image) {
  LiveImages &live = liveImages();
  std::lock_guard<std::mutex> lock(live.mutex);
  return live.images.count(image) != 0;
}

std::string glName(GLenum constant) {
  char *name = KyrGl_stringForConstant(constant);
  std::string text = name;
  free(name);
  return text;
}

KyrImageCpuCache *cpuCache(KyrImage image) {
  // The cache is made on first need, and call_once lets threads that arrive together share one
  // instead of each making its own.
  std::call_once(image->cpuCacheInitialized, [image] { image->cpuCache = new KyrImageCpuCache; });
  return image->cpuCache;
}

void KyrImage_free(void *pointer) {
  auto image = static_cast<KyrImage>(pointer);
  {
    LiveImages &live = liveImages();
    std::lock_guard<std::mutex> lock(live.mutex);
    // Taken out of the set first, so that from here on isLive refuses the address while the rest
    // is torn down.
    live.images.erase(image);
  }
  // Has to come before the delete, because a later image may be allocated at the same address.
  KyrHandOver_forget(image);
  // Matches the KyrGlTexture_retain in KyrImage_make_internal. Two images may stand on one texture
  // name, and each gives up just its own hold.
  KyrGlTexture_release(KyrGlTexture_AllocateStorage, GLenum(image->glTextureTarget),
                       image->glInternalFormat, image->pixelsWide, image->pixelsHigh,
                       image->glTextureName);
  // Reads the field directly: going through cpuCache() would create a cache merely to delete it.
  if (KyrImageCpuCache *cache = image->cpuCache) {
    for (auto &[format, buffer] : cache->buffers)
      if (buffer.freeBlock)
        buffer.freeBlock(buffer.pixels);
    delete cache;
  }
  delete image;
}

int bytesPerChannel(KyrImageColorDepth depth) {
  // Multiplied by the channel count this gives the pixel size: four channels at 16 bits are 4 * 2
  // = 8 bytes. A depth other than 32 or 16 counts as one byte.
  return depth == KyrImageColorDepth_32 ? 4 : depth == KyrImageColorDepth_16 ? 2 : 1;
}

GLenum pixelType(GLenum format, KyrImageColorDepth depth) {
  // At 16 and 32 bits the type is a float whatever the format; only at 8 bits does the format
  // decide.
  return depth == KyrImageColorDepth_32   ? GL_FLOAT
         : depth == KyrImageColorDepth_16 ? GL_HALF_FLOAT
                                          : KyrGlTexture_getType(format);
}

bool isUploadFormat(GLenum format) {
  // Both upload paths ask this first, so a format added here must also have a channel count and an
  // internal format for every depth.
  switch (format) {
    case GL_BGRA: case GL_RGBA: case GL_BGR: case GL_RGB: case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: case GL_RED:
      return true;
  }
  return false;
}

// How GL is to read rows of `stride` bytes: an alignment and a row length in pixels, or
// neither (the rows are repacked before the upload).
struct RowLayout {
  int alignment = 1;
  int rowLength = 0;
  bool repack = false;
};

// Picks the cheapest description that reproduces the stride exactly. Its callers reject a stride
// shorter than rowBytes.
RowLayout rowLayout(uint64_t stride, uint64_t rowBytes, uint64_t bytesPerPixel) {
  RowLayout layout;
  // Tight rows keep alignment 1; with GL's default of 4, a 15-byte row would be read as if it took
  // 16.
  if (stride == rowBytes)
    return layout;
  // The row length is counted in whole pixels. For 100 pixels of 4 bytes and a stride of 416, it
  // is 104.
  if (stride % bytesPerPixel == 0) {
    layout.rowLength = int(stride / bytesPerPixel);
    return layout;
  }
  // For padding that isn't a whole number of pixels: five 3-byte pixels are 15 bytes, and a stride
  // of 16 is 15 rounded up to a multiple of 8, so alignment 8 fits. A stride of 17 matches none of
  // the three and must be repacked.
  for (int alignment : {8, 4, 2})
    if (stride == (rowBytes + alignment - 1) / alignment * alignment) {
      layout.alignment = alignment;
      return layout;
    }
  layout.repack = true;
  return layout;
}

// Uploads `height` rows laid out as `layout` says into the texture from row `y` up; inside
// the GL, which it leaves with the unpacking as it found it.
void uploadRows(GLuint texture, const RowLayout &layout, uint64_t y, uint64_t width,
                uint64_t height, GLenum format, GLenum type, const void *pixels) {
  // Set even for plain layouts, because their alignment of 1 differs from GL's initial 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, layout.alignment);
  if (layout.rowLength)
    glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.rowLength);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(y), GLsizei(width), GLsizei(height), format, type,
                  pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The old values aren't queried: 4 and 0 are GL's initial settings, so the context is expected
  // to have them on entry.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (layout.rowLength)
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Reading back.

struct ReadFormat {
  int channels = 0;
  int bytesPerChannel = 1;
  GLenum type = GL_UNSIGNED_BYTE;
  GLenum format = 0;
};

bool readFormatFor(GLenum requested, ReadFormat *read) {
  // The first switch decides whether the format can be read at all and how many channels it has;
  // the next two refine type and transfer format. A new format must be added to the first or it is
  // refused.
  switch (requested) {
    case GL_LUMINANCE: case GL_R16: case GL_DEPTH_COMPONENT16: read->channels = 1; break;
    case GL_LUMINANCE_ALPHA: read->channels = 2; break;
    case GL_RGB: case GL_BGR: read->channels = 3; break;
    case GL_RGBA: case GL_BGRA: case GL_RGBA16I_EXT: case GL_RGBA16F_ARB: case GL_RGBA32F_ARB:
      read->channels = 4;
      break;
    default:
      return false;
  }
  // Formats not listed here keep the defaults of one unsigned byte per channel.
  switch (requested) {
    case GL_RGBA16I_EXT: case GL_R16: case GL_DEPTH_COMPONENT16:
      read->bytesPerChannel = 2;
      read->type = GL_UNSIGNED_SHORT;
      break;
    case GL_RGBA16F_ARB:
      read->bytesPerChannel = 2;
      read->type = GL_HALF_FLOAT;
      break;
    case GL_RGBA32F_ARB:
      read->bytesPerChannel = 4;
      read->type = GL_FLOAT;
      break;
  }
  // Sized names such as GL_RGBA16F_ARB say how a texture is stored and aren't valid as a transfer
  // format, so they are swapped for one that is. The wide RGBA formats therefore arrive in BGRA
  // order.
  switch (requested) {
    case GL_RGBA16I_EXT: case GL_RGBA16F_ARB: case GL_RGBA32F_ARB: read->format = GL_BGRA; break;
    case GL_DEPTH_COMPONENT16: read->format = GL_DEPTH_COMPONENT; break;
    case GL_R16: read->format = GL_RED; break;
    default: read->format = requested;
  }
  return true;
}

// Downloads the texture; inside a GL block. NULL (logged) on failure.
void *download(KyrImage image, const ReadFormat &read) {
  GLenum target = GLenum(image->glTextureTarget);
  // 100 pixels of GL_RGBA16F_ARB make 100 * 4 * 2 = 800 bytes per row, with no padding.
  uint64_t rowBytes = image->pixelsWide * read.channels * read.bytesPerChannel;
  glBindTexture(target, image->glTextureName);
  // Never let GL write more than the buffer holds: the texture must have the image's size.
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
  if (uint64_t(width) != image->pixelsWide || uint64_t(height) != image->pixelsHigh) {
    // Every way out after the bind unbinds again, so the caller's context isn't left with this
    // texture bound.
    glBindTexture(target, 0);
    KYR_LOG("Error: Texture %u is %dx%d, but its image says %llux%llu.", image->glTextureName,
            width, height, (unsigned long long)image->pixelsWide,
            (unsigned long long)image->pixelsHigh);
    return nullptr;
  }
  void *buffer = malloc(rowBytes * image->pixelsHigh);
  if (!buffer) {
    glBindTexture(target, 0);
    return nullptr;
  }
  // Clears errors left by earlier GL calls; otherwise the check after the read would blame this
  // download for them.
  while (glGetError() != GL_NO_ERROR) {
  }
  // GL pads rows to 4 bytes by default. Five one-byte pixels would be written as 8 bytes per row
  // and overrun a buffer sized for 5.
  if (rowBytes % 4)
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, read.format, read.type, buffer);
  GLenum error = glGetError();
  glBindTexture(target, 0);
  if (rowBytes % 4)
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (error != GL_NO_ERROR) {
    KYR_LOG("OpenGL Error: %d", int(error));
    free(buffer);
    return nullptr;
  }
  return buffer;
}

const char *describeInternalFormat(GLenum internalFormat) {
  // Used only for the summary text; an internal format without an entry still gets a summary,
  // reading "(unknown)".
  switch (internalFormat) {
    case GL_DEPTH_COMPONENT: case GL_LUMINANCE16F_ARB: return "intensity, 16-bit signed float";
    case GL_RGB: return "RGB, each channel 8-bit unsigned integer";
    case GL_RGBA: return "RGBA, each channel 8-bit unsigned integer";
    case GL_LUMINANCE8: return "intensity, 8-bit unsigned integer";
    case GL_LUMINANCE8_ALPHA8: return "intensity+alpha, each channel 8-bit unsigned integer";
    case GL_RGBA32F_ARB: return "RGBA, each channel 32-bit signed float";
    case GL_RGB32F_ARB: return "RGB, each channel 32-bit signed float";
    case GL_LUMINANCE32F_ARB: return "intensity, 32-bit signed float";
    case GL_LUMINANCE_ALPHA32F_ARB: return "intensity+alpha, each channel 32-bit signed float";
    case GL_RGBA16F_ARB: return "RGBA, each channel 16-bit signed float";
    case GL_RGB16F_ARB: return "RGB, each channel 16-bit signed float";
    case GL_LUMINANCE_ALPHA16F_ARB: return "intensity+alpha, each channel 16-bit signed float";
  }
  return "(unknown)";
}

// The pointer form's reference belongs to the JSON object; it goes when the object does.
void releaseAttachedImage(json_object *, void *userdata) {
  KyrImage_release(static_cast<KyrImage>(userdata));
}

}  // namespace

// Defined with the rendered forms (type/KyrImageCopies.cc).
KyrImage KyrImage_makeFromRenderedJson(json_object *js, uint64_t pixelsWide, uint64_t pixelsHigh);

// Making.

KyrImage KyrImage_make_internal(uint32_t glTextureName, uint32_t glInternalFormat,
                                uint64_t pixelsWide, uint64_t pixelsHigh,
                                KyrGlTextureFreeCallback freeCallback, void *callbackContext) {
  auto *image = new _KyrImage;
  image->glTextureName = glTextureName;
  image->glInternalFormat = glInternalFormat;
  // The rectangle variant and the resizing in KyrImage_makeFromJsonWithDimensions overwrite the
  // target, and the latter the scale too, after this returns.
  image->glTextureTarget = GL_TEXTURE_2D;
  image->pixelsWide = pixelsWide;
  image->pixelsHigh = pixelsHigh;
  image->scaleFactor = 1;
  image->freeCallbackContext = callbackContext;
  KyrRegister(image, KyrImage_free);
  // Takes this image's own hold on the texture name, which is what allows several images to share
  // one texture.
  KyrGlTexture_retain(glTextureName, freeCallback, callbackContext);
  LiveImages &live = liveImages();
  std::lock_guard<std::mutex> lock(live.mutex);
  // Entered last, when the fields are set and the texture is held, so isLive can't report a
  // half-built image.
  live.images.insert(image);
  return image;
}

KyrImage KyrImage_make(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide,
                       uint64_t pixelsHigh) {
  // Refused before anything is retained, so on nullptr the texture is still the caller's to deal
  // with.
  if (!glTextureName || !pixelsWide || !pixelsHigh)
    return nullptr;
  return KyrImage_make_internal(glTextureName, glInternalFormat, pixelsWide, pixelsHigh, nullptr,
                                nullptr);
}

KyrImage KyrImage_makeClientOwned(uint32_t glTextureName, uint32_t glInternalFormat,
                                  uint64_t pixelsWide, uint64_t pixelsHigh,
                                  KyrGlTextureFreeCallback freeCallback, void *callbackContext) {
  // On nullptr the callback has not been registered with the texture.
  if (!glTextureName || !pixelsWide || !pixelsHigh)
    return nullptr;
  return KyrImage_make_internal(glTextureName, glInternalFormat, pixelsWide, pixelsHigh,
                                freeCallback, callbackContext);
}

KyrImage KyrImage_makeClientOwnedGlTextureRectangle(uint32_t glTextureName,
                                                    uint32_t glInternalFormat, uint64_t pixelsWide,
                                                    uint64_t pixelsHigh,
                                                    KyrGlTextureFreeCallback freeCallback,
                                                    void *callbackContext) {
  KyrImage image = KyrImage_makeClientOwned(glTextureName, glInternalFormat, pixelsWide,
                                            pixelsHigh, freeCallback, callbackContext);
  // The object starts out as a GL_TEXTURE_2D image; the target is what later binds and the final
  // release use.
  if (image)
    image->glTextureTarget = GL_TEXTURE_RECTANGLE;
  return image;
}

KyrImage KyrImage_makeFromBuffer(const void *pixels, uint32_t format, uint64_t pixelsWide,
                                 uint64_t pixelsHigh, KyrImageColorDepth colorDepth,
                                 KyrImageBufferFreeBlock freeBlock) {
  // A stride of 0 means tightly packed rows.
  return KyrImage_makeFromBufferWithStride(pixels, format, pixelsWide, pixelsHigh, 0, colorDepth,
                                           std::move(freeBlock));
}

KyrImage KyrImage_makeFromBufferWithStride(const void *pixels, uint32_t format,
                                           uint64_t pixelsWide, uint64_t pixelsHigh,
                                           uint64_t bytesPerRow, KyrImageColorDepth colorDepth,
                                           KyrImageBufferFreeBlock freeBlock) {
  // On each failure in this function freeBlock is not called, so the pixels remain the caller's.
  if (!pixels || !pixelsWide || !pixelsHigh)
    return nullptr;
  if (!isUploadFormat(format)) {
    KYR_LOG("Error: Can't upload pixels of format %s.", glName(format).c_str());
    return nullptr;
  }
  uint32_t internalFormat = KyrImageColorDepth_getGlInternalFormat(format, colorDepth);
  uint64_t bytesPerPixel = uint64_t(KyrGlTexture_getChannelCount(format)) * bytesPerChannel(colorDepth);
  uint64_t rowBytes = pixelsWide * bytesPerPixel;
  uint64_t stride = bytesPerRow ? bytesPerRow : rowBytes;
  // Rows may be padded but not cut short: 100 pixels of 4 bytes need 400, so a stride of 396 is
  // refused.
  if (stride < rowBytes) {
    KYR_LOG("Not sure how to handle this stride:\n\t%llux%llu\n\tbytesPerRow   = %llu\n"
            "\tbytesPerPixel = %llu\n\tleftoverBytes = %lld",
            (unsigned long long)pixelsWide, (unsigned long long)pixelsHigh,
            (unsigned long long)stride, (unsigned long long)bytesPerPixel,
            (long long)stride - (long long)rowBytes);
    return nullptr;
  }
  RowLayout layout = rowLayout(stride, rowBytes, bytesPerPixel);
  GLenum type = pixelType(format, colorDepth);

  GLuint texture = 0;
  // The block captures locals by reference and texture is read straight afterwards, so this relies
  // on the block having finished when the call returns.
  KyrGlContext_perform([&](KyrGlContextObj context) {
    texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                   internalFormat, pixelsWide, pixelsHigh, format, nullptr);
    if (!texture)
      return;
    const void *upload = pixels;
    unsigned char *packed = nullptr;
    // No GL setting can describe this stride, so the rows are copied together without their
    // padding first.
    if (layout.repack) {
      packed = static_cast<unsigned char *>(malloc(rowBytes * pixelsHigh));
      if (!packed) {
        // No image owns the texture yet, so it has to go back to the pool by hand, with the same
        // description it was taken with. Zeroing the name makes the function return nullptr below.
        KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat,
                                pixelsWide, pixelsHigh, texture);
        texture = 0;
        return;
      }
      for (uint64_t row = 0; row < pixelsHigh; ++row)
        memcpy(packed + row * rowBytes, static_cast<const unsigned char *>(pixels) + row * stride,
               rowBytes);
      upload = packed;
    }
    // Repacked rows are tight: the layout then asks nothing of the unpacking.
    uploadRows(texture, layout, 0, pixelsWide, pixelsHigh, format, type, upload);
    free(packed);
  });
  if (!texture)
    return nullptr;

  KyrImage image = KyrImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  // Without a freeBlock nothing is cached, and the caller may reuse the pixels as soon as this
  // returns.
  if (freeBlock) {
    // GL has copied the pixels; the image keeps the buffer for the read-back cache. Only a
    // tightly packed buffer is found again under its plain format name.
    std::string key = glName(format);
    if (layout.alignment != 1)
      key += " alignment=" + std::to_string(layout.alignment);
    // The suffix holds the stride in bytes, not the row length in pixels: for 416-byte rows it is
    // " rowLength=416". KyrImage_getBuffer looks up the bare name, misses this entry and downloads
    // tight rows, as its callers index without a stride.
    if (layout.rowLength || layout.repack)
      key += " rowLength=" + std::to_string(stride);
    KyrImageCpuCache *cache = cpuCache(image);
    std::lock_guard<std::mutex> lock(cache->mutex);
    cache->buffers[key] = {const_cast<void *>(pixels), std::move(freeBlock)};
  }
  return image;
}

// Fills a texture band by band, so the whole picture never has to be in memory at once. Nothing
// goes into the read-back cache, as no complete buffer exists.
KyrImage KyrImage_makeFromRows(uint32_t format, uint64_t pixelsWide, uint64_t pixelsHigh,
                               uint64_t bytesPerRow, KyrImageColorDepth colorDepth,
                               uint64_t bandRows, const KyrImageRowsBlock &fill) {
  if (!pixelsWide || !pixelsHigh || !bandRows || !fill)
    return nullptr;
  if (!isUploadFormat(format)) {
    KYR_LOG("Error: Can't upload pixels of format %s.", glName(format).c_str());
    return nullptr;
  }
  uint64_t bytesPerPixel = uint64_t(KyrGlTexture_getChannelCount(format)) * bytesPerChannel(colorDepth);
  uint64_t rowBytes = pixelsWide * bytesPerPixel;
  RowLayout layout = rowLayout(bytesPerRow ? bytesPerRow : rowBytes, rowBytes, bytesPerPixel);
  // Only strides GL can read directly are accepted, since bands are uploaded straight from the
  // supplier's memory without a repacking step.
  if (bytesPerRow && (bytesPerRow < rowBytes || layout.repack)) {
    KYR_LOG("Error: Can't upload rows of %llu bytes, %llu pixels of %llu bytes each, in bands.",
            (unsigned long long)bytesPerRow, (unsigned long long)pixelsWide,
            (unsigned long long)bytesPerPixel);
    return nullptr;
  }
  uint32_t internalFormat = KyrImageColorDepth_getGlInternalFormat(format, colorDepth);
  GLenum type = pixelType(format, colorDepth);
  GLuint texture = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                   internalFormat, pixelsWide, pixelsHigh, format, nullptr);
  });
  if (!texture)
    return nullptr;
  bool filled = true;
  // The last band may be shorter. For 10 rows in bands of 4, fill is asked for (0, 4), (4, 4) and
  // (8, 2).
  for (uint64_t top = 0; filled && top < pixelsHigh; top += bandRows) {
    uint64_t count = std::min(bandRows, pixelsHigh - top);
    // Called outside the GL block, so slow decoding doesn't hold the context. The band is needed
    // only until its upload returns, so fill may reuse one buffer.
    const void *band = fill(top, count);
    filled = band != nullptr;
    if (filled)
      KyrGlContext_perform([&](KyrGlContextObj) {
        // top counts down from the picture's upper edge while GL counts rows up from the bottom.
        // For 10 rows in bands of 4 the bands land at y = 6, 2 and 0. Within a band, the first row
        // in memory is the lowest.
        uploadRows(texture, layout, pixelsHigh - top - count, pixelsWide, count, format, type, band);
      });
  }
  if (!filled) {
    // A null band abandons the picture; the partly filled texture goes back to the pool, since no
    // image was made to own it.
    KyrGlContext_perform([&](KyrGlContextObj) {
      KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat,
                              pixelsWide, pixelsHigh, texture);
    });
    return nullptr;
  }
  return KyrImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
}

// Reading.

const unsigned char *KyrImage_getBuffer(KyrImage image, uint32_t requestedFormat) {
  if (!image)
    return nullptr;
  // Checked before the cache lookup, so a depth image is refused in other formats right away.
  if (image->glInternalFormat == GL_DEPTH_COMPONENT && requestedFormat != GL_DEPTH_COMPONENT16) {
    KYR_LOG("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as "
            "GL_DEPTH_COMPONENT16.");
    return nullptr;
  }
  std::string key = glName(requestedFormat);
  KyrImageCpuCache *cache = cpuCache(image);
  {
    // The lock is dropped again before the context is requested below. Holding it there would take
    // the two locks in the reverse order and could deadlock with a thread that is downloading.
    std::lock_guard<std::mutex> lock(cache->mutex);
    auto it = cache->buffers.find(key);
    if (it != cache->buffers.end())
      return static_cast<const unsigned char *>(it->second.pixels);
  }
  ReadFormat read;
  if (!readFormatFor(requestedFormat, &read)) {
    KYR_LOG("Error: Unknown format %s.", key.c_str());
    return nullptr;
  }
  void *pixels = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj) {
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Another thread may have downloaded it while this one waited for the context.
    auto it = cache->buffers.find(key);
    // Replacing an entry here would lose a buffer whose pointer another caller may already hold.
    if (it != cache->buffers.end()) {
      pixels = it->second.pixels;
      return;
    }
    pixels = download(image, read);
    // Failures aren't cached, so the next call tries again.
    if (pixels)
      cache->buffers[key] = {pixels, free};
  });
  // The buffer belongs to the image: callers must not free it, and must keep the image alive while
  // they read it.
  return static_cast<const unsigned char *>(pixels);
}

namespace {

// The bounds of the pixels whose alpha (byte 3 of 4) isn't 0, in tightly packed rows.
KyrImageBounds findVisibleBounds(const unsigned char *pixels, uint64_t wide, uint64_t high) {
  // The starting values lie outside the picture, so the first visible pixel replaces them, and
  // right stays -1 if there is none.
  int64_t left = int64_t(wide), right = -1, bottom = int64_t(high), top = -1;
  for (uint64_t y = 0; y < high; ++y) {
    const unsigned char *row = pixels + y * wide * 4;
    int64_t first = -1, last = -1;
    for (uint64_t x = 0; x < wide; ++x)
      if (row[x * 4 + 3]) {
        if (first < 0)
          first = int64_t(x);
        last = int64_t(x);
      }
    if (first < 0)
      continue;
    left = std::min(left, first);
    right = std::max(right, last);
    bottom = std::min(bottom, int64_t(y));
    // Rows are visited in rising order, so the latest one with a visible pixel is the top without
    // a comparison.
    top = int64_t(y);
  }
  if (right < 0)
    return KyrImageBounds{0, 0, 0, 0};
  // Both edges are included, hence the + 1. Visible pixels at (1, 0) and (2, 2) give left 1,
  // bottom 0, width 2 and height 3.
  return KyrImageBounds{left, bottom, right - left + 1, top - bottom + 1};
}

}  // namespace

bool KyrImage_getVisibleBounds(KyrImage image, KyrImageBounds *bounds) {
  if (!image || !bounds)
    return false;
  switch (image->glInternalFormat) {
    case GL_RGBA: case GL_RGBA8: case GL_BGRA: break;
    default: return false;  // no alpha, or not in bytes
  }
  KyrImageCpuCache *cache = cpuCache(image);
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Worked out once per image: drawing into the texture afterwards doesn't change the answer.
    if (cache->visibleBoundsKnown) {
      *bounds = cache->visibleBounds;
      return cache->hasVisibleBounds;
    }
  }
  // Pixels already on the CPU do; else they are read back once, and not kept.
  const unsigned char *pixels = nullptr;
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Either order will do, because alpha is byte 3 in both. The bare name finds only tightly
    // packed buffers, which findVisibleBounds requires.
    for (GLenum format : {GLenum(GL_BGRA), GLenum(GL_RGBA)}) {
      auto it = cache->buffers.find(glName(format));
      if (it != cache->buffers.end()) {
        pixels = static_cast<const unsigned char *>(it->second.pixels);
        break;
      }
    }
  }
  void *downloaded = nullptr;
  if (!pixels) {
    ReadFormat read;
    if (!readFormatFor(GL_BGRA, &read))
      return false;
    // Run without the cache mutex, which may be taken inside the GL lock but not around it.
    KyrGlContext_perform([&](KyrGlContextObj) { downloaded = download(image, read); });
    if (!downloaded)
      return false;
    pixels = static_cast<const unsigned char *>(downloaded);
  }
  KyrImageBounds found = findVisibleBounds(pixels, image->pixelsWide, image->pixelsHigh);
  // Null when the pixels came from the cache, and free then does nothing; the cached buffer must
  // stay.
  free(downloaded);
  // Two threads may both get this far, but they store bounds for the same image, so the repeated
  // work does no harm.
  std::lock_guard<std::mutex> lock(cache->mutex);
  cache->visibleBounds = found;
  cache->hasVisibleBounds = true;
  cache->visibleBoundsKnown = true;
  *bounds = found;
  return true;
}

KyrImageWrapMode KyrImage_getWrapMode(KyrImage image) {
  if (!image)
    return KyrImageWrapMode_None;
  GLint wrap = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    GLenum target = GLenum(image->glTextureTarget);
    glBindTexture(target, image->glTextureName);
    // Only the horizontal mode is read, since KyrImage_setWrapMode sets both directions alike.
    glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(target, 0);
  });
  switch (wrap) {
    case GL_CLAMP_TO_EDGE: return KyrImageWrapMode_ClampEdge;
    case GL_REPEAT: return KyrImageWrapMode_Repeat;
    case GL_MIRRORED_REPEAT: return KyrImageWrapMode_MirroredRepeat;
  }
  // Anything else, including the border clamping that KyrImage_setWrapMode uses for None, reads as
  // None.
  return KyrImageWrapMode_None;
}

void KyrImage_setWrapMode(KyrImage image, KyrImageWrapMode wrapMode) {
  if (!image)
    return;
  GLint wrap = wrapMode == KyrImageWrapMode_ClampEdge        ? GL_CLAMP_TO_EDGE
               : wrapMode == KyrImageWrapMode_Repeat         ? GL_REPEAT
               : wrapMode == KyrImageWrapMode_MirroredRepeat ? GL_MIRRORED_REPEAT
                                                             : GL_CLAMP_TO_BORDER;
  KyrGlContext_perform([&](KyrGlContextObj) {
    GLenum target = GLenum(image->glTextureTarget);
    glBindTexture(target, image->glTextureName);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(target, 0);
    // Submits the change now instead of leaving it queued in this context.
    glFlush();
  });
}

KyrImageColorDepth KyrImage_getColorDepth(KyrImage image) {
  if (!image)
    return KyrImageColorDepth_8;
  // Goes by the texture's storage format, not by the depth the image was made with. Depth textures
  // count as 16 bits, and an unlisted format is logged and treated as 8.
  switch (image->glInternalFormat) {
    case GL_LUMINANCE8: case GL_LUMINANCE8_ALPHA8: case GL_RGB: case GL_RGBA: case GL_RGBA8:
    case GL_BGRA: case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
      return KyrImageColorDepth_8;
    case GL_LUMINANCE16F_ARB: case GL_LUMINANCE_ALPHA16F_ARB: case GL_DEPTH_COMPONENT:
    case GL_RGB16: case GL_RGBA16: case GL_RGB16F_ARB: case GL_RGBA16F_ARB:
      return KyrImageColorDepth_16;
    case GL_LUMINANCE32F_ARB: case GL_LUMINANCE_ALPHA32F_ARB: case GL_RGB32F_ARB:
    case GL_RGBA32F_ARB:
      return KyrImageColorDepth_32;
  }
  KYR_LOG("Error: Unknown glInternalFormat %x (%s)", image->glInternalFormat,
          glName(image->glInternalFormat).c_str());
  return KyrImageColorDepth_8;
}

bool KyrImage_isPopulated(KyrImage image) {
  return image && image->pixelsWide && image->pixelsHigh;
}

bool KyrImage_isEmpty(KyrImage image) {
  // A missing image, one without pixels and one that can't be read back all count as empty.
  if (!KyrImage_isPopulated(image))
    return true;
  const unsigned char *pixels = KyrImage_getBuffer(image, GL_BGRA);
  if (!pixels)
    return true;
  uint64_t count = image->pixelsWide * image->pixelsHigh;
  // Stops at the first pixel whose alpha isn't 0; colour is ignored, so opaque black is not empty.
  for (uint64_t i = 0; i < count; ++i)
    if (pixels[i * 4 + 3])
      return false;
  return true;
}

bool KyrImage_isBlackOrTransparent(KyrImage image, unsigned char threshold) {
  // Here a missing or unreadable image answers false, the opposite of KyrImage_isEmpty.
  if (!KyrImage_isPopulated(image))
    return false;
  const unsigned char *pixels = KyrImage_getBuffer(image, GL_LUMINANCE);
  if (!pixels)
    return false;
  uint64_t count = image->pixelsWide * image->pixelsHigh;
  for (uint64_t i = 0; i < count; ++i)
    if (pixels[i] > threshold)
      return false;
  return true;
}

KyrRectangle KyrImage_getRectangle(KyrImage image) {
  KyrRectangle rectangle{{0, 0}, {2, 0}};
  // The width is fixed at 2 and the height follows the aspect ratio: 1920 by 1080 gives 2 * 1080 /
  // 1920 = 1.125. An image without pixels keeps height 0, and the division by a zero width is
  // avoided.
  if (KyrImage_isPopulated(image))
    rectangle.size.y = float(2. * double(image->pixelsHigh) / double(image->pixelsWide));
  return rectangle;
}

// Comparing.

bool KyrImage_areEqualWithinTolerance(KyrImage a, KyrImage b, unsigned char tolerance) {
  if (!a && !b)
    return true;
  if (!a || !b || a->pixelsWide != b->pixelsWide || a->pixelsHigh != b->pixelsHigh)
    return false;
  // The same texture can't differ from itself, so the two downloads are spared.
  if (a->glTextureName == b->glTextureName)
    return true;
  // Both are read in one layout whatever their storage, so the bytes can be compared by position.
  // If either can't be read, the images count as different.
  const unsigned char *pa = KyrImage_getBuffer(a, GL_BGRA);
  const unsigned char *pb = KyrImage_getBuffer(b, GL_BGRA);
  if (!pa || !pb)
    return false;
  int channelsA = KyrGlTexture_getChannelCount(a->glInternalFormat);
  int channelsB = KyrGlTexture_getChannelCount(b->glInternalFormat);
  // A colour image against an intensity one: each colour channel against the intensity.
  bool mixed = (channelsA == 4 && channelsB == 1) || (channelsA == 1 && channelsB == 4);
  const unsigned char *colour = channelsA == 4 ? pa : pb;
  const unsigned char *intensity = channelsA == 4 ? pb : pa;
  uint64_t width = a->pixelsWide, count = a->pixelsWide * a->pixelsHigh;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char *x = pa + i * 4, *y = pb + i * 4;
    if (mixed) {
      // Read as BGRA, a one-channel texture has its value in red, byte 2, with green and blue 0.
      // Each colour byte is therefore held against l[2], and only alpha against its own
      // counterpart.
      const unsigned char *c = colour + i * 4, *l = intensity + i * 4;
      bool differs = false;
      for (int k = 0; k < 3; ++k)
        differs |= abs(int(c[k]) - int(l[2])) > tolerance;
      differs |= abs(int(c[3]) - int(l[3])) > tolerance;
      if (differs) {
        if (KyrIsDebugEnabled())
          KYR_LOG("Difference found at pixel coordinate (%ld,%ld): RGBA %d,%d,%d,%d vs %d,%d,%d,%d",
                  long(i % width), long(i / width), x[2], x[1], x[0], x[3], y[2], y[1], y[0], y[3]);
        return false;
      }
      continue;
    }
    // A difference equal to the tolerance is accepted: with 2, the values 100 and 102 match while
    // 100 and 103 don't.
    for (int k = 0; k < 4; ++k)
      if (abs(int(x[k]) - int(y[k])) > tolerance) {
        // The bytes are in BGRA order, so the indices 2, 1, 0, 3 print them as RGBA. In an image
        // 100 wide, pixel 250 is reported as (50,2).
        if (KyrIsDebugEnabled())
          KYR_LOG("Difference found at pixel coordinate (%ld,%ld): abs(%d - %d) > %d "
                  "(RGBA %d,%d,%d,%d vs %d,%d,%d,%d)",
                  long(i % width), long(i / width), x[k], y[k], tolerance, x[2], x[1], x[0], x[3],
                  y[2], y[1], y[0], y[3]);
        return false;
      }
  }
  return true;
}

bool KyrImage_areEqual(KyrImage a, KyrImage b) {
  return KyrImage_areEqualWithinTolerance(a, b, 0);
}

bool KyrImage_isLessThan(KyrImage a, KyrImage b) {
  // A null image sorts after every real one, and two nulls are equivalent.
  if (!a || !b)
    return !b && a;
  if (a->pixelsWide != b->pixelsWide)
    return a->pixelsWide < b->pixelsWide;
  // Only sizes are ordered, so two different pictures of equal size are neither less nor greater;
  // use KyrImage_areEqual to tell them apart.
  return a->pixelsHigh < b->pixelsHigh;
}

// JSON and text.

json_object *KyrImage_getJson(KyrImage image) {
  if (!image)
    return nullptr;
  // This is the reference the JSON will carry. It is taken before the offer, so a reader that
  // takes the offer finds it already counted.
  KyrImage_retain(image);
  KyrHandOver_offer(image);
  json_object *js = json_object_new_object();
  // The address means something only within this process and while the image is alive.
  json_object_object_add(js, "pointer", json_object_new_int64(int64_t(intptr_t(image))));
  return js;
}

KyrImage KyrImage_makeFromJson(json_object *js) {
  return KyrImage_makeFromJsonWithDimensions(js, 0, 0);
}

KyrImage KyrImage_makeFromJsonWithDimensions(json_object *js, uint64_t pixelsWide,
                                             uint64_t pixelsHigh) {
  if (!js)
    return nullptr;
  json_object *pointer = nullptr;
  if (json_object_get_type(js) == json_type_object &&
      json_object_object_get_ex(js, "pointer", &pointer)) {
    auto image = reinterpret_cast<KyrImage>(intptr_t(json_object_get_int64(pointer)));
    // Must come before any use of the pointer, which until now is just a number out of the text.
    if (!isLive(image)) {
      KYR_LOG("Error: The JSON names no image of this process.");
      return nullptr;
    }
    // The JSON carries one reference: hand it to the object once, however often it is read,
    // and to one object only, however often the text is parsed.
    if (json_object_get_userdata(js) != image) {
      if (!KyrHandOver_take(image)) {
        KYR_LOG("Error: The JSON's image has been handed over already, or was never written.");
        return nullptr;
      }
      // From here the JSON object holds the reference and drops it when it is freed. A caller that
      // wants the image for longer than js must retain it. Reading the same object again finds the
      // user data set and skips the hand-over.
      json_object_set_userdata(js, image, releaseAttachedImage);
    }
    // Two zeros mean "whatever size it has". With a single zero the sizes don't match, and
    // KyrImage_make below answers nullptr.
    if ((!pixelsWide && !pixelsHigh) ||
        (pixelsWide == image->pixelsWide && pixelsHigh == image->pixelsHigh))
      return image;
    // A second image over the same texture with other stated dimensions; no pixels are scaled or
    // copied.
    KyrImage resized = KyrImage_make(image->glTextureName, image->glInternalFormat, pixelsWide,
                                     pixelsHigh);
    // KyrImage_make always starts with GL_TEXTURE_2D and scale 1, so both are carried over from
    // the source.
    if (resized) {
      resized->glTextureTarget = image->glTextureTarget;
      resized->scaleFactor = image->scaleFactor;
    }
    return resized;
  }
  return KyrImage_makeFromRenderedJson(js, pixelsWide, pixelsHigh);
}

char *KyrImage_getString(KyrImage image) {
  // Goes through KyrImage_getJson, so a reference is taken and offered for this text as well.
  return KyrJsonText_take(KyrImage_getJson(image));
}

char *KyrImage_getSummary(KyrImage image) {
  // Copied to the heap so that the caller can free the result in either case.
  if (!image)
    return strdup("No image");
  return KyrText_format("<div>%lu×%lu pixels @ %gx</div>\n<div>%s</div>\n<div>OpenGL: %s, %s, ID %u</div>",
                        (unsigned long)image->pixelsWide, (unsigned long)image->pixelsHigh,
                        double(image->scaleFactor), describeInternalFormat(image->glInternalFormat),
                        glName(GLenum(image->glTextureTarget)).c_str(),
                        glName(image->glInternalFormat).c_str(), image->glTextureName);
}

void KyrImage_retain(KyrImage image) {
  KyrRetain(image);
}

void KyrImage_release(KyrImage image) {
  KyrRelease(image);
}
