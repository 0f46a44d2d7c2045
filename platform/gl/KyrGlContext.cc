// The process's one GL context: made on first use, current only inside perform blocks.

#include "platform/gl/KyrGlContext.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlEgl.h"
#include "platform/gl/KyrGlPixelFormat.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

// Makes one EGL context for the process and runs callers' functions with it current. The first
// call that needs the context builds it through sharedContext(); a failed attempt isn't repeated,
// and callers then get null, zero or no run at all. The two perform functions take a recursive
// lock, make the context current, count the nesting depth per thread and leave the undoing to
// BlockExit. The record is filled in once and then just read, so queries need no GL lock. Pixel
// formats are small heap records that belong to the caller until released.
struct KyrGlContextRecord {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLConfig windowConfig = nullptr;
  bool onWindowSystem = false;  ///< false on the surfaceless platform
  uint32_t rendererId = KyrGlRendererId_Unknown;
  GLint maxSamples = 0;
  GLint maxTextureSize = 0;  ///< read as the context is made: asking needs no lock
};

// The config may be null when nothing matched; KyrGlPixelFormat_describe then reports
// EGL_BAD_CONFIG.
struct KyrGlPixelFormatRecord {
  EGLDisplay display;
  EGLConfig config;
};

std::map<KyrGlContextObj, GLuint> KyrShaderContextMap;

