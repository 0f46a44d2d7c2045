// The scene renderer: the record, camera selection, projections and the render into a target.

#include "library/KyrSceneRenderer.h"

#include "common/KyrLog.h"
#include "library/KyrSceneRendererInternal.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Draws a scene, seen through a chosen camera, into images or an IOSurface. A caller hands over
// the scene and camera name, then regenerates the projection, which stores the viewport size,
// looks the camera up and builds the matrices; a render takes its size from that stored viewport.
// Both public render functions enter the GL context and go through renderInternal, which checks
// memory, gets textures, draws and resolves. The renderer's mutex keeps the setters apart from the
// drawing part of a render. A multisampled render without depth can reuse the last resolved
// picture and redraw just the part that changed.
const char *KyrSceneRenderer__moduleDetails =
    "{\"title\":\"KyrSceneRenderer\",\"dependencies\":[\"KyrBoolean\",\"KyrImage\","
    "\"KyrImageColorDepth\",\"KyrImageText\",\"KyrSceneObject\",\"KyrSceneText\",\"KyrText\","
    "\"KyrList_KyrSceneObject\",\"KyrGlContext\"]}";

namespace {

// Written once under the once_flag on the first render and read after that call_once, so no
// further locking is needed. Later changes to the environment variable have no effect on a running
// process.
bool force2DDepth = false;
std::once_flag force2DDepthOnce;

// Whether depth textures attach as 2D textures even to rectangle-texture renders. The one
// graphics preference: HALCYRA_FORCE_2D_DEPTH, an integer; unset, every GPU but two that
// need rectangle depth textures gets 2D ones.
void decideForce2DDepth() {
  // An empty value counts as unset. Text that is not a number parses as 0 and so turns the 2D
  // attachment off, the same as "0"; "1" or "-1" turns it on.
  const char *preference = getenv("HALCYRA_FORCE_2D_DEPTH");
  if (preference && *preference) {
    force2DDepth = strtol(preference, nullptr, 10) != 0;
  } else {
    // Needs a current GL context, which is why the decision waits for the first render. A null
    // renderer string falls on the side of 2D depth textures.
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    force2DDepth = !(renderer && (!strcmp(renderer, "NVIDIA GeForce GT 650M OpenGL Engine") ||
                                  !strcmp(renderer, "NVIDIA GeForce 9400M OpenGL Engine")));
  }
  KYR_LOG("force2DDepth = %d", force2DDepth ? 1 : 0);
}

void KyrSceneRenderer_destroy(void *pointer) {
  auto renderer = static_cast<KyrSceneRenderer>(pointer);
  {
    // The lock lives in its own block because the mutex is a member of the renderer: it has to be
    // unlocked before the delete destroys it.
    std::lock_guard<std::mutex> lock(renderer->lock);
    // A scene that was set but not yet taken over still holds the reference setRootSceneObject
    // took, so it is given back here.
    if (renderer->pendingRootSceneObjectSet)
      KyrSceneObject_release(renderer->pendingRootSceneObject);
    if (renderer->rootSceneObjectSet) {
      // The render lists and mesh shader items are cleaned up inside the GL context and before the
      // scene they were built from is released; the other order could leave them pointing at freed
      // objects.
      KyrGlContext_perform([&](KyrGlContextObj context) {
        KyrSceneRenderer_cleanupRenderLists(renderer);
        KyrSceneRenderer_cleanupMeshShaderItems(renderer, context);
      });
      KyrSceneObject_release(renderer->rootSceneObject);
      KyrList_KyrSceneObject_release(renderer->pointLights);
      KyrList_KyrSceneObject_release(renderer->spotLights);
    }
    KyrSceneRenderer_releaseEntries(renderer->frameEntries);
    KyrSceneRenderer_releaseEntries(renderer->drawnEntries);
    KyrSceneObject_release(renderer->previousRootSceneObject);
    if (renderer->textShader)
      KyrShader_release(renderer->textShader);
    if (renderer->cameraName)
      KyrRelease(renderer->cameraName);
    KyrSceneObject_release(renderer->camera);
    KyrShader_release(renderer->vignetteShader);
    KyrSceneObject_release(renderer->vignetteQuad);
    // GL names can be deleted only with a context current. The counts, two renderbuffers and three
    // framebuffers, must match what KyrSceneRenderer_make generates.
    KyrGlContext_perform([&](KyrGlContextObj) {
      glDeleteRenderbuffers(2, renderer->renderbuffers);
      glDeleteFramebuffers(3, renderer->framebuffers);
      if (renderer->resolvedTexture)
        glDeleteTextures(1, &renderer->resolvedTexture);
      if (renderer->vignetteVertexArray)
        glDeleteVertexArrays(1, &renderer->vignetteVertexArray);
    });
  }
  delete renderer;
}

// The sized format of a depth texture: the multisampled depth buffer resolves into it, which
// needs the very same format.
GLenum depthFormatOf(GLuint texture) {
  // The texture is bound just to ask for its depth size, and the earlier binding is put back so
  // that the caller's GL state stays as it was. A size of 16 gives DEPTH_COMPONENT16 and 32 gives
  // DEPTH_COMPONENT32; 24 and whatever else the driver reports give DEPTH_COMPONENT24.
  GLint previous = 0, bits = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return bits == 16 ? GL_DEPTH_COMPONENT16 : bits == 32 ? GL_DEPTH_COMPONENT32 : GL_DEPTH_COMPONENT24;
}

// The internal format a texture was made with.
GLint internalFormatOf(GLenum target, GLuint texture) {
  // Rectangle and 2D textures have separate binding points, so the query for the earlier binding
  // must go with the target, or the wrong texture would be put back.
  GLenum binding = target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
  GLint previous = 0, format = 0;
  glGetIntegerv(binding, &previous);
  glBindTexture(target, texture);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(target, GLuint(previous));
  return format;
}

// The framebuffer, renderbuffer and viewport of the block a render runs in, put back after it.
struct SavedTarget {
  GLint framebuffer = 0, readFramebuffer = 0, drawFramebuffer = 0, renderbuffer = 0;
  GLint viewport[4] = {};
  GLfloat clearColor[4] = {};
  GLfloat clearDepth = 1;
  GLfloat depthRange[2] = {0, 1};
  GLint depthFunc = GL_LESS;
  SavedTarget() {
    // Read and draw framebuffers are saved apart because they can differ, and the resolve steps of
    // a render bind them to different objects.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    glGetFloatv(GL_DEPTH_RANGE, depthRange);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  }
  // Runs on each way out of renderInternal after the object is made, including the early return
  // for an incomplete target. The depth state is part of it because an inverted-depth render
  // changes the clear depth, range and comparison, which would otherwise leak into the caller's
  // drawing.
  ~SavedTarget() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClearDepth(clearDepth);
    glDepthRange(depthRange[0], depthRange[1]);
    glDepthFunc(GLenum(depthFunc));
  }
};

}  // namespace

