#pragma once
// The scene renderer's record and the functions its sources share (not for other modules).

#include "library/KyrSceneRenderer.h"

#include "type/KyrColor.h"
#include "type/list/KyrList_KyrSceneObject.h"
#include "type/KyrMesh.h"
#include "type/KyrShader.h"

#include <map>
#include <mutex>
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

  uint32_t rendererId = 0;
  KyrSceneRendererGlState glState = {};
  GLuint renderbuffers[2] = {};
  GLuint framebuffers[2] = {};
  /// The storage each renderbuffer has (samples, internal format, width, height), so that a
  /// frame like the last one reuses it instead of allocating it anew.
  struct RenderbufferStorage {
    int samples = 0;
    GLenum format = 0;
    uint64_t width = 0, height = 0;
  } renderbufferStorage[2];
};

// Drawing (KyrSceneRendererDraw.cc).
void KyrSceneRenderer_draw(KyrSceneRenderer renderer, KyrGlContextObj context);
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