namespace {

KyrGlContextRecord sharedRecord;
std::once_flag makeOnce;
// Kept apart from sharedRecord so that KyrGlEgl_setDisplayFactory can ask whether the context
// exists without causing it to be made.
std::atomic<bool> contextMade{false};
std::atomic<KyrGlEglDisplayFactory> displayFactory{nullptr};

// Serialises every block of the process. Recursive, so that blocks nest.
std::recursive_mutex glLock;
// Depth 0 marks a thread outside every block, so the next perform is the outermost one.
// threadSurface remembers what the running block draws on, for a nested block to put back.
thread_local int performDepth = 0;
thread_local EGLSurface threadSurface = EGL_NO_SURFACE;

EGLDisplay openSurfacelessDisplay() {
  // Asking with EGL_NO_DISPLAY reads the client extensions, which are available before any display
  // is opened.
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    KYR_LOG("Error: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless).");
    return EGL_NO_DISPLAY;
  }
  return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

EGLContext createCompatibilityContext(EGLDisplay display) {
  // The newest compatibility profile the driver gives; 2.1 is the floor (GLSL 1.20).
  static const EGLint versions[][2] = {{4, 5}, {4, 3}, {3, 3}, {3, 2}, {3, 0}, {2, 1}};
  for (const auto &version : versions) {
    EGLint attributes[8];
    int n = 0;
    attributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
    attributes[n++] = version[0];
    attributes[n++] = EGL_CONTEXT_MINOR_VERSION;
    attributes[n++] = version[1];
    // Profiles exist from OpenGL 3.2 on: 3.3 gives 33 and gets the mask, 3.0 gives 30 and goes
    // without. With the mask the list fills 7 of the 8 slots, the terminator included.
    if (version[0] * 10 + version[1] >= 32) {
      attributes[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
      attributes[n++] = EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT;
    }
    attributes[n++] = EGL_NONE;
    // Made without a config, so that the one context can be used with surfaces of differing
    // configs. makeSharedContext() checks for the extension first.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT)
      return context;
  }
  return EGL_NO_CONTEXT;
}

EGLConfig chooseConfig(EGLDisplay display, bool forWindows, bool wantDepth, bool wantMultisampling) {
  // EGL treats the colour, depth and sample buffer sizes as minimums: a config chosen without
  // wantDepth may still have a depth buffer.
  const EGLint attributes[] = {
      EGL_SURFACE_TYPE, forWindows ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
      EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
      EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
      EGL_DEPTH_SIZE, wantDepth ? 24 : 0,
      EGL_SAMPLE_BUFFERS, wantMultisampling ? 1 : 0,
      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1)
    return nullptr;
  return config;
}

uint32_t identifyRenderer(EGLDisplay display) {
  // Needs the context current, as glGetString gives null otherwise; has() lets such nulls through
  // as no match.
  const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
  std::string driver;
  if (epoxy_has_egl_extension(display, "EGL_MESA_query_driver"))
    if (const char *name = eglGetDisplayDriverName(display))
      driver = name;
  auto has = [](const char *text, const char *part) { return text && strstr(text, part); };
  // The renderer string goes before the driver name because it is more specific: "swrast" in the
  // table below is reached only when the string named neither llvmpipe nor softpipe.
  if (has(renderer, "llvmpipe")) return KyrGlRendererId_MesaLlvmpipe;
  if (has(renderer, "softpipe")) return KyrGlRendererId_MesaSoftpipe;
  if (has(renderer, "zink")) return KyrGlRendererId_MesaZink;
  if (has(renderer, "virgl")) return KyrGlRendererId_MesaVirgl;
  if (has(renderer, "D3D12")) return KyrGlRendererId_MesaD3d12;
  if (has(renderer, "SVGA3D")) return KyrGlRendererId_MesaSvga;
  static const struct {
    const char *driver;
    uint32_t id;
  } drivers[] = {
      {"iris", KyrGlRendererId_MesaIntelIris},     {"crocus", KyrGlRendererId_MesaIntelCrocus},
      {"i915", KyrGlRendererId_MesaIntelI915},     {"radeonsi", KyrGlRendererId_MesaAmdRadeonsi},
      {"r600", KyrGlRendererId_MesaAmdR600},       {"r300", KyrGlRendererId_MesaAmdR300},
      {"nouveau", KyrGlRendererId_MesaNouveau},    {"virtio_gpu", KyrGlRendererId_MesaVirgl},
      {"zink", KyrGlRendererId_MesaZink},          {"vmwgfx", KyrGlRendererId_MesaSvga},
      {"swrast", KyrGlRendererId_MesaLlvmpipe},
  };
  for (const auto &entry : drivers)
    if (driver == entry.driver)
      return entry.id;
  if (has(vendor, "NVIDIA")) return KyrGlRendererId_Nvidia;
  return KyrGlRendererId_Unknown;
}

// The state the renderers take for granted at the start of every block.
void setDefaultState() {
  glEnable(GL_BLEND);
  // Colours are taken as premultiplied by alpha: red 0.5 at alpha 0.5 over red 1.0 gives 0.5 + 1.0
  // * (1 - 0.5) = 1.0.
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glDisable(GL_SAMPLE_ALPHA_TO_ONE);
}

void makeSharedContext() {
  KyrGlContextRecord &record = sharedRecord;
  EGLDisplay display = EGL_NO_DISPLAY;
  if (KyrGlEglDisplayFactory factory = displayFactory.load())
    display = factory();
  // A missing factory, a factory without a display and a display that won't initialise all end in
  // the surfaceless fallback.
  if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
    record.onWindowSystem = true;
  } else {
    display = openSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
      KYR_LOG("Error: Couldn't initialise an EGL display (%s).", KyrGlEgl_errorText(eglGetError()));
      return;
    }
  }
  if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") &&
      !epoxy_has_egl_extension(display, "EGL_MESA_configless_context")) {
    KYR_LOG("Error: EGL can't make a context without a config (EGL_KHR_no_config_context).");
    return;
  }
  // The bound API decides which kind of context eglCreateContext makes, and EGL's default is
  // OpenGL ES, so this has to come first.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    KYR_LOG("Error: EGL has no desktop OpenGL (%s).", KyrGlEgl_errorText(eglGetError()));
    return;
  }
  EGLContext context = createCompatibilityContext(display);
  if (context == EGL_NO_CONTEXT) {
    KYR_LOG("Error: Couldn't make an OpenGL context (%s).", KyrGlEgl_errorText(eglGetError()));
    return;
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    KYR_LOG("Error: Couldn't make the OpenGL context current (%s).",
            KyrGlEgl_errorText(eglGetError()));
    eglDestroyContext(display, context);
    return;
  }
  // Stored only after every step that can fail: sharedContext() takes a record without a context
  // as failure.
  record.display = display;
  record.context = context;
  // May be null when no config matches; the context is still usable, since it was made without
  // one.
  record.windowConfig = chooseConfig(display, record.onWindowSystem, false, false);
  record.rendererId = identifyRenderer(display);
  glGetIntegerv(GL_MAX_SAMPLES, &record.maxSamples);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &record.maxTextureSize);
  // Applied once. GL state stays with the context between blocks, so a block finds whatever the
  // one before it left.
  setDefaultState();
  KYR_DEBUG("OpenGL %s on %s (%s)", glGetString(GL_VERSION), glGetString(GL_RENDERER),
            record.onWindowSystem ? "window system" : "surfaceless");
  // A context can be current on one thread at a time; left current here, it would be refused to
  // the next thread with EGL_BAD_ACCESS.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  contextMade = true;
}