KyrSceneRenderer KyrSceneRenderer_make(float backingScaleFactor) {
  auto renderer = new KyrSceneRendererInternal;
  // Ties the record to the reference counter with KyrSceneRenderer_destroy as its clean-up, so it
  // is let go through KyrSceneRenderer_release and not with a plain delete.
  KyrRegisterF(renderer, KyrSceneRenderer_destroy, __FILE__, __LINE__, __func__, "sceneRenderer");
  // The default camera stands in until a projection is regenerated, so the camera field is filled
  // from the start and findCameraOrDefault can release the old value without a check.
  renderer->camera = KyrSceneObject_makeDefaultCamera();
  KyrSceneObject_retain(renderer->camera);
  renderer->backingScaleFactor = backingScaleFactor;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    renderer->vignetteShader = nullptr;
    renderer->vignetteQuad = nullptr;
    KyrSceneRenderer_initVignette(renderer, context);
    // Only the names are made here; the renderbuffers get their storage at the first multisampled
    // render, when size, format and sample count are known. Framebuffer 0 is drawn into, 1
    // receives the resolve, and 2 is the read side when the kept picture is blitted to a target of
    // another format.
    glGenRenderbuffers(1, &renderer->renderbuffers[0]);
    glGenRenderbuffers(1, &renderer->renderbuffers[1]);
    glGenFramebuffers(3, renderer->framebuffers);
    renderer->rendererId = KyrGlContext_getRendererId(context);
  });
  return renderer;
}

