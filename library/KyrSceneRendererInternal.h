#pragma once
// The scene renderer's record and the functions its sources share (not for other modules).

#include "library/KyrSceneRenderer.h"

#include "type/KyrColor.h"
#include "type/list/KyrList_KyrSceneObject.h"
#include "type/KyrMesh.h"
#include "type/KyrShader.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/// What one drawable object of the uploaded tree needs to be drawn.
struct KyrSceneRendererInternal_object {
  GLuint vertexArray = 0;
  bool isText = false;               ///< a text object with a text
  KyrShader shaderOverride = nullptr;  ///< retained; drawn instead of the object's own shader
};

/// A render-list entry.
struct KyrSceneRenderer_TreeRenderState {
  KyrSceneObject sceneObject;  ///< held by the uploaded root
  KyrSceneRendererInternal_object *item;  ///< owned
  float modelviewMatrix[16];  ///< the composite of the transforms from the root down
};

/// How one render-list entry is drawn in a frame: what it draws with, where on the target, and
/// whether it draws at all. Two frames' records tell which pixels can differ between them.
struct KyrSceneRendererDrawnEntry {
  KyrSceneObject object = nullptr;  ///< held by the root of the frame
  KyrMesh mesh = nullptr;
  KyrShader shader = nullptr;
  /// The mesh's and the shader's change counts when the entry was prepared: the same objects
  /// changed in place (a uniform's value, a mesh's arrays) draw otherwise.
  uint64_t meshChanges = 0, shaderChanges = 0;
  /// A text's image (retained until the frame ends, then NULL), else the shader's image.
  KyrImage texture = nullptr;
  bool ownsTexture = false;
  bool isText = false;
  /// A text's image as laid out: its text, font, wrap width, vertical scale and rotation.
  std::string text;
  KyrFont font = {};
  float wrap = 0, verticalScale = 1, rotation = 0;
  int blendMode = 0;
  bool drawn = false;               ///< false: the object draws nothing
  float modelviewMatrix[16] = {};   ///< as drawn (a sized object's billboard)
  /// The pixels it can touch, x and y from the lower left, `right` and `top` exclusive;
  /// `bounded` false when they are not known.
  bool bounded = false;
  int left = 0, bottom = 0, right = 0, top = 0;
  /// The size its triangles span on the target, in pixels (when `bounded`).
  float shownWidth = 0, shownHeight = 0;
  /// Drawn in place of `texture` where that is at least twice the size shown: a copy of the
  /// size shown, made once for each image (retained; NULL: `texture` itself is drawn).
  KyrImage shownCopy = nullptr;
};

/// The GL state the drawing code believes is set; calls are made only where it differs.
struct KyrSceneRendererGlState {
  bool depthMask, depthTest, cullFace;
  GLenum cullFaceMode;
  GLenum blendSourceRgb, blendDestinationRgb, blendSourceAlpha, blendDestinationAlpha;
  GLenum blendEquationRgb, blendEquationAlpha;
  bool sampleAlphaToCoverage, sampleAlphaToOne;
};

struct KyrSceneRendererInternal {
  std::mutex lock;
  uint32_t viewportWidth = 0, viewportHeight = 0;
  float backingScaleFactor = 1;

  KyrSceneObject pendingRootSceneObject = nullptr;
  bool pendingRootSceneObjectSet = false;
  bool pendingRootSceneObjectChanged = false;
  KyrSceneObject rootSceneObject = nullptr;
  bool rootSceneObjectSet = false;

  KyrShader textShader = nullptr;
  std::vector<KyrSceneRenderer_TreeRenderState> opaqueList, transparentList;
  bool depthBufferInUse = false;
  std::map<std::pair<KyrMesh, KyrShader>, GLuint> vertexArrayCache;

  KyrShader vignetteShader = nullptr;
  KyrSceneObject vignetteQuad = nullptr;
  GLuint vignetteVertexArray = 0;

  float projectionMatrix[16] = {};
  float cameraMatrixInverse[16] = {};
  KyrText cameraName = nullptr;
  KyrSceneObject camera = nullptr;
  bool useLeftCamera = true;

  KyrColor ambientColor = {0, 0, 0, 0};
  float ambientBrightness = 0;
  KyrList_KyrSceneObject pointLights = nullptr, spotLights = nullptr;

