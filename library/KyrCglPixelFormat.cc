// Renderer names, pixel-format attribute names and pixel-format differences.

#include "library/KyrCglPixelFormat.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlContext.h"
#include "platform/gl/KyrGlEgl.h"

#include <cstdio>
#include <cstring>
#include <iterator>

// Turns renderer identifiers and EGL config attributes into readable text and logs how two pixel
// formats differ. Two constant tables carry the names: the renderer table is searched with a
// masked identifier, and the attribute table serves both the lookup of a single name and the
// comparison, which asks KyrGlPixelFormat_describe for each entry's value in both formats. The two
// lookups fall back to a text with the number in it and return heap strings for the caller to
// free.
const char *KyrCglPixelFormat__moduleDetails = "{\"title\":\"KyrCglPixelFormat\"}";

namespace {

// The renderers our GL layer tells apart (KyrGlRendererId), by masked identifier.
const struct {
  // Compared with an identifier that has already been masked, so an entry with a bit outside
  // rendererMask could not match.
  uint32_t id;
  const char *name;
} renderers[] = {
    {KyrGlRendererId_MesaLlvmpipe, "Mesa llvmpipe (software)"},
    {KyrGlRendererId_MesaSoftpipe, "Mesa softpipe (software)"},
    {KyrGlRendererId_MesaAmdR300, "AMD Radeon (Mesa r300)"},
    {KyrGlRendererId_MesaAmdR600, "AMD Radeon (Mesa r600)"},
    {KyrGlRendererId_MesaAmdRadeonsi, "AMD Radeon (Mesa radeonsi)"},
    {KyrGlRendererId_MesaNouveau, "NVIDIA (Mesa nouveau)"},
    {KyrGlRendererId_Nvidia, "NVIDIA (proprietary driver)"},
    {KyrGlRendererId_MesaIntelI915, "Intel (Mesa i915)"},
    {KyrGlRendererId_MesaIntelCrocus, "Intel (Mesa crocus)"},
    {KyrGlRendererId_MesaIntelIris, "Intel (Mesa iris)"},
    {KyrGlRendererId_MesaVirgl, "Virtual GPU (Mesa virgl)"},
    {KyrGlRendererId_MesaZink, "Vulkan translation (Mesa zink)"},
    {KyrGlRendererId_MesaSvga, "VMware SVGA3D (Mesa svga)"},
    {KyrGlRendererId_MesaD3d12, "Direct3D 12 translation (Mesa d3d12)"},
};

// Keeps bits 8 to 14 and 17 to 23 and drops the rest, so identifiers that differ only in the
// dropped bits get the same name: 0x1024604 becomes 0x24600.
constexpr uint32_t rendererMask = 0xFE7F00;

// The # operator takes the argument as spelled, before EGL's own macro is expanded, so the text is
// "EGL_RED_SIZE" and not its number. Passing the name through a second macro would lose that.
#define KYR_EGL_ATTRIBUTE(name) {name, #name}
// An attribute left out of this table reads as unknown and is also never compared by
// KyrCglPixelFormat_logDiff.
const struct {
  int32_t value;
  const char *name;
} attributes[] = {
    KYR_EGL_ATTRIBUTE(EGL_BUFFER_SIZE),        KYR_EGL_ATTRIBUTE(EGL_RED_SIZE),
    KYR_EGL_ATTRIBUTE(EGL_GREEN_SIZE),         KYR_EGL_ATTRIBUTE(EGL_BLUE_SIZE),
    KYR_EGL_ATTRIBUTE(EGL_ALPHA_SIZE),         KYR_EGL_ATTRIBUTE(EGL_DEPTH_SIZE),
    KYR_EGL_ATTRIBUTE(EGL_STENCIL_SIZE),       KYR_EGL_ATTRIBUTE(EGL_SAMPLE_BUFFERS),
    KYR_EGL_ATTRIBUTE(EGL_SAMPLES),            KYR_EGL_ATTRIBUTE(EGL_COLOR_BUFFER_TYPE),
    KYR_EGL_ATTRIBUTE(EGL_LUMINANCE_SIZE),     KYR_EGL_ATTRIBUTE(EGL_ALPHA_MASK_SIZE),
    KYR_EGL_ATTRIBUTE(EGL_CONFIG_CAVEAT),      KYR_EGL_ATTRIBUTE(EGL_CONFIG_ID),
    KYR_EGL_ATTRIBUTE(EGL_CONFORMANT),         KYR_EGL_ATTRIBUTE(EGL_RENDERABLE_TYPE),
    KYR_EGL_ATTRIBUTE(EGL_SURFACE_TYPE),       KYR_EGL_ATTRIBUTE(EGL_LEVEL),
    KYR_EGL_ATTRIBUTE(EGL_NATIVE_RENDERABLE),  KYR_EGL_ATTRIBUTE(EGL_NATIVE_VISUAL_ID),
    KYR_EGL_ATTRIBUTE(EGL_NATIVE_VISUAL_TYPE), KYR_EGL_ATTRIBUTE(EGL_MAX_PBUFFER_WIDTH),
    KYR_EGL_ATTRIBUTE(EGL_MAX_PBUFFER_HEIGHT), KYR_EGL_ATTRIBUTE(EGL_MAX_PBUFFER_PIXELS),
    KYR_EGL_ATTRIBUTE(EGL_MIN_SWAP_INTERVAL),  KYR_EGL_ATTRIBUTE(EGL_MAX_SWAP_INTERVAL),
    KYR_EGL_ATTRIBUTE(EGL_BIND_TO_TEXTURE_RGB), KYR_EGL_ATTRIBUTE(EGL_BIND_TO_TEXTURE_RGBA),
    KYR_EGL_ATTRIBUTE(EGL_TRANSPARENT_TYPE),   KYR_EGL_ATTRIBUTE(EGL_TRANSPARENT_RED_VALUE),
    KYR_EGL_ATTRIBUTE(EGL_TRANSPARENT_GREEN_VALUE), KYR_EGL_ATTRIBUTE(EGL_TRANSPARENT_BLUE_VALUE),
};
#undef KYR_EGL_ATTRIBUTE

}  // namespace