void KyrSceneRenderer_retain(KyrSceneRenderer renderer) { KyrRetain(renderer); }
void KyrSceneRenderer_release(KyrSceneRenderer renderer) { KyrRelease(renderer); }

// Stores the scene as pending instead of swapping the one in use, so a render that is under way
// keeps its scene. If two scenes are set before the first is taken over, the first is released
// unused. A null object also counts as set, which tells "show nothing" apart from "no scene given
// yet".
void KyrSceneRenderer_setRootSceneObject(KyrSceneRenderer renderer, KyrSceneObject object) {
  if (!renderer)
    return;
  std::lock_guard<std::mutex> lock(renderer->lock);
  // Retained before the earlier pending scene is released: when both are the same object,
  // releasing first could drop its last reference.
  KyrSceneObject_retain(object);
  if (renderer->pendingRootSceneObjectSet)
    KyrSceneObject_release(renderer->pendingRootSceneObject);
  renderer->pendingRootSceneObject = object;
  renderer->pendingRootSceneObjectSet = true;
  renderer->pendingRootSceneObjectChanged = true;
}

// Reports the scene in use, not the pending one, so straight after a set it can still give the
// former scene. The object is returned without an extra reference; a caller that keeps it must
// retain it. `isSet` distinguishes a null scene that was set from none at all.
KyrSceneObject KyrSceneRenderer_getRootSceneObject(KyrSceneRenderer renderer, bool *isSet) {
  if (isSet)
    *isSet = renderer && renderer->rootSceneObjectSet;
  return renderer ? renderer->rootSceneObject : nullptr;
}

// Records the choice without looking the camera up: the camera and the matrices stay as they are
// until the projection is regenerated. The stereo projection reads `useLeftCamera` at that time to
// pick the eye.
void KyrSceneRenderer_setCameraName(KyrSceneRenderer renderer, KyrText name, bool useLeftCamera) {
  if (!renderer)
    return;
  std::lock_guard<std::mutex> lock(renderer->lock);
  KyrRetain(name);
  if (renderer->cameraName)
    KyrRelease(renderer->cameraName);
  renderer->cameraName = name;
  renderer->useLeftCamera = useLeftCamera;
}

// Has to run before a render, which takes its size from the width and height stored here. The
// height must not be zero, since the aspect ratio divides by it. The lock is held across the
// lookup and the matrices, so a render sees them change together; the two helpers therefore must
// not lock the mutex again.
void KyrSceneRenderer_regenerateProjectionMatrix(KyrSceneRenderer renderer, uint32_t width,
                                                 uint32_t height) {
  if (!renderer)
    return;
  std::lock_guard<std::mutex> lock(renderer->lock);
  renderer->viewportWidth = width;
  renderer->viewportHeight = height;
  KyrSceneRenderer_findCameraOrDefault(renderer);
  KyrSceneRenderer_regenerateProjectionMatrixInternal(renderer);
}

