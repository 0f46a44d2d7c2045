#pragma once
// KyrImage: a GPU image, a reference-counted record around one GL texture with its internal
// format, target (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE), size and scale factor.
//
// An image's texture is counted in the GL texture pool: making an image retains it, freeing
// the image releases it, and the pool recycles it (or hands a client-owned texture to the
// client's free callback). Images are immutable once made, apart from their texture's wrap
// mode and the cache of pixels read back, and may be used from any thread; all GL work runs
// in KyrGlContext_perform blocks.
//
// JSON, within one process: {"pointer": address}; writing it retains the image, and the
// reference travels with the JSON (reading attaches it to the JSON object, which releases it
// when freed). Between processes: {"ioSurface": identifier, "pixelsWide", "pixelsHigh",
// "scaleFactor"}, the image rendered into a shared surface. Also read: {"color": colour,
// "pixelsWide", "pixelsHigh"}, a new image of that colour.

#include "platform/gl/KyrGlPool.h"
#include "type/KyrColor.h"
#include "type/KyrImageColorDepth.h"
#include "type/KyrImageRecord.h"
#include "type/KyrImageWrapMode.h"
#include "type/KyrList.h"
#include "type/KyrRectangle.h"

#include <cstdint>
#include <functional>

struct json_object;

/// Frees a pixel buffer an image took over.
typedef std::function<void(void *buffer)> KyrImageBufferFreeBlock;

extern const char *KyrImage__moduleDetails;

// Making images.

/// An image over the texture; NULL when the texture, width or height is 0. Target
/// GL_TEXTURE_2D, scale factor 1.
KyrImage KyrImage_make(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide,
                       uint64_t pixelsHigh);
/// The same over a texture the caller owns: when the last image over it is freed, the pool
/// calls `freeCallback` (with a record describing the texture and `callbackContext`) instead
/// of recycling the texture.
KyrImage KyrImage_makeClientOwned(uint32_t glTextureName, uint32_t glInternalFormat,
                                  uint64_t pixelsWide, uint64_t pixelsHigh,
                                  KyrGlTextureFreeCallback freeCallback, void *callbackContext);
/// KyrImage_makeClientOwned with target GL_TEXTURE_RECTANGLE.
KyrImage KyrImage_makeClientOwnedGlTextureRectangle(uint32_t glTextureName,
                                                    uint32_t glInternalFormat, uint64_t pixelsWide,
                                                    uint64_t pixelsHigh,
                                                    KyrGlTextureFreeCallback freeCallback,
                                                    void *callbackContext);
KyrImage KyrImage_make_internal(uint32_t glTextureName, uint32_t glInternalFormat,
                                uint64_t pixelsWide, uint64_t pixelsHigh,
                                KyrGlTextureFreeCallback freeCallback, void *callbackContext);

/// KyrImage_makeFromBufferWithStride with tightly packed rows.
KyrImage KyrImage_makeFromBuffer(const void *pixels, uint32_t format, uint64_t pixelsWide,
                                 uint64_t pixelsHigh, KyrImageColorDepth colorDepth,
                                 KyrImageBufferFreeBlock freeBlock);
/// Uploads CPU pixels into a new 2D texture of the depth's internal format for `format`
/// (GL_BGRA, GL_RGBA, GL_BGR, GL_RGB, GL_LUMINANCE, GL_LUMINANCE_ALPHA): bytes at 8 bits,
/// half floats at 16, floats at 32. `bytesPerRow` 0 means tightly packed; padded rows are
/// read at their stride. With a free block the image takes the buffer over and frees it with
/// the block when it is freed (a tightly packed buffer then answers KyrImage_getBuffer for
/// its own format without a download); without one the buffer stays the caller's. NULL (and
/// the buffer stays the caller's) for a zero size, rows shorter than the width, or no texture.
KyrImage KyrImage_makeFromBufferWithStride(const void *pixels, uint32_t format,
                                           uint64_t pixelsWide, uint64_t pixelsHigh,
                                           uint64_t bytesPerRow, KyrImageColorDepth colorDepth,
                                           KyrImageBufferFreeBlock freeBlock);

/// Fills a band of an image made by rows: the `count` rows that start `top` rows below the
/// image's top, bottom row first (GL's order). NULL stops the upload.
typedef std::function<const void *(uint64_t top, uint64_t count)> KyrImageRowsBlock;

/// An image uploaded a band of `bandRows` rows at a time, from the top down: each band is
/// filled just before its upload and outside the GL, so that no buffer of the whole image is
/// needed and the GL serves other threads between bands. Formats, depths and rows of
/// `bytesPerRow` (0: tightly packed) as KyrImage_makeFromBufferWithStride, but for rows it
/// would repack. NULL for a zero size, such rows, a band not filled, or no texture.
KyrImage KyrImage_makeFromRows(uint32_t format, uint64_t pixelsWide, uint64_t pixelsHigh,
                               uint64_t bytesPerRow, KyrImageColorDepth colorDepth,
                               uint64_t bandRows, const KyrImageRowsBlock &fill);

// Reading.

