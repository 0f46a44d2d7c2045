#pragma once
// The image renderer: draws a shader over a full-frame quad into a new texture of a given
// size and colour depth. Every image effect goes through it. There is no renderer object: one
// framebuffer, one vertex array and one quad buffer, made once per process, serve every
// render. Any thread; the draw runs in a GL block (nested blocks run at once).

#include "type/KyrImage.h"
#include "type/KyrShader.h"

#include <cstdint>

typedef void *KyrImageRenderer;

/// A new image of the shader drawn at that size and depth; NULL for a zero size or when the
/// draw failed. Its internal format is RGB when the shader is opaque, RGBA otherwise (at the
/// depth's precision); its scale factor is that of the shader's first image, else 1.
KyrImage KyrImageRenderer_render(KyrShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 KyrImageColorDepth colorDepth);
/// The same; the renderer is ignored.
KyrImage KyrImageRenderer_draw(KyrImageRenderer renderer, KyrShader shader, uint64_t pixelsWide,
                               uint64_t pixelsHigh, KyrImageColorDepth colorDepth);
/// KyrImageRenderer_render for a shader known to write every pixel of the quad (it never
/// discards): the new texture isn't cleared first, since the draw replaces all it held.
KyrImage KyrImageRenderer_renderCovering(KyrShader shader, uint64_t pixelsWide,
                                         uint64_t pixelsHigh, KyrImageColorDepth colorDepth);

/// A rectangle of pixels, from the bottom-left corner.
struct KyrImageRendererRegion {
  int64_t x, y, wide, high;
};
/// Draws the shader as KyrImageRenderer_render would into the existing 2D texture `texture`
/// of pixelsWide × pixelsHigh, but only within `region`: the pixels outside keep what they
/// held, nothing is cleared. False for a region outside the texture or a failed draw.
bool KyrImageRenderer_drawRegion(KyrShader shader, GLuint texture, uint64_t pixelsWide,
                                 uint64_t pixelsHigh, KyrImageColorDepth colorDepth,
                                 KyrImageRendererRegion region);
/// NULL: there is no renderer object.
KyrImageRenderer KyrImageRenderer_make(void);
/// The draw itself. Renders into `outputTexture`, or (when it is 0) a pooled 2D texture, a
/// pooled rectangle texture (`outputToGlTextureRectangle`) or a shared surface
/// (`outputToIOSurface`, which is always a rectangle texture). Gives the surface's identifier
/// for surface output, else the texture name; 0 on failure. The chosen internal format goes
/// to `outputInternalFormat` when given.
GLuint KyrImageRenderer_draw_internal(KyrShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                      KyrImageColorDepth colorDepth, bool outputToIOSurface,
                                      bool outputToGlTextureRectangle, GLuint outputTexture,
                                      GLuint *outputInternalFormat);
/// Lets go of the process-wide GL objects (once; later renders make them again).
void KyrImageRenderer_fini(void);