  /// This frame's entries in drawing order (opaque, then transparent), and those of the frame
  /// last drawn into `resolvedTexture`; the root that frame drew stays alive while they are
  /// compared.
  std::vector<KyrSceneRendererDrawnEntry> frameEntries, drawnEntries;
  KyrSceneObject previousRootSceneObject = nullptr;
  /// The last frame's picture, single-sampled, kept while frames multisample without depth:
  /// a frame like it redraws only what changed, into the multisampled buffer that still
  /// holds the rest, resolves that part here, and copies the whole into its target.
  GLuint resolvedTexture = 0;
  struct ResolvedShape {
    int samples = 0;
    GLenum format = 0;
    uint64_t width = 0, height = 0;
    bool valid = false;  ///< it and the multisampled buffer hold `drawnEntries`
    float projectionMatrix[16] = {}, cameraMatrixInverse[16] = {};
  } resolvedShape;

  uint32_t rendererId = 0;
  KyrSceneRendererGlState glState = {};
  GLuint renderbuffers[2] = {};
  /// The multisampled target, the resolve's target, and the kept picture's copy source.
  GLuint framebuffers[3] = {};
  /// The storage each renderbuffer has (samples, internal format, width, height), so that a
  /// frame like the last one reuses it instead of allocating it anew.
  struct RenderbufferStorage {
    int samples = 0;
    GLenum format = 0;
    uint64_t width = 0, height = 0;
  } renderbufferStorage[2];
};

// Drawing (KyrSceneRendererDraw.cc).
/// Uploads a queued root and works out this frame's entries; false when there is nothing to
/// draw. Every begun frame is ended.
bool KyrSceneRenderer_beginFrame(KyrSceneRenderer renderer, KyrGlContextObj context);
/// The box of pixels (left, bottom, right, top; right and top exclusive) in which this frame
/// can differ from the last one drawn; false when that is not known (the whole frame then).
bool KyrSceneRenderer_getDamage(KyrSceneRenderer renderer, int box[4]);
/// Draws this frame's entries (and the fisheye vignette).
void KyrSceneRenderer_drawFrame(KyrSceneRenderer renderer, KyrGlContextObj context);
/// This frame's entries become the last drawn; the previous root is let go.
void KyrSceneRenderer_endFrame(KyrSceneRenderer renderer);
/// The whole frame: begun, drawn and ended.
void KyrSceneRenderer_draw(KyrSceneRenderer renderer, KyrGlContextObj context);
void KyrSceneRenderer_releaseEntries(std::vector<KyrSceneRendererDrawnEntry> &entries);
bool KyrSceneRenderer_uploadSceneObject(KyrSceneRenderer renderer, KyrSceneObject object,
                                        KyrSceneRendererInternal_object *item,
                                        KyrGlContextObj context, bool useCache);
void KyrSceneRenderer_cleanupRenderLists(KyrSceneRenderer renderer);
void KyrSceneRenderer_cleanupMeshShaderItems(KyrSceneRenderer renderer, KyrGlContextObj context);
void KyrSceneRenderer_checkDataBounds(KyrGlContextObj context, KyrMesh mesh, GLint location);
/// A vertex array of the mesh's buffers for the shader's attributes.
GLuint KyrSceneRenderer_makeVertexArray(KyrMesh mesh, KyrShader shader, KyrGlContextObj context);

// Rendering (KyrSceneRenderer.cc).
/// The graphics memory a render needs: its colour and depth bytes, and the multisampled
/// buffers (`factor` × bytes × samples) when it multisamples. In 32-bit float arithmetic.
float KyrSceneRenderer_getRequiredBytes(uint64_t width, uint64_t height, int colorBytesPerPixel,
                                        int depthBytesPerPixel, int samples, float factor);

// Camera and projection (KyrSceneRenderer.cc).
void KyrSceneRenderer_findCameraOrDefault(KyrSceneRenderer renderer);
void KyrSceneRenderer_regenerateProjectionMatrixInternal(KyrSceneRenderer renderer);

// The fisheye camera (KyrSceneRendererRizezod.cc).
void KyrSceneRenderer_initVignette(KyrSceneRenderer renderer, KyrGlContextObj context);
void KyrSceneRenderer_generateRizezodProjectionMatrix(KyrSceneRenderer renderer,
                                                      KyrSceneObject camera, float aspectRatio);
void KyrSceneRenderer_drawVignette(KyrSceneRenderer renderer, KyrGlContextObj context);
/// The vignette's radii, in viewport widths from the centre, for a camera's vignette width and
/// sharpness.
void KyrSceneRenderer_getVignetteRadii(float vignetteWidth, float vignetteSharpness,
                                       float *innerRadius, float *outerRadius);
