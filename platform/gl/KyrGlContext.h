#pragma once
// The process's one OpenGL context (EGL + libepoxy on Mesa, compatibility profile).
//
// Every GL call runs inside a block handed to KyrGlContext_perform. The block runs on the
// calling thread, to completion, before perform returns. A process-wide recursive lock makes
// blocks run one at a time: the outermost perform on a thread takes the lock and makes the
// context current, nested performs run at once, and the outermost one releases the context
// again so that another thread can take it. Textures, buffers, programs, framebuffers and
// vertex arrays therefore stay valid everywhere.
//
// The context is made on first use. Without a window system (tests, CI) it lives on Mesa's
// surfaceless platform; the window layer can put it on an X11 display instead
// (platform/gl/KyrGlEgl.h). When no context can be made, perform logs once and runs no block,
// so callers see the zero results they start from.
//
// The context comes in the state the renderers expect: blending on with GL_ONE,
// GL_ONE_MINUS_SRC_ALPHA and additive equations, depth mask on, depth test off, back-face
// culling on, no alpha-to-coverage.

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>

/// The handle a block receives. One context exists; the handle names it.
typedef struct KyrGlContextRecord *KyrGlContextObj;

typedef void (*KyrGlContextFunction)(KyrGlContextObj context, void *argument);

/// Runs `function(context, argument)` with the context current (see above).
void KyrGlContext_performFunction(KyrGlContextFunction function, void *argument);

/// Runs `block(context)` with the context current; `block` is any callable taking a
/// KyrGlContextObj. Blocks may nest.
template <typename Block>
inline void KyrGlContext_perform(Block &&block) {
  using B = std::remove_reference_t<Block>;
  KyrGlContext_performFunction(
      [](KyrGlContextObj context, void *argument) { (*static_cast<B *>(argument))(context); },
      const_cast<std::remove_const_t<B> *>(&block));
}

/// Whether a context exists or could be made (false when EGL or GL are missing).
bool KyrGlContext_isAvailable(void);

/// True on a thread that is inside a perform block.
bool KyrGlContext_isCurrentThreadInside(void);

/// False: the context is a compatibility-profile context, so legacy GL and GLSL 1.20 work.
bool KyrGlContext_isOpenGL32Core(KyrGlContextObj context);

/// The largest usable multisample count (GL_MAX_SAMPLES).
int KyrGlContext_getMaximumSupportedMultisampling(KyrGlContextObj context);

/// The largest texture side (GL_MAX_TEXTURE_SIZE), read once as the context was made, so
/// asking takes no GL lock and never waits for a block under way; 0 without a context. Any
/// thread.
int KyrGlContext_getMaximumTextureSize(void);

/// Our identifier of the renderer behind the context (KyrGlRendererId below); the masked
/// form names a row of the renderer table in library/KyrCglPixelFormat.
uint32_t KyrGlContext_getRendererId(KyrGlContextObj context);

/// Renderer identifiers, in the shape the renderer table expects: the low byte is a
/// revision and is masked off by the table's lookup.
enum KyrGlRendererId : uint32_t {
  KyrGlRendererId_Unknown = 0x20000,
  KyrGlRendererId_MesaLlvmpipe = 0x20400,
  KyrGlRendererId_MesaSoftpipe = 0x20600,
  KyrGlRendererId_MesaIntelIris = 0x24400,
  KyrGlRendererId_MesaIntelCrocus = 0x24200,
  KyrGlRendererId_MesaIntelI915 = 0x24000,
  KyrGlRendererId_MesaAmdRadeonsi = 0x21C00,
  KyrGlRendererId_MesaAmdR600 = 0x21A00,
  KyrGlRendererId_MesaAmdR300 = 0x21200,
  KyrGlRendererId_MesaNouveau = 0x22600,
  KyrGlRendererId_MesaVirgl = 0x27000,
  KyrGlRendererId_MesaZink = 0x27200,
  KyrGlRendererId_MesaSvga = 0x27400,
  KyrGlRendererId_MesaD3d12 = 0x27600,
  KyrGlRendererId_Nvidia = 0x22700,
};

/// Logs every pending GL error with the given location.
void _VGL(KyrGlContextObj context, const char *file, unsigned int line, const char *func);
#define KYR_VGL(context) _VGL((context), __FILE__, __LINE__, __func__)

/// The program that activation last made current, per context (0: none known). Guarded by
/// the shader module's own semaphore.
extern std::map<KyrGlContextObj, GLuint> KyrShaderContextMap;
