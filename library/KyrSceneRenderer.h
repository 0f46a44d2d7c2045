#pragma once
// The scene renderer: turns a tree of scene objects into pixels, through the tree's camera,
// into a new image or a pooled shared surface, with multisampling and an optional depth
// buffer. A reference-counted heap value; each owner (a node instance, a window) keeps its own
// renderer and renders it from one thread at a time.
//
// A root handed over is queued and uploaded at the next render: the tree is walked once into
// render lists with their vertex arrays; renders in between only draw. The camera is the
// first camera of the tree whose name contains the camera name (any camera without a name;
// the first named camera when none matches; else the default camera). A fisheye camera
// projects the scene as a 180-degree-style fisheye and darkens the frame outside its circle.
//
// A multisampled render without depth keeps its picture: the next one redraws only the box in
// which its drawn objects differ from the last frame's (by identity, position, shader and
// order; scene objects are read-only once handed over), and draws everything when that box is
// not known (the camera changed, a fisheye or lit or custom-placed object, depth).
//
// Each frame leaves the GL context in the state it found it in: blending one and
// one-minus-source-alpha with additive equations, depth mask on, depth test off, back faces
// culled, no alpha-to-coverage; framebuffer and viewport as they were.
//
// Preference: the environment variable HALCYRA_FORCE_2D_DEPTH (an integer) decides, once per
// process, whether depth textures attach as 2D textures whatever the colour target; unset,
// they do except on two old GPUs that need otherwise.

#include "platform/gl/KyrGlPool.h"
#include "type/KyrImage.h"
#include "type/KyrImageColorDepth.h"
#include "type/KyrSceneObject.h"
#include "type/KyrText.h"

#include <cstdint>

extern const char *KyrSceneRenderer__moduleDetails;

typedef struct KyrSceneRendererInternal *KyrSceneRenderer;

/// A new renderer (count 0) for targets of that backing scale factor.
KyrSceneRenderer KyrSceneRenderer_make(float backingScaleFactor);
/// Queues the root (NULL allowed) for the next render.
void KyrSceneRenderer_setRootSceneObject(KyrSceneRenderer renderer, KyrSceneObject object);
/// The uploaded root (not retained), and whether there is one.
KyrSceneObject KyrSceneRenderer_getRootSceneObject(KyrSceneRenderer renderer, bool *isSet);
/// The name fragment that selects the camera, and which eye a stereo camera renders.
void KyrSceneRenderer_setCameraName(KyrSceneRenderer renderer, KyrText name, bool useLeftCamera);
/// Sets the render size in pixels, selects the camera and rebuilds the projection.
void KyrSceneRenderer_regenerateProjectionMatrix(KyrSceneRenderer renderer, uint32_t width,
                                                 uint32_t height);
/// Renders into new images (count 0): colour, and depth when `outputDepthImage` is given.
/// Both NULL when the render fails. With `invertDepth` nearer surfaces store greater depths.
void KyrSceneRenderer_renderToImage(KyrSceneRenderer renderer, KyrImage *outputImage,
                                    KyrImageColorDepth colorDepth, int32_t multisampling,
                                    KyrImage *outputDepthImage, bool invertDepth);
/// Renders into a pooled shared surface that the caller hands on (or gives back); NULL when
/// the render fails.
KyrIoSurfaceRef KyrSceneRenderer_renderToIOSurface(KyrSceneRenderer renderer,
                                                   KyrImageColorDepth colorDepth,
                                                   int32_t multisampling, bool includeDepth);
/// Renders into `colorTexture` (0: one from the pool, given back through it) of the target
/// and internal format, with a depth texture from the pool when `depthTexture` is given.
/// Inside a GL block. Whether a frame was rendered.
bool KyrSceneRenderer_renderInternal(KyrSceneRenderer renderer, KyrGlContextObj context,
                                     GLuint *colorTexture, GLenum textureTarget,
                                     GLenum internalFormat, int32_t multisampling,
                                     GLuint *depthTexture, bool invertDepth);
void KyrSceneRenderer_retain(KyrSceneRenderer renderer);
void KyrSceneRenderer_release(KyrSceneRenderer renderer);
