#pragma once
// Pixel formats: descriptions of the EGL config that windows draw with, so that diagnostics
// can name their attributes and compare two of them.

typedef struct KyrGlPixelFormatRecord *KyrGlPixelFormatObj;

/// A pixel format compatible with the shared context: the display's RGBA8 window config,
/// with a 24-bit depth buffer when `wantDepth` is set and multisampling when
/// `wantMultisampling` is set (every caller passes false, false). `displayMask` is accepted
/// for every display (-1) and otherwise ignored. The caller releases it; NULL when no
/// context exists.
KyrGlPixelFormatObj KyrGlContext_makePlatformPixelFormat(bool wantDepth, bool wantMultisampling,
                                                         int displayMask);
void KyrGlPixelFormat_release(KyrGlPixelFormatObj pixelFormat);

/// Reads one EGL config attribute (EGL_RED_SIZE, EGL_SAMPLES, ...). On failure gives false
/// and, when `errorText` is given, the name of the EGL error (such as "EGL_BAD_CONFIG").
bool KyrGlPixelFormat_describe(KyrGlPixelFormatObj pixelFormat, int attribute, int *value,
                               const char **errorText);