// Both ways out return a strdup copy, so the caller can free the result without knowing whether
// the renderer was found; it is NULL when memory runs out.
char *KyrCglRenderer_getText(uint32_t rendererId) {
  uint32_t masked = rendererId & rendererMask;
  for (const auto &renderer : renderers)
    if (renderer.id == masked)
      return strdup(renderer.name);
  char text[32];
  // Shows the masked value, so the number may differ from the identifier passed in. At most six
  // hex digits remain, which fits the buffer easily.
  snprintf(text, sizeof text, "unknown (0x%x)", masked);
  return strdup(text);
}

// Returns a copy the caller frees, as KyrCglRenderer_getText does. An unlisted attribute appears
// in decimal, though EGL headers write these numbers in hex: 0x3050 would give "unknown (12368)".
char *KyrCglPixelFormat_getAttributeText(int32_t attribute) {
  for (const auto &entry : attributes)
    if (entry.value == attribute)
      return strdup(entry.name);
  char text[32];
  snprintf(text, sizeof text, "unknown (%d)", attribute);
  return strdup(text);
}

void KyrCglPixelFormat_logDiff(KyrGlPixelFormatObj a, KyrGlPixelFormatObj b) {
  KYR_LOG("EGL config differences:");
  // Set only by a value that was read from both formats and found unequal; a failed read logs its
  // own line and leaves this alone.
  bool different = false;
  for (const auto &entry : attributes) {
    // Fresh for each attribute, so no value or error text carries over from the one before.
    int valueA = 0, valueB = 0;
    const char *error = nullptr;
    // When this read fails the second format isn't asked, so an attribute gives at most one error
    // line.
    if (!KyrGlPixelFormat_describe(a, entry.value, &valueA, &error)) {
      KYR_LOG("\tError retrieving %s: %s", entry.name, error);
      continue;
    }
    if (!KyrGlPixelFormat_describe(b, entry.value, &valueB, &error)) {
      KYR_LOG("\tError retrieving %s: %s", entry.name, error);
      continue;
    }
    if (valueA != valueB) {
      // The value of a stands first: depths of 24 and 16 give "EGL_DEPTH_SIZE: 24 vs 16". The
      // width of 30 aligns the colons, as the longest name in the table has 27 characters.
      KYR_LOG("\t%30s: %d vs %d", entry.name, valueA, valueB);
      different = true;
    }
  }
  if (!different)
    KYR_LOG("\t(none)");
}