/// The pixels in the requested format (GL_BGRA, GL_RGBA, GL_RGB, GL_BGR, GL_LUMINANCE,
/// GL_LUMINANCE_ALPHA, GL_R16, GL_RGBA16I_EXT, GL_RGBA16F_ARB, GL_RGBA32F_ARB,
/// GL_DEPTH_COMPONENT16), bottom row first, tightly packed; owned by the image and valid until
/// it is freed. Read back once per format. NULL for NULL or on failure.
const unsigned char *KyrImage_getBuffer(KyrImage image, uint32_t requestedFormat);
/// A rectangle of pixels from the bottom-left corner; 0 wide or high is empty.
struct KyrImageBounds {
  int64_t x, y, wide, high;
};
/// The smallest rectangle holding every pixel whose alpha isn't 0 (empty when all are
/// transparent), for an 8-bit image with an alpha channel; false for other formats or when the
/// pixels can't be read. Worked out once per image (its pixels never change) and kept with it.
bool KyrImage_getVisibleBounds(KyrImage image, KyrImageBounds *bounds);
KyrImageWrapMode KyrImage_getWrapMode(KyrImage image);
void KyrImage_setWrapMode(KyrImage image, KyrImageWrapMode wrapMode);
/// From the internal format; NULL gives 8 bits, an unknown format is logged and gives 8 bits.
KyrImageColorDepth KyrImage_getColorDepth(KyrImage image);
/// Not NULL and not of zero size.
bool KyrImage_isPopulated(KyrImage image);
/// NULL, zero size, or every pixel fully transparent.
bool KyrImage_isEmpty(KyrImage image);
/// Not NULL, not zero size, and no luminance byte above the threshold.
bool KyrImage_isBlackOrTransparent(KyrImage image, unsigned char threshold);
/// The area the image covers in scene units: centre (0, 0), size (2, 2 × high / wide).
KyrRectangle KyrImage_getRectangle(KyrImage image);

// Comparing.

/// Same size and every channel within `tolerance` (0 to 255). Two NULLs are equal; images over
/// the same texture are equal without a read-back.
bool KyrImage_areEqualWithinTolerance(KyrImage a, KyrImage b, unsigned char tolerance);
bool KyrImage_areEqual(KyrImage a, KyrImage b);
/// By width, then height; every image sorts before NULL.
bool KyrImage_isLessThan(KyrImage a, KyrImage b);

// JSON and text.

struct json_object *KyrImage_getJson(KyrImage image);
KyrImage KyrImage_makeFromJson(struct json_object *js);
/// Reads every JSON form; a width and height other than 0 (and other than a pointed-to
/// image's own) give an image of that size: the same texture at the new size for the pointer
/// form, a render at that size for the others.
KyrImage KyrImage_makeFromJsonWithDimensions(struct json_object *js, uint64_t pixelsWide,
                                             uint64_t pixelsHigh);
char *KyrImage_getString(KyrImage image);
/// "No image", or the size, scale, format description and GL names as HTML lines.
char *KyrImage_getSummary(KyrImage image);
void KyrImage_retain(KyrImage image);
void KyrImage_release(KyrImage image);

// Images made by rendering (through the image renderer).

/// A new 8-bit image of the colour; NULL for a zero size.
KyrImage KyrImage_makeColorImage(KyrColor color, uint64_t pixelsWide, uint64_t pixelsHigh);
/// A 2D copy at the forced size (0: the image's own) and the image's colour depth, upside
/// down when `flip` is set, with an alpha channel even when the image has none when
/// `forceAlpha` is set.
KyrImage KyrImage_makeCopy(KyrImage image, bool flip, uint64_t forcedWidth, uint64_t forcedHeight,
                           bool forceAlpha);
/// A copy into a new GL_TEXTURE_RECTANGLE texture of the same size and depth.
KyrImage KyrImage_makeGlTextureRectangleCopy(KyrImage image);

// The interprocess form.

/// The image rendered into a shared surface: {"ioSurface", "pixelsWide", "pixelsHigh",
/// "scaleFactor"}; NULL for NULL or when no surface could be had.
struct json_object *KyrImage_getInterprocessJson(KyrImage image);
/// Its text; "null" for NULL.
char *KyrImage_getInterprocessString(KyrImage image);

/// Gives a texture name for a width and height (0: none).
typedef std::function<GLuint(uint64_t pixelsWide, uint64_t pixelsHigh)> KyrImageTextureProvider;

/// Fills a rectangle texture from the provider with the interprocess image's pixels; gives
/// the texture (0 on failure), the size, and the surface, retained for the caller (release it
/// with KyrIoSurface_release). Runs its GL work in a perform block.
GLuint KyrImage_resolveInterprocessJsonUsingTextureProvider(struct json_object *js,
                                                            KyrImageTextureProvider provider,
                                                            uint64_t *pixelsWide,
                                                            uint64_t *pixelsHigh,
                                                            KyrIoSurfaceRef *outputIoSurface);
/// Fills the client's rectangle texture with the interprocess image: at its own size when it
/// matches the output size, else stretched to GL_RGBA8 storage of the output size. Gives the
/// surface, retained for the caller. Whether it succeeded.
bool KyrImage_resolveInterprocessJsonUsingClientTexture(struct json_object *js, GLuint clientTexture,
                                                        uint64_t outputWidth, uint64_t outputHeight,
                                                        KyrIoSurfaceRef *outputIoSurface);
/// Draws the interprocess image into the framebuffer bound in `context` (stretched over the
/// viewport, or centred at its own size), flipped when asked; then signals the surface's
/// reader. Call inside a perform block. Whether it succeeded.
bool KyrImage_resolveInterprocessJsonOntoFramebuffer(struct json_object *js,
                                                     KyrGlContextObj context, bool flip,
                                                     bool stretch);