// Expects the caller to hold the lock. The search goes from the camera of the given name, to the
// fallback camera, to a newly made default one, so the renderer ends up with a camera even when
// the scene is unset or has none.
void KyrSceneRenderer_findCameraOrDefault(KyrSceneRenderer renderer) {
  KyrSceneObject camera = nullptr;
  bool found = false;
  if (renderer->rootSceneObjectSet) {
    found = KyrSceneObject_findCamera(renderer->rootSceneObject, renderer->cameraName, &camera);
    // No camera of that name: the first camera that has a name.
    if (!found && !KyrText_isEmpty(renderer->cameraName))
      found = KyrSceneObject_findCamera(renderer->rootSceneObject, "", &camera);
  }
  if (!found || !camera)
    camera = KyrSceneObject_makeDefaultCamera();
  // The lookup may return the very camera already held, so the new reference is taken before the
  // old one is dropped.
  KyrSceneObject_retain(camera);
  KyrSceneObject_release(renderer->camera);
  renderer->camera = camera;
}

// Expects the caller to hold the lock, with camera and viewport already current. Matrices are
// column-major: m[12] to m[14] hold the translation. A camera type without a case leaves the
// former projection in place, but the inverse camera matrix is still updated.
void KyrSceneRenderer_regenerateProjectionMatrixInternal(KyrSceneRenderer renderer) {
  KyrSceneObject camera = renderer->camera;
  float near = KyrSceneObject_getCameraDistanceMin(camera);
  float far = KyrSceneObject_getCameraDistanceMax(camera);
  float aspect = float(renderer->viewportWidth) / float(renderer->viewportHeight);
  // Tangent of half the field of view, converted from degrees. The angle spans the width, as m[0]
  // uses it without the aspect ratio: 90 degrees gives t = 1, and a 200x100 viewport then gets
  // m[0] = 1 and m[5] = 2, so half as much is visible vertically as horizontally.
  float t = tanf(KyrSceneObject_getCameraFieldOfView(camera) * 3.1415927f / 180.f * 0.5f);
  float *m = renderer->projectionMatrix;
  KyrSceneObjectSubType type = KyrSceneObject_getType(camera);
  switch (type) {
    case KyrSceneObjectSubType_PerspectiveCamera:
      memset(m, 0, sizeof(float) * 16);
      m[0] = 1.f / t;
      m[5] = aspect / t;
      // Maps the near plane to -1 and the far plane to 1 after the division by w, which m[11] sets
      // to -z. With near 1 and far 10, m[10] is -11/9 and m[14] is -20/9: z = -1 gives -1/1, and z
      // = -10 gives 10/10.
      m[10] = (near + far) / (near - far);
      m[11] = -1;
      m[14] = near * (far * 2) / (near - far);
      m[15] = 0;
      break;
    case KyrSceneObjectSubType_StereoCamera: {
      memset(m, 0, sizeof(float) * 16);
      float iod = KyrSceneObject_getCameraIntraocularDistance(camera);
      // Skews the view volume sideways for one eye, less so the farther away the confocal distance
      // is. With near 1, an intraocular distance of 0.2 and a confocal distance of 10, the shift
      // is 0.01 for the left eye and -0.01 for the right.
      float shift = near * (iod * 0.5f) / KyrSceneObject_getCameraConfocalDistance(camera);
      if (!renderer->useLeftCamera)
        shift = -shift;
      m[0] = 1.f / t;
      m[5] = aspect / t;
      m[8] = shift * 2 / (aspect * (near * t));
      m[10] = (near + far) / (near - far);
      m[11] = -1;
      m[12] = iod * (renderer->useLeftCamera ? 1.f : -1.f) * 0.5f;
      m[14] = near * (far * 2) / (near - far);
      m[15] = 0;
      break;
    }
    case KyrSceneObjectSubType_OrthographicCamera: {
      memset(m, 0, sizeof(float) * 16);
      // Half the visible width, so a width of 10 gives h = 5 and m[0] = 0.2, which takes x = 5 to
      // the edge at 1. The height follows from the aspect ratio: at 2:1, m[5] is 0.4 and y = 2.5
      // is the upper edge.
      float h = KyrSceneObject_getCameraWidth(camera) * 0.5f;
      m[0] = 1.f / h;
      m[5] = aspect / h;
      m[10] = -2.f / (far - near);
      m[14] = -(near + far) / (far - near);
      m[15] = 1;
      break;
    }
    case KyrSceneObjectSubType_RizezodCamera:
      memset(m, 0, sizeof(float) * 16);
      KyrSceneRenderer_generateRizezodProjectionMatrix(renderer, camera, aspect);
      break;
    default:
      KYR_LOG("Unknown type %d", int(type));
  }
  float cameraMatrix[16];
  KyrTransform_getMatrix(KyrSceneObject_getTransform(camera), cameraMatrix);
  KyrTransform_invertMatrix4x4(cameraMatrix, renderer->cameraMatrixInverse);
}