KyrGlContextRecord *sharedContext() {
  // Other threads wait here until the first attempt ends, then see the finished record without a
  // lock. The display factory runs inside this call, so it must not ask for the context itself.
  std::call_once(makeOnce, makeSharedContext);
  if (sharedRecord.context != EGL_NO_CONTEXT)
    return &sharedRecord;
  static std::once_flag reportOnce;
  std::call_once(reportOnce, [] { KYR_LOG("Error: No OpenGL context; GL work is skipped."); });
  return nullptr;
}

void makeCurrent(KyrGlContextRecord *record, EGLSurface surface) {
  if (!eglMakeCurrent(record->display, surface, surface, record->context))
    KYR_LOG("Error: eglMakeCurrent failed (%s).", KyrGlEgl_errorText(eglGetError()));
}

// Leaves a block: the outermost exit lets go of the context (which also flushes it).
struct BlockExit {
  KyrGlContextRecord *record;
  EGLSurface surfaceToRestore;
  bool restoreSurface;
  ~BlockExit() {
    // Runs before the caller's lock guard is destroyed, so the context is let go while glLock is
    // still held. A surface block inside a plain one goes from depth 2 to 1 and restores the
    // previous surface; the plain one then reaches 0 and releases the context.
    if (--performDepth == 0) {
      threadSurface = EGL_NO_SURFACE;
      eglMakeCurrent(record->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else if (restoreSurface) {
      threadSurface = surfaceToRestore;
      makeCurrent(record, surfaceToRestore);
    }
  }
};

}  // namespace

void KyrGlContext_performFunction(KyrGlContextFunction function, void *argument) {
  KyrGlContextRecord *record = sharedContext();
  if (!record)
    return;
  std::lock_guard<std::recursive_mutex> lock(glLock);
  // A nested block keeps what is current, so inside a surface block it goes on drawing to that
  // surface.
  if (performDepth == 0)
    makeCurrent(record, EGL_NO_SURFACE);
  // Raised before BlockExit exists, because its destructor lowers it again, even when the function
  // throws.
  ++performDepth;
  BlockExit exit{record, EGL_NO_SURFACE, false};
  function(record, argument);
}

void KyrGlContext_performOnSurfaceFunction(EGLSurface surface, KyrGlContextFunction function,
                                           void *argument) {
  KyrGlContextRecord *record = sharedContext();
  if (!record)
    return;
  std::lock_guard<std::recursive_mutex> lock(glLock);
  EGLSurface previous = threadSurface;
  // Done at any depth, unlike in the plain perform, since the enclosing block may have another
  // surface or none.
  makeCurrent(record, surface);
  threadSurface = surface;
  ++performDepth;
  BlockExit exit{record, previous, true};
  // A context first made current without a surface draws to the front buffer otherwise.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // GL_BACK belongs to the default framebuffer, hence the bind to 0 first; with a framebuffer
  // object bound, these two calls would raise GL errors.
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  function(record, argument);
}

bool KyrGlContext_isAvailable(void) {
  // Asking makes the context if need be, and with it settles the display: once it is made,
  // KyrGlEgl_setDisplayFactory returns false.
  return sharedContext() != nullptr;
}

bool KyrGlContext_isCurrentThreadInside(void) {
  return performDepth > 0;
}

bool KyrGlContext_isOpenGL32Core(KyrGlContextObj) {
  return false;
}

int KyrGlContext_getMaximumSupportedMultisampling(KyrGlContextObj context) {
  return context ? context->maxSamples : 0;
}

int KyrGlContext_getMaximumTextureSize(void) {
  KyrGlContextRecord *record = sharedContext();
  return record ? record->maxTextureSize : 0;
}

uint32_t KyrGlContext_getRendererId(KyrGlContextObj context) {
  return context ? context->rendererId : static_cast<uint32_t>(KyrGlRendererId_Unknown);
}

void _VGL(KyrGlContextObj, const char *file, unsigned int line, const char *func) {
  // glGetError can keep reporting on a lost context; a handful is all there is to say.
  for (int i = 0; i < 16; ++i) {
    // Each call gives and clears one error flag, and several may be pending, hence the loop until
    // GL_NO_ERROR.
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
      return;
    const char *name = "unknown error";
    switch (error) {
      case GL_INVALID_ENUM: name = "GL_INVALID_ENUM"; break;
      case GL_INVALID_VALUE: name = "GL_INVALID_VALUE"; break;
      case GL_INVALID_OPERATION: name = "GL_INVALID_OPERATION"; break;
      case GL_INVALID_FRAMEBUFFER_OPERATION: name = "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
      case GL_OUT_OF_MEMORY: name = "GL_OUT_OF_MEMORY"; break;
      case GL_STACK_OVERFLOW: name = "GL_STACK_OVERFLOW"; break;
      case GL_STACK_UNDERFLOW: name = "GL_STACK_UNDERFLOW"; break;
    }
    KyrLog(KyrLog_moduleName, file, line, func, "OpenGL error %d 0x%04x (%s)", static_cast<int>(error),
           error, name);
  }
}

// EGL seam for the window layer.

bool KyrGlEgl_setDisplayFactory(KyrGlEglDisplayFactory factory) {
  // The context belongs to the display it was made on, so a factory that comes later could have no
  // effect.
  if (contextMade)
    return false;
  displayFactory = factory;
  return true;
}

EGLDisplay KyrGlEgl_getDisplay(void) {
  KyrGlContextRecord *record = sharedContext();
  return record ? record->display : EGL_NO_DISPLAY;
}

EGLContext KyrGlEgl_getContext(void) {
  KyrGlContextRecord *record = sharedContext();
  return record ? record->context : EGL_NO_CONTEXT;
}

EGLConfig KyrGlEgl_getWindowConfig(void) {
  KyrGlContextRecord *record = sharedContext();
  // Null has two causes: no context, or a context for which no config matched.
  return record ? record->windowConfig : nullptr;
}

const char *KyrGlEgl_errorText(EGLint error) {
  // The texts are string literals, so callers may keep the pointer and must not free it.
  switch (error) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
  }
  return "unknown EGL error";
}

