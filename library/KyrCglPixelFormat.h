#pragma once
// Names for GL diagnostics: the GPU behind a renderer identifier, the attributes of a pixel
// format (the EGL config windows draw with), and a log of how two pixel formats differ.

#include "platform/gl/KyrGlPixelFormat.h"

#include <cstdint>

extern const char *KyrCglPixelFormat__moduleDetails;

/// The renderer's name (the identifier's low byte and bit 24 are masked off), or
/// "unknown (0x…)" with the masked identifier; a new heap string the caller frees.
char *KyrCglRenderer_getText(uint32_t rendererId);
/// The attribute's name ("EGL_DEPTH_SIZE"), or "unknown (%d)"; a new heap string.
char *KyrCglPixelFormat_getAttributeText(int32_t attribute);
/// Logs every attribute whose value differs between the two, or "(none)".
void KyrCglPixelFormat_logDiff(KyrGlPixelFormatObj a, KyrGlPixelFormatObj b);