// Estimates the single-sample textures plus, when there are samples, the multisampled buffers
// weighted by `factor`. For 1000x1000 with 4 colour and 2 depth bytes the base is 6,000,000; 4
// samples at factor 1 add 24,000,000, giving 30,000,000 in total.
float KyrSceneRenderer_getRequiredBytes(uint64_t width, uint64_t height, int colorBytesPerPixel,
                                        int depthBytesPerPixel, int samples, float factor) {
  uint64_t bytes = width * height * uint64_t(colorBytesPerPixel) +
                   width * height * uint64_t(depthBytesPerPixel);
  return samples ? factor * (float(bytes) * float(samples)) + float(bytes) : float(bytes);
}

// Runs inside the GL context with the lock not held, as it takes the lock itself for the drawing.
// A nonzero `*colorTexture` is the caller's target and remains the caller's on failure; zero asks
// for one from the pool. A non-null `depthTexture` receives a pooled texture. On false, textures
// taken here have gone back and their variables are zero.
bool KyrSceneRenderer_renderInternal(KyrSceneRenderer renderer, KyrGlContextObj context,
                                     GLuint *colorTexture, GLenum textureTarget,
                                     GLenum internalFormat, int32_t multisampling,
                                     GLuint *depthTexture, bool invertDepth) {
  std::call_once(force2DDepthOnce, decideForce2DDepth);
  const uint64_t w = renderer->viewportWidth, h = renderer->viewportHeight;
  const bool withDepth = depthTexture != nullptr;

  // Memory: the colour (and depth) texture, and the multisampled buffers.
  int colorBytesPerPixel = KyrGlTexture_getBytesPerPixel(internalFormat, GL_BGRA);
  int depthBytesPerPixel =
      withDepth ? KyrGlTexture_getBytesPerPixel(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT) : 0;
  // Clamps the request to what the context supports: -1 becomes 0, and 8 on a context with a
  // maximum of 4 becomes 4. Further down, 0 and 1 both draw straight into the target without a
  // resolve.
  int samples = std::min(std::max(multisampling, 0),
                         KyrGlContext_getMaximumSupportedMultisampling(context));
  float factor = 1.0f;
  if (const char *name = reinterpret_cast<const char *>(glGetString(GL_RENDERER)))
    if (!strcmp(name, "Intel HD Graphics 3000"))
      factor = 2.5f;
  float required = KyrSceneRenderer_getRequiredBytes(w, h, colorBytesPerPixel, depthBytesPerPixel,
                                                     samples, factor);
  uint64_t available = KyrGlTexture_getMaximumTextureBytes(context);
  // An available size of 0 means the limit is unknown, and the check is skipped.
  if (available && float(available) < required) {
    KYR_LOG("Not enough graphics memory for a %dx%d (%d bytes/pixel * %d sample) render%s.  "
            "Requires %lu MB, have %lu MB.",
            int(w), int(h), colorBytesPerPixel, samples ? samples : 1,
            withDepth ? " with depth buffer" : "", (unsigned long)(uint64_t(required) >> 20),
            (unsigned long)(available >> 20));
    return false;
  }

  bool colorFromPool = false;
  if (!*colorTexture) {
    *colorTexture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                         internalFormat, w, h, GL_BGRA, nullptr);
    colorFromPool = *colorTexture != 0;
  }
  if (withDepth)
    *depthTexture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                         GL_DEPTH_COMPONENT, w, h, GL_DEPTH_COMPONENT, nullptr);
  // Textures taken here go back to the pool when the render fails.
  auto giveBack = [&] {
    if (colorFromPool) {
      KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat, w, h,
                              *colorTexture);
      *colorTexture = 0;
    }
    if (withDepth && *depthTexture) {
      KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_DEPTH_COMPONENT, w,
                              h, *depthTexture);
      *depthTexture = 0;
    }
  };
  if (!*colorTexture || (withDepth && !*depthTexture)) {
    giveBack();
    return false;
  }
  renderer->depthBufferInUse = withDepth;
  const GLenum depthTarget = force2DDepth ? GL_TEXTURE_2D : textureTarget;

  // Made before the first framebuffer is bound, and declared outside the locked block, so its
  // destructor restores the caller's state after the last GL call here.
  SavedTarget saved;
  // A multisampled frame without depth keeps its picture for the next one like it.
  const bool keepsPicture = samples > 1 && !withDepth &&
                            (internalFormat == GL_RGBA || internalFormat == GL_RGBA8) &&
                            !glIsEnabled(GL_SCISSOR_TEST);
  KyrSceneRendererInternal::ResolvedShape &shape = renderer->resolvedShape;
  // A render that does not keep its picture invalidates it too: the scene moves on without the
  // resolved texture following, so changes measured from then on would miss some.
  if (!keepsPicture || shape.samples != samples || shape.format != internalFormat ||
      shape.width != w || shape.height != h)
    shape.valid = false;
  glBindFramebuffer(GL_FRAMEBUFFER, renderer->framebuffers[0]);
  if (samples > 1) {
    // Multisampled storage, allocated only when it differs from the last frame's.
    auto storage = [&](int index, GLenum format) {
      KyrSceneRendererInternal::RenderbufferStorage &s = renderer->renderbufferStorage[index];
      glBindRenderbuffer(GL_RENDERBUFFER, renderer->renderbuffers[index]);
      if (s.samples == samples && s.format == format && s.width == w && s.height == h)
        return;
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, GLsizei(w), GLsizei(h));
      s = {samples, format, w, h};
      // New storage has undefined contents, so nothing kept from before may be relied on.
      shape.valid = false;
    };
    storage(0, internalFormat);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderer->renderbuffers[0]);
    if (withDepth)
      storage(1, depthFormatOf(*depthTexture));
    // A depth buffer of an earlier render must not stay attached to one without.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              withDepth ? renderer->renderbuffers[1] : 0);
  } else {
    // Detaches a depth renderbuffer left by a multisampled render, whose sample count would not
    // match the plain texture attached next.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, *colorTexture, 0);
    if (withDepth)
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, *depthTexture, 0);
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char *name = KyrGl_stringForConstant(status);
    KYR_LOG("Error: The render target is incomplete (%s).", name);
    free(name);
    // Detached before the textures go back to the pool, so this framebuffer does not hold on to a
    // texture that someone else may be handed next.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
    giveBack();
    return false;
  }

  if (keepsPicture) {
    // glTexStorage2D makes storage of a fixed size, so a new size needs a new texture and not just
    // a new upload. The new one is empty, hence the whole frame must be drawn.
    if (!renderer->resolvedTexture || shape.width != w || shape.height != h) {
      if (renderer->resolvedTexture)
        glDeleteTextures(1, &renderer->resolvedTexture);
      GLint previous = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
      glGenTextures(1, &renderer->resolvedTexture);
      glBindTexture(GL_TEXTURE_2D, renderer->resolvedTexture);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(w), GLsizei(h));
      glBindTexture(GL_TEXTURE_2D, GLuint(previous));
      shape.valid = false;
    }
    shape.samples = samples;
    shape.format = internalFormat;
    shape.width = w;
    shape.height = h;
  }

  {
    std::lock_guard<std::mutex> lock(renderer->lock);
    // Inverted depth stores near as 1 and far as 0. Clear value, range and comparison have to
    // change together: cleared to 0 and compared with GL_GREATER, the nearest surface still wins.
    if (invertDepth) {
      glClearDepth(0);
      glDepthRange(1, 0);
      glDepthFunc(GL_GREATER);
    } else {
      glClearDepth(1);
      glDepthRange(0, 1);
      glDepthFunc(GL_LESS);
    }
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glClearColor(0, 0, 0, 0);
    // When the frame can't begin, the target is still cleared to transparent black below, so a
    // pooled texture does not show what it held before.
    const bool begun = KyrSceneRenderer_beginFrame(renderer, context);
    // Where this frame can differ from the kept picture; the whole frame when unknown.
    int box[4] = {0, 0, int(w), int(h)};
    const bool partial = shape.valid && begun && KyrSceneRenderer_getDamage(renderer, box);
    if (!partial) {
      box[0] = box[1] = 0;
      box[2] = int(w);
      box[3] = int(h);
    }
    // The box holds two corners, not a size: {10, 20, 110, 70} becomes a scissor of 100x50 at (10,
    // 20). An empty box means nothing changed; clear, draw and resolve are skipped and the kept
    // picture is simply copied out.
    const bool anything = box[2] > box[0] && box[3] > box[1];
    if (partial && anything) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(box[0], box[1], box[2] - box[0], box[3] - box[1]);
    }
    if (anything) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      if (begun)
        KyrSceneRenderer_drawFrame(renderer, context);
    }
    // Turning the test off restores the caller's state, because a picture is kept only if the
    // scissor test was off on entry.
    if (partial && anything)
      glDisable(GL_SCISSOR_TEST);
    if (begun) {
      KyrSceneRenderer_endFrame(renderer);
    } else {
      KyrSceneRenderer_releaseEntries(renderer->drawnEntries);
    }
    if (keepsPicture) {
      shape.valid = true;
      std::copy(renderer->projectionMatrix, renderer->projectionMatrix + 16, shape.projectionMatrix);
      std::copy(renderer->cameraMatrixInverse, renderer->cameraMatrixInverse + 16,
                shape.cameraMatrixInverse);
    }

    if (keepsPicture) {
      // The changed part resolved into the kept picture, the whole copied into the target.
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderer->framebuffers[1]);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             renderer->resolvedTexture, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer->framebuffers[0]);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      if (anything)
        glBlitFramebuffer(box[0], box[1], box[2], box[3], box[0], box[1], box[2], box[3],
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      // The kept picture is GL_RGBA8. A raw copy is right only for a target of that same format,
      // so the texture itself is asked rather than trusting the requested format; otherwise a blit
      // converts the pixels.
      if (internalFormatOf(textureTarget, *colorTexture) == GL_RGBA8) {
        // The same format: a plain copy of the bytes.
        glCopyImageSubData(renderer->resolvedTexture, GL_TEXTURE_2D, 0, 0, 0, 0, *colorTexture,
                           textureTarget, 0, 0, 0, 0, GLsizei(w), GLsizei(h), 1);
      } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer->framebuffers[2]);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               renderer->resolvedTexture, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget,
                               *colorTexture, 0);
        glBlitFramebuffer(0, 0, GLint(w), GLint(h), 0, 0, GLint(w), GLint(h),
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, 0, 0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      }
    } else if (samples > 1) {
      // Resolve into the target textures.
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, renderer->framebuffers[1]);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, *colorTexture, 0);
      if (withDepth)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, *depthTexture, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, renderer->framebuffers[0]);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      // Colour and depth apart: a depth format the driver can't blit must not cost the colour.
      glBlitFramebuffer(0, 0, GLint(w), GLint(h), 0, 0, GLint(w), GLint(h), GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      if (withDepth)
        glBlitFramebuffer(0, 0, GLint(w), GLint(h), 0, 0, GLint(w), GLint(h),
                          GL_DEPTH_BUFFER_BIT, GL_NEAREST);
      // Target textures are taken off the framebuffer once resolved, since they now pass to the
      // caller and may be reused or deleted there.
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, 0, 0);
      if (withDepth)
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
    } else {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textureTarget, 0, 0);
      if (withDepth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depthTarget, 0, 0);
    }
    // Submits the queued commands, so that a user of the texture in another context does not wait
    // on work still held back in this one.
    glFlush();
  }
  return true;
}