// Pixel formats.

KyrGlPixelFormatObj KyrGlContext_makePlatformPixelFormat(bool wantDepth, bool wantMultisampling,
                                                         int) {
  KyrGlContextRecord *record = sharedContext();
  if (!record)
    return nullptr;
  // windowConfig was chosen with neither depth nor multisampling, so it fits the plain request
  // without another search.
  EGLConfig config = (!wantDepth && !wantMultisampling)
                         ? record->windowConfig
                         : chooseConfig(record->display, record->onWindowSystem, wantDepth,
                                        wantMultisampling);
  return new KyrGlPixelFormatRecord{record->display, config};
}

void KyrGlPixelFormat_release(KyrGlPixelFormatObj pixelFormat) {
  // Null is allowed, as delete ignores it.
  delete pixelFormat;
}

bool KyrGlPixelFormat_describe(KyrGlPixelFormatObj pixelFormat, int attribute, int *value,
                               const char **errorText) {
  EGLint result = 0;
  // The answer for a null format or one without a config, where EGL isn't asked at all.
  EGLint error = EGL_BAD_CONFIG;
  if (pixelFormat && pixelFormat->config) {
    // The attribute goes to EGL as it is, so it must be an EGL name such as EGL_DEPTH_SIZE. On
    // success errorText is left alone, on failure value is.
    if (eglGetConfigAttrib(pixelFormat->display, pixelFormat->config, attribute, &result)) {
      if (value)
        *value = result;
      return true;
    }
    error = eglGetError();
  }
  if (errorText)
    *errorText = KyrGlEgl_errorText(error);
  return false;
}
