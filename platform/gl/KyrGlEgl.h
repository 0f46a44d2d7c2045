#pragma once
// The EGL side of the GL context, for the layers that show GL output in windows.
//
// The context is made without a config (EGL_KHR_no_config_context), so it can be made
// current with any surface of its display. By default the display is Mesa's surfaceless
// platform. A window layer that needs window surfaces installs a display factory before the
// context is first used (it opens its own X connection and gives the X11 platform display on
// it); window surfaces are then made with KyrGlEgl_getWindowConfig and drawn through
// KyrGlContext_performOnSurface.

#include <epoxy/egl.h>

#include "platform/gl/KyrGlContext.h"

/// Gives the EGL display to make the context on, or EGL_NO_DISPLAY to fall back to the
/// surfaceless platform. Called once, at the first perform.
typedef EGLDisplay (*KyrGlEglDisplayFactory)(void);

/// Installs the display factory. Only effective before the context is first made; gives
/// whether it was.
bool KyrGlEgl_setDisplayFactory(KyrGlEglDisplayFactory factory);

/// The display and context (EGL_NO_DISPLAY / EGL_NO_CONTEXT when none could be made).
EGLDisplay KyrGlEgl_getDisplay(void);
EGLContext KyrGlEgl_getContext(void);

/// An RGBA8 config of the display for window surfaces (NULL when the display has none).
EGLConfig KyrGlEgl_getWindowConfig(void);

/// Runs `function` like KyrGlContext_performFunction, with the context current on `surface`
/// for drawing and reading, framebuffer 0 bound and the draw and read buffers set to GL_BACK.
/// The binding the thread had before is put back afterwards.
void KyrGlContext_performOnSurfaceFunction(EGLSurface surface, KyrGlContextFunction function,
                                           void *argument);

template <typename Block>
inline void KyrGlContext_performOnSurface(EGLSurface surface, Block &&block) {
  using B = std::remove_reference_t<Block>;
  KyrGlContext_performOnSurfaceFunction(
      surface,
      [](KyrGlContextObj context, void *argument) { (*static_cast<B *>(argument))(context); },
      const_cast<std::remove_const_t<B> *>(&block));
}

/// The name of an EGL error code ("EGL_BAD_ACCESS"), or "unknown EGL error".
const char *KyrGlEgl_errorText(EGLint error);