// Both textures start at zero, so the render takes them from the pool, and the images made here
// take them over. On a failed render the images are still made, with texture 0; a null renderer
// gives them a size of 0x0 as well. A colour texture nobody asked for goes back to the pool.
void KyrSceneRenderer_renderToImage(KyrSceneRenderer renderer, KyrImage *outputImage,
                                    KyrImageColorDepth colorDepth, int32_t multisampling,
                                    KyrImage *outputDepthImage, bool invertDepth) {
  GLenum internalFormat = KyrImageColorDepth_getGlInternalFormat(GL_BGRA, colorDepth);
  GLuint color = 0, depth = 0;
  if (renderer)
    KyrGlContext_perform([&](KyrGlContextObj context) {
      if (!KyrSceneRenderer_renderInternal(renderer, context, &color, GL_TEXTURE_2D, internalFormat,
                                           multisampling, outputDepthImage ? &depth : nullptr,
                                           invertDepth))
        color = depth = 0;
    });
  uint64_t w = renderer ? renderer->viewportWidth : 0, h = renderer ? renderer->viewportHeight : 0;
  if (outputImage)
    *outputImage = KyrImage_make(color, internalFormat, w, h);
  else if (color)
    KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, internalFormat, w, h, color);
  if (outputDepthImage)
    *outputDepthImage = KyrImage_make(depth, GL_DEPTH_COMPONENT, w, h);
}

// Draws into the surface's own rectangle texture, which is passed in nonzero so that the render
// takes no colour texture from the pool. Gives null without a renderer, without a surface from the
// pool, or when the render fails. `includeDepth` affects just the drawing: no depth is handed
// back.
KyrIoSurfaceRef KyrSceneRenderer_renderToIOSurface(KyrSceneRenderer renderer,
                                                   KyrImageColorDepth colorDepth,
                                                   int32_t multisampling, bool includeDepth) {
  if (!renderer)
    return nullptr;
  GLenum internalFormat = KyrImageColorDepth_getGlInternalFormat(GL_BGRA, colorDepth);
  KyrIoSurfaceRef surface = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint texture = 0, depth = 0;
    surface = KyrIoSurfacePool_use(context, renderer->viewportWidth, renderer->viewportHeight,
                                   &texture);
    if (!surface)
      return;
    if (KyrSceneRenderer_renderInternal(renderer, context, &texture, GL_TEXTURE_RECTANGLE,
                                        internalFormat, multisampling,
                                        includeDepth ? &depth : nullptr, false)) {
      if (includeDepth) {
        // Wrapped and let go at once: the depth texture goes back to its pool.
        KyrImage depthImage = KyrImage_make(depth, GL_DEPTH_COMPONENT, renderer->viewportWidth,
                                            renderer->viewportHeight);
        KyrImage_retain(depthImage);
        KyrImage_release(depthImage);
      }
    } else {
      // The surface was already taken from its pool, so a failed render has to return it before
      // null is reported.
      KyrIoSurfacePool_disuse(surface, false);
      surface = nullptr;
    }
  });
  return surface;
}
