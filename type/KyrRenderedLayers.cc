// Rendered layers: the record, its JSON forms, and hit-testing of the layers it holds.

#include "type/KyrRenderedLayers.h"

#include "library/KyrImageText.h"
#include "library/KyrSceneText.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrReal.h"
#include "type/KyrTransform.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps a reference-counted record of a scene's root object, the window and its pixel size, and
// the pointer interactions, and answers where layers lie and which are hit. Lookups fill a list of
// ancestors, root first; their matrices multiplied together give the frame of the found layer, and
// recursive walks carry that matrix down to the children. Scene coordinates run from -1 to 1
// across the window's width, so pixel sizes are turned into scene units with the recorded
// dimensions. These must therefore be set or updated before real-size layers, unscaled text or
// hits are computed.
const char *KyrRenderedLayers__moduleDetails =
    "{\"title\":\"Rendered Layers\",\"description\":\"The layers a window last drew, its size "
    "and the pointer interactions over it.\",\"keywords\":[\"window\",\"layer\",\"hit test\","
    "\"interaction\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrSceneObject\",\"KyrImageText\","
    "\"KyrSceneText\",\"KyrList_KyrInteraction\",\"KyrWindowReference\"]}";

namespace {

// The parent frame for a walk that starts with no ancestors, and the starting value of the
// ancestors' product.
const float identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The destructor that makeEmpty registers. It gives back the three references which the setters
// retain, then the record itself.
void KyrRenderedLayers_free(void *pointer) {
  auto rl = static_cast<KyrRenderedLayers>(pointer);
  KyrSceneObject_release(rl->rootSceneObject);
  KyrList_KyrInteraction_release(rl->interactions);
  KyrRelease(rl->window);
  free(rl);
}

void ownMatrix(KyrSceneObject object, float *m) {
  KyrTransform_getMatrix(KyrSceneObject_getTransform(object), m);
}

// parent × own: the object's own transform applies first.
void composite(const float *parent, KyrSceneObject object, float *out) {
  float own[16];
  ownMatrix(object, own);
  KyrTransform_multiplyMatrices4x4(own, parent, out);
}

// A text object whose text is empty does not count, so getTransformedLayer2 goes on to treat it by
// its shader, like any other mesh.
bool isTextLayer(KyrSceneObject object) {
  return KyrSceneObject_getType(object) == KyrSceneObjectSubType_Text &&
         !KyrText_isEmpty(KyrSceneObject_getText(object));
}

// Drawn at its pixel size: real size, or a text that doesn't scale with the scene.
bool isDrawnAtPixelSize(KyrSceneObject object) {
  return KyrSceneObject_isRealSize(object) ||
         (isTextLayer(object) && !KyrSceneObject_shouldTextScaleWithScene(object));
}

// A temporary ancestors list, released when it goes.
struct Ancestors {
  KyrList_KyrSceneObject list = KyrListCreate_KyrSceneObject();
  // The constructor's retain pairs with the destructor's release, so the list goes away on each
  // early return of the functions that use it.
  Ancestors() { KyrList_KyrSceneObject_retain(list); }
  // A copy would hold the same list without a retain of its own and release it a second time.
  Ancestors(const Ancestors &) = delete;
  ~Ancestors() { KyrList_KyrSceneObject_release(list); }
};

// The product of the ancestors' own matrices, root first: the frame the found object is in.
void ancestorsMatrix(KyrList_KyrSceneObject ancestors, float *m) {
  // With no ancestors the result stays the identity.
  std::copy(identityMatrix, identityMatrix + 16, m);
  uint64_t count = KyrListGetCount_KyrSceneObject(ancestors);
  for (uint64_t i = 1; i <= count; ++i) {
    // The product goes into a separate buffer because `m` is also the parent being read.
    float next[16];
    composite(m, KyrListGetValue_KyrSceneObject(ancestors, i), next);
    std::copy(next, next + 16, m);
  }
}

}  // namespace

KyrRenderedLayers KyrRenderedLayers_makeEmpty(void) {
  // The zeroed memory leaves the references null and both `has` flags false, which the setters and
  // getters depend on.
  auto rl = static_cast<KyrRenderedLayers>(calloc(1, sizeof(_KyrRenderedLayers)));
  rl->backingScaleFactor = 1;
  KyrRegisterF(rl, KyrRenderedLayers_free, __FILE__, __LINE__, __func__, "renderedLayers");
  return rl;
}

// Goes through the setters, so the record retains what it is given. The scale factor comes before
// the interactions here, but after them in makeWithWindow.
KyrRenderedLayers KyrRenderedLayers_make(KyrSceneObject rootSceneObject, uint64_t pixelsWide,
                                         uint64_t pixelsHigh, float backingScaleFactor,
                                         KyrList_KyrInteraction interactions) {
  KyrRenderedLayers rl = KyrRenderedLayers_makeEmpty();
  KyrRenderedLayers_setRootSceneObject(rl, rootSceneObject);
  KyrRenderedLayers_setInteractions(rl, interactions);
  KyrRenderedLayers_setRenderingDimensions(rl, pixelsWide, pixelsHigh, backingScaleFactor);
  return rl;
}

KyrRenderedLayers KyrRenderedLayers_makeWithWindow(KyrSceneObject rootSceneObject,
                                                   uint64_t pixelsWide, uint64_t pixelsHigh,
                                                   KyrWindowReference window,
                                                   KyrList_KyrInteraction interactions,
                                                   float backingScaleFactor) {
  KyrRenderedLayers rl = KyrRenderedLayers_make(rootSceneObject, pixelsWide, pixelsHigh,
                                                backingScaleFactor, interactions);
  KyrRenderedLayers_setWindow(rl, window);
  return rl;
}

void KyrRenderedLayers_setWindow(KyrRenderedLayers rl, KyrWindowReference window) {
  if (!rl)
    return;
  // Retained before the old one is released: if both are the same object, releasing first could
  // drop its last reference.
  KyrRetain(window);
  KyrRelease(rl->window);
  rl->window = window;
  // Set whatever the pointer is, so after a null window getWindow succeeds and hands out null.
  rl->hasWindow = true;
}

void KyrRenderedLayers_setInteractions(KyrRenderedLayers rl, KyrList_KyrInteraction interactions) {
  if (!rl)
    return;
  // Same order as in setWindow, for the same reason.
  KyrList_KyrInteraction_retain(interactions);
  KyrList_KyrInteraction_release(rl->interactions);
  rl->interactions = interactions;
}

void KyrRenderedLayers_setRootSceneObject(KyrRenderedLayers rl, KyrSceneObject object) {
  if (!rl)
    return;
  // Retain first here as well, since update may pass the object already held.
  KyrSceneObject_retain(object);
  KyrSceneObject_release(rl->rootSceneObject);
  rl->rootSceneObject = object;
}

void KyrRenderedLayers_setRenderingDimensions(KyrRenderedLayers rl, uint64_t pixelsWide,
                                              uint64_t pixelsHigh, float backingScaleFactor) {
  if (!rl)
    return;
  rl->pixelsWide = pixelsWide;
  rl->pixelsHigh = pixelsHigh;
  rl->backingScaleFactor = backingScaleFactor;
  // Set even for sizes of 0, whereas makeFromJson wants both sizes to be non-zero.
  rl->hasRenderingDimensions = true;
}

// The list is not retained for the caller, so it may be used only while the record holds it; a
// later setInteractions or update can release it.
KyrList_KyrInteraction KyrRenderedLayers_getInteractions(KyrRenderedLayers rl) {
  return rl ? rl->interactions : nullptr;
}

KyrSceneObject KyrRenderedLayers_getRootSceneObject(KyrRenderedLayers rl) {
  return rl ? rl->rootSceneObject : nullptr;
}

// Outputs are optional and stay untouched when the result is false.
bool KyrRenderedLayers_getRenderingDimensions(KyrRenderedLayers rl, uint64_t *pixelsWide,
                                              uint64_t *pixelsHigh, float *backingScaleFactor) {
  if (!rl || !rl->hasRenderingDimensions)
    return false;
  if (pixelsWide)
    *pixelsWide = rl->pixelsWide;
  if (pixelsHigh)
    *pixelsHigh = rl->pixelsHigh;
  if (backingScaleFactor)
    *backingScaleFactor = rl->backingScaleFactor;
  return true;
}

// The window handed out is not retained for the caller.
bool KyrRenderedLayers_getWindow(KyrRenderedLayers rl, KyrWindowReference *window) {
  if (!rl || !rl->hasWindow)
    return false;
  if (window)
    *window = rl->window;
  return true;
}

// Compares window references, not sizes. Call it before update, which copies the newer window into
// `rl` and so makes the two the same.
bool KyrRenderedLayers_windowChanged(KyrRenderedLayers rl, KyrRenderedLayers newer) {
  if (!newer || !newer->hasWindow)
    return false;
  if (rl && rl->hasWindow && rl->window == newer->window)
    return false;
  return true;
}

void KyrRenderedLayers_update(KyrRenderedLayers rl, KyrRenderedLayers newer,
                              bool *renderingDimensionsChanged) {
  bool changed = false;
  if (rl && newer) {
    // Interactions are replaced even by a null list, because they belong to one moment; the root
    // object and window below are kept when `newer` brings none.
    KyrRenderedLayers_setInteractions(rl, newer->interactions);
    if (newer->rootSceneObject)
      KyrRenderedLayers_setRootSceneObject(rl, newer->rootSceneObject);
    if (newer->hasWindow)
      KyrRenderedLayers_setWindow(rl, newer->window);
  }
  // The size comes from the window now held, not from the dimensions in `newer`. With a null
  // `newer` this still measures the window again.
  if (rl && rl->hasWindow) {
    int64_t width = 0, height = 0;
    float scale = 0;
    KyrWindowReference_getContentSize(rl->window, &width, &height, &scale);
    // A NaN scale counts as a change.
    if (!rl->hasRenderingDimensions || uint64_t(width) != rl->pixelsWide ||
        uint64_t(height) != rl->pixelsHigh || !(scale == rl->backingScaleFactor))
      changed = true;
    // Stored on each call, so the next update compares against this measurement: 800×600 at scale
    // 1 followed by 1600×1200 at scale 2 reports one change, then none while the window stays the
    // same.
    KyrRenderedLayers_setRenderingDimensions(rl, uint64_t(width), uint64_t(height), scale);
  }
  if (renderingDimensionsChanged)
    *renderingDimensionsChanged = changed;
}

// Lookup and geometry.

bool KyrRenderedLayers_findLayer(KyrRenderedLayers rl, KyrText name,
                                 KyrList_KyrSceneObject ancestors, KyrSceneObject *layer) {
  // A null record gives false and leaves `ancestors` and `layer` alone.
  return rl && KyrSceneObject_find(rl->rootSceneObject, name, ancestors, layer);
}

bool KyrRenderedLayers_findLayerId(KyrRenderedLayers rl, uint64_t id,
                                   KyrList_KyrSceneObject ancestors, KyrSceneObject *layer) {
  return rl && KyrSceneObject_findById(rl->rootSceneObject, id, ancestors, layer);
}

// Moves a point and four corners from the target's frame out to the scene, in place. The target's
// own transform comes first if asked for, then the ancestors from the nearest to the root, the
// same chain that ancestorsMatrix builds as one product. Either `point` or `corners` may be null.
void KyrRenderedLayers_applyTransforms(KyrRenderedLayers, KyrList_KyrSceneObject ancestors,
                                       KyrSceneObject target, KyrPoint3d *point,
                                       KyrPoint3d *corners, bool includeTarget) {
  bool pixelSized = isDrawnAtPixelSize(target);
  // Remembered before any transform, to measure how far the point travels.
  KyrPoint3d start = point ? *point : KyrPoint3d{0, 0, 0};
  auto apply = [&](KyrSceneObject object) {
    float m[16];
    ownMatrix(object, m);
    if (point)
      *point = KyrTransform_transformPoint(m, *point);
    // Corners of a layer drawn at pixel size are left out here and shifted at the end.
    if (corners && !pixelSized)
      for (int i = 0; i < 4; ++i)
        corners[i] = KyrTransform_transformPoint(m, corners[i]);
  };
  if (includeTarget)
    apply(target);
  // Positions count from 1, so the unsigned index stops at 0 without wrapping round, and an empty
  // list runs no step.
  for (uint64_t i = KyrListGetCount_KyrSceneObject(ancestors); i >= 1; --i)
    apply(KyrListGetValue_KyrSceneObject(ancestors, i));
  // A layer drawn at pixel size stays upright and unscaled: its corners only move along with
  // its point.
  if (corners && pixelSized && point) {
    // If the point goes from (0, 0) to (3, 1), each corner moves by (3, 1), whatever rotation or
    // scale the ancestors hold. Without a point there is no distance to apply, and the corners
    // stay put.
    KyrPoint3d d{point->x - start.x, point->y - start.y, point->z - start.z};
    for (int i = 0; i < 4; ++i)
      corners[i] = KyrPoint3d{corners[i].x + d.x, corners[i].y + d.y, corners[i].z + d.z};
  }
}

// Takes the first four vertices of the mesh as the quad's corners, three floats per vertex.
// Objects without a mesh or with fewer vertices give false and leave `corners` unwritten.
bool KyrRenderedLayers_getLayerCorners(KyrSceneObject object, KyrPoint3d *corners) {
  KyrMesh mesh = KyrSceneObject_getMesh(object);
  if (!mesh)
    return false;
  unsigned int count = 0;
  float *positions = nullptr;
  KyrMesh_getCPUBuffers(mesh, &count, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (count < 4 || !positions)
    return false;
  for (int i = 0; i < 4; ++i)
    corners[i] = KyrPoint3d{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
  return true;
}

KyrPoint3d KyrRenderedLayers_getQuadCenter(const KyrPoint3d *c) {
  return KyrPoint3d{(c[0].x + c[1].x + c[2].x + c[3].x) / 4, (c[0].y + c[1].y + c[2].y + c[3].y) / 4,
                    (c[0].z + c[1].z + c[2].z + c[3].z) / 4};
}

// Finds the four corners of one layer as drawn, where `matrix` already includes the object's own
// transform. There are three cases: text is measured, a real-size image is sized from its
// texture's pixels, and anything else has its mesh corners put through the matrix. Returns false,
// with the outputs untouched, for an object that has no usable quad or neither text nor shader.
bool KyrRenderedLayers_getTransformedLayer2(KyrRenderedLayers rl, const float *matrix,
                                            KyrSceneObject object, KyrPoint2d *center,
                                            KyrPoint2d *corners) {
  KyrPoint3d c[4];
  if (!KyrRenderedLayers_getLayerCorners(object, c))
    return false;
  bool text = isTextLayer(object);
  KyrShader shader = KyrSceneObject_getShader(object);
  if (!text && !shader)
    return false;
  // Text takes its size from the measurement below, so the shader's scale is left out for it. The
  // check above ensures that `shader` is not null here.
  if (!text)
    for (KyrPoint3d &p : c) {
      p.x *= shader->objectScale;
      p.y *= shader->objectScale;
    }

  KyrPoint3d middle;
  if (KyrSceneObject_isRealSize(object) || text) {
    // Transforming the origin picks out the matrix's translation, which places a layer that
    // ignores the rest of the matrix.
    middle = KyrTransform_transformPoint(matrix, KyrPoint3d{0, 0, 0});
    float sx = 1, sy = 1;
    if (text) {
      float verticalScale = 1, rotation = 0;
      bool scaleWithScene = KyrSceneObject_shouldTextScaleWithScene(object);
      if (scaleWithScene) {
        KyrTransform t = KyrTransform_makeFromMatrix4x4(matrix);
        sx = t.scale.x;
        // The height's scale relative to the width's: a scale of (2, 3) gives 1.5.
        verticalScale = t.scale.y / t.scale.x;
        rotation = KyrTransform_getEuler(t).z;
      }
      float wrap = KyrSceneObject_getTextWrapWidth(object);
      KyrPoint2d size = KyrRenderedLayers_getTextSize(rl, KyrSceneObject_getText(object),
                                                      KyrSceneObject_getTextFont(object),
                                                      scaleWithScene, true, verticalScale, rotation,
                                                      wrap);
      // The same reference width that getTextSize uses: the default window width for text that
      // scales with the scene, the actual window otherwise.
      int32_t viewportWidth = scaleWithScene
                                  ? int32_t(KyrGraphicsWindowDefaultWidth * rl->backingScaleFactor)
                                  : int32_t(rl->pixelsWide);
      KyrPoint2d offset = KyrSceneText_getAnchorOffset(object, verticalScale, rotation, wrap,
                                                       viewportWidth, int32_t(rl->backingScaleFactor));
      middle.x += offset.x;
      middle.y += offset.y;
      sx *= size.x;
      sy = size.y;
    } else {
      KyrImage texture = KyrShader_getUniform_KyrImage(shader, "texture");
      // Both widths are divisors below.
      if (!texture || !texture->pixelsWide || !rl->pixelsWide)
        return false;
      // The window is 2 units wide, so a 400×200 texture in a window 800 pixels wide gives sx =
      // 400 × 2 / 800 = 1 and sy = 1 × 200 / 400 = 0.5.
      sx = float(texture->pixelsWide * 2.0 / rl->pixelsWide);
      sy = float(sx * double(texture->pixelsHigh) / double(texture->pixelsWide));
      if (KyrSceneObject_shouldPreservePhysicalSize(object)) {
        // Corrects for differing pixel densities: a texture of scale factor 1 in a window of scale
        // factor 2 doubles, covering twice the pixels and so the same physical size.
        sx *= rl->backingScaleFactor / texture->scaleFactor;
        sy *= rl->backingScaleFactor / texture->scaleFactor;
      }
    }
    // Upright and unscaled by the matrix: only its translation counts.
    for (KyrPoint3d &p : c)
      p = KyrPoint3d{p.x * sx + middle.x, p.y * sy + middle.y, p.z};
  } else {
    // Here rotation and scale count too, so the corners need not form an upright box.
    middle = KyrTransform_transformPoint(matrix, KyrPoint3d{0, 0, 0});
    for (KyrPoint3d &p : c)
      p = KyrTransform_transformPoint(matrix, p);
  }
  // The layer's transformed origin, with the anchor offset added for text; it is not the mean of
  // the corners.
  if (center)
    *center = KyrPoint2d{middle.x, middle.y};
  if (corners)
    for (int i = 0; i < 4; ++i)
      corners[i] = KyrPoint2d{c[i].x, c[i].y};
  return true;
}

// Wraps four corners in an upright rectangle. Corners with x from 1 to 3 give centre 1 + 2 / 2 = 2
// and width 2.
KyrRectangle KyrRenderedLayers_getBoundingBox(const KyrPoint2d *corners) {
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  // Starts at 0, although that corner set the initial values, so that it is tested for NaN as
  // well. The test is needed because std::min and std::max can pass over a NaN without a trace.
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(corners[i].x) || std::isnan(corners[i].y))
      return KyrRectangle{KyrPoint2d{NAN, NAN}, KyrPoint2d{NAN, NAN}};
    minX = std::min(minX, corners[i].x);
    maxX = std::max(maxX, corners[i].x);
    minY = std::min(minY, corners[i].y);
    maxY = std::max(maxY, corners[i].y);
  }
  return KyrRectangle{KyrPoint2d{minX + (maxX - minX) / 2, minY + (maxY - minY) / 2},
                      KyrPoint2d{maxX - minX, maxY - minY}};
}

// Grows `rectangle` by the box of the object and, if asked, of its descendants. `rectangleValid`
// tells whether `rectangle` holds a box yet: the first box is stored as it is and later ones are
// joined to it, so a blank start does not pull the result towards the origin. The returned flag is
// the updated one.
bool KyrRenderedLayers_getRectRecursive(KyrRenderedLayers rl, const float *parentMatrix,
                                        KyrSceneObject object, bool includeChildren,
                                        KyrRectangle *rectangle, bool rectangleValid) {
  // A null object adds nothing, and what was gathered before still counts.
  if (!object)
    return rectangleValid;
  float m[16];
  composite(parentMatrix, object, m);
  KyrPoint2d corners[4];
  // An object that draws nothing, such as a plain group, is passed over here, but its matrix still
  // places its children.
  if (KyrRenderedLayers_getTransformedLayer2(rl, m, object, nullptr, corners)) {
    KyrRectangle box = KyrRenderedLayers_getBoundingBox(corners);
    *rectangle = rectangleValid ? KyrRectangle_union(*rectangle, box) : box;
    rectangleValid = true;
  }
  if (includeChildren) {
    KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(object);
    uint64_t count = KyrListGetCount_KyrSceneObject(children);
    // A call given true returns true, so the flag can only turn from false to true along the way.
    for (uint64_t i = 1; i <= count; ++i)
      if (KyrRenderedLayers_getRectRecursive(rl, m, KyrListGetValue_KyrSceneObject(children, i),
                                             true, rectangle, rectangleValid))
        rectangleValid = true;
  }
  return rectangleValid;
}

// Starts from the identity, so the rectangle lies in the frame of the object's parent: the
// object's own transform is in it, its ancestors' are not. When the result is false, `rectangle`
// is not written.
bool KyrRenderedLayers_getRect(KyrRenderedLayers rl, KyrSceneObject object, bool includeChildren,
                               KyrRectangle *rectangle) {
  return KyrRenderedLayers_getRectRecursive(rl, identityMatrix, object, includeChildren,
                                            rectangle, false);
}

bool KyrRenderedLayers_getTransformedLayer(KyrRenderedLayers rl, KyrList_KyrSceneObject ancestors,
                                           KyrSceneObject object, KyrPoint2d *center,
                                           KyrPoint2d *corners, bool includeChildren) {
  // If nothing can be measured, the corners stay NaN, and isPointInQuad finds no point inside
  // them. Unlike `center`, `corners` must not be null.
  for (int i = 0; i < 4; ++i)
    corners[i] = KyrPoint2d{NAN, NAN};
  KyrRectangle r;
  if (!KyrRenderedLayers_getRect(rl, object, includeChildren, &r))
    return false;
  float hx = r.size.x / 2, hy = r.size.y / 2;
  // Lower left, lower right, upper left, upper right: the order in which isPointInQuad splits a
  // quad into triangles.
  KyrPoint3d c[4] = {{r.center.x - hx, r.center.y - hy, 0}, {r.center.x + hx, r.center.y - hy, 0},
                     {r.center.x - hx, r.center.y + hy, 0}, {r.center.x + hx, r.center.y + hy, 0}};
  KyrPoint3d middle = KyrRenderedLayers_getQuadCenter(c);
  // The rectangle already holds the object's own transform.
  KyrRenderedLayers_applyTransforms(rl, ancestors, object, &middle, c, false);
  if (center)
    *center = KyrPoint2d{middle.x, middle.y};
  for (int i = 0; i < 4; ++i)
    corners[i] = KyrPoint2d{c[i].x, c[i].y};
  return true;
}

// Carries a point from the layer's own coordinates out to the scene: scaled by the shader's
// objectScale, then through the target's transform and its ancestors'. A target without a shader
// gives false.
bool KyrRenderedLayers_getTransformedPoint(KyrRenderedLayers rl, KyrList_KyrSceneObject ancestors,
                                           KyrSceneObject target, KyrPoint2d point,
                                           KyrPoint2d *outputPoint) {
  KyrShader shader = KyrSceneObject_getShader(target);
  if (!shader)
    return false;
  KyrPoint3d p{point.x * shader->objectScale, point.y * shader->objectScale, 0};
  KyrRenderedLayers_applyTransforms(rl, ancestors, target, &p, nullptr, true);
  if (outputPoint)
    *outputPoint = KyrPoint2d{p.x, p.y};
  return true;
}

// Undoes getTransformedPoint by inverting the whole chain and then dividing by objectScale. With a
// layer moved by (1, 0) and an objectScale of 2, the scene point (3, 0) becomes (2, 0), then (1,
// 0). A target without a shader skips the division instead of failing.
bool KyrRenderedLayers_getInverseTransformedPoint(KyrRenderedLayers, KyrList_KyrSceneObject ancestors,
                                                  KyrSceneObject target, KyrPoint2d point,
                                                  KyrPoint2d *outputPoint) {
  float chain[16], m[16], inverse[16];
  ancestorsMatrix(ancestors, chain);
  composite(chain, target, m);
  KyrTransform_invertMatrix4x4(m, inverse);
  KyrPoint3d p = KyrTransform_transformPoint(inverse, KyrPoint3d{point.x, point.y, 0});
  if (KyrShader shader = KyrSceneObject_getShader(target)) {
    p.x /= shader->objectScale;
    p.y /= shader->objectScale;
  }
  if (outputPoint)
    *outputPoint = KyrPoint2d{p.x, p.y};
  return true;
}

bool KyrRenderedLayers_getInverseTransformedPointLayer(KyrRenderedLayers rl, uint64_t id,
                                                       KyrPoint2d point, KyrPoint2d *outputPoint) {
  // Filled by the lookup and released on either return.
  Ancestors ancestors;
  KyrSceneObject found = nullptr;
  if (!KyrRenderedLayers_findLayerId(rl, id, ancestors.list, &found))
    return false;
  // An empty target: the point lands in the frame the found layer is placed in.
  KyrSceneObject empty = KyrSceneObject_makeEmpty();
  // The retain gives the release below a reference to drop, so the temporary object does not
  // outlive the call.
  KyrSceneObject_retain(empty);
  KyrRenderedLayers_getInverseTransformedPoint(rl, ancestors.list, empty, point, outputPoint);
  KyrSceneObject_release(empty);
  return true;
}

// Measures text in pixels and converts the result to scene units. The unnamed flag has no effect.
KyrPoint2d KyrRenderedLayers_getTextSize(KyrRenderedLayers rl, KyrText text, KyrFont font,
                                         bool scaleWithScene, bool, float verticalScale,
                                         float rotation, float wrapWidth) {
  // Unscaled text is divided by the window's width, so it needs known dimensions; text that scales
  // with the scene uses the default width and does not.
  if (!rl || (!scaleWithScene && (rl->pixelsWide == 0 || rl->pixelsHigh == 0)))
    return KyrPoint2d{0, 0};
  KyrRectangle r = KyrImage_getTextRectangle(text, font, rl->backingScaleFactor, verticalScale,
                                             rotation, wrapWidth);
  double w = r.size.x, h = r.size.y;
  // Written as a negation so that NaN is caught along with 0, before `w` becomes a divisor.
  if (!(w > 0))
    return KyrPoint2d{0, 0};
  // Text 200 pixels wide and 50 high in an 800-pixel window is 200 / 800 × 2 = 0.5 units wide and
  // 50 / 200 × 0.5 = 0.125 high.
  double width = scaleWithScene ? w / (rl->backingScaleFactor * KyrGraphicsWindowDefaultWidth) * 2
                                : w / double(rl->pixelsWide) * 2;
  return KyrPoint2d{float(width), float(h / w * width)};
}

// Splits the quad along the diagonal from corner 1 to corner 2 and tests both triangles, so the
// corners must come in rows, not in order around the edge.
bool KyrRenderedLayers_isPointInQuad(const KyrPoint2d *corners, KyrPoint2d point) {
  auto inTriangle = [&](KyrPoint2d p0, KyrPoint2d p1, KyrPoint2d p2) {
    // The area is signed by the winding. Its sign cancels when `s` and `t` are multiplied by the
    // reciprocal, so mirrored layers work too.
    float area = 0.5f * (-p1.y * p2.x + p0.y * (p2.x - p1.x) + p0.x * (p1.y - p2.y) + p1.x * p2.y);
    // A collapsed triangle has no inside and would lead to a division by zero; a NaN corner ends
    // here as well.
    if (area == 0 || std::isnan(area))
      return false;
    float reciprocal = float(1.0 / (2.0 * double(area)));
    // `s` and `t` measure the way from p0 towards p1 and p2. For (0, 0), (1, 0), (0, 1) and the
    // point (0.25, 0.25) both are 0.25 and their sum is 0.5, so it is inside. Points on an edge
    // count.
    float s = (p0.y * p2.x - p0.x * p2.y + (p2.y - p0.y) * point.x + (p0.x - p2.x) * point.y) * reciprocal;
    float t = (p0.x * p1.y - p0.y * p1.x + (p0.y - p1.y) * point.x + (p1.x - p0.x) * point.y) * reciprocal;
    return s >= 0 && t >= 0 && s + t <= 1;
  };
  return inTriangle(corners[0], corners[1], corners[2]) ||
         inTriangle(corners[3], corners[2], corners[1]);
}

// Tests the object, then its descendants depth first, and stops at the first hit. `parentMatrix`
// must leave out the object's own transform, which is added here.
bool KyrRenderedLayers_isPointInLayerRecursive(KyrRenderedLayers rl, const float *parentMatrix,
                                               KyrSceneObject object, KyrPoint2d point) {
  if (!object)
    return false;
  float m[16];
  composite(parentMatrix, object, m);
  KyrPoint2d corners[4];
  if (KyrRenderedLayers_getTransformedLayer2(rl, m, object, nullptr, corners) &&
      KyrRenderedLayers_isPointInQuad(corners, point))
    return true;
  // Children are tried even when the parent is missed, since they may reach beyond it or hang from
  // an object that draws nothing.
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(object);
  uint64_t count = KyrListGetCount_KyrSceneObject(children);
  for (uint64_t i = 1; i <= count; ++i)
    if (KyrRenderedLayers_isPointInLayerRecursive(rl, m, KyrListGetValue_KyrSceneObject(children, i),
                                                  point))
      return true;
  return false;
}

namespace {

// Whether the point is inside the window (its edges included).
bool isPointInWindow(KyrRenderedLayers rl, KyrPoint2d point) {
  // Half the window's height in scene units: 800×600 gives 0.75, so y runs from -0.75 to 0.75.
  float aspect = float(double(rl->pixelsHigh) / double(rl->pixelsWide));
  return !(point.x < -1 || point.x > 1 || point.y < -aspect || point.y > aspect);
}

// Does the work shared by the lookups by name and by id, which differ only in `find`. The window
// test comes first, so a point outside gives false without a search, even where the layer itself
// extends past the edge.
bool isPointInFoundLayer(KyrRenderedLayers rl, KyrPoint2d point,
                         const std::function<bool(KyrList_KyrSceneObject, KyrSceneObject *)> &find) {
  if (!rl || !isPointInWindow(rl, point))
    return false;
  Ancestors ancestors;
  KyrSceneObject layer = nullptr;
  if (!find(ancestors.list, &layer))
    return false;
  float m[16];
  // Covers the ancestors only; the recursive test adds the layer's own matrix.
  ancestorsMatrix(ancestors.list, m);
  return KyrRenderedLayers_isPointInLayerRecursive(rl, m, layer, point);
}

}  // namespace

// A hit on a descendant of the named layer counts as well.
bool KyrRenderedLayers_isPointInLayer(KyrRenderedLayers rl, KyrText name, KyrPoint2d point) {
  return isPointInFoundLayer(rl, point, [&](KyrList_KyrSceneObject ancestors, KyrSceneObject *layer) {
    return KyrRenderedLayers_findLayer(rl, name, ancestors, layer);
  });
}

bool KyrRenderedLayers_isPointInLayerId(KyrRenderedLayers rl, uint64_t id, KyrPoint2d point) {
  return isPointInFoundLayer(rl, point, [&](KyrList_KyrSceneObject ancestors, KyrSceneObject *layer) {
    return KyrRenderedLayers_findLayerId(rl, id, ancestors, layer);
  });
}

// Gathers over the interactions inside the layer: `pressed` is true if one of them is pressed,
// `released` and `clicked` if one has that type. A null record has no interactions to visit, and
// the outputs that were asked for are still written, as false.
void KyrRenderedLayers_getEventsInLayer(KyrRenderedLayers rl, uint64_t id, bool *any, bool *pressed,
                                        bool *released, bool *clicked) {
  bool a = false, p = false, r = false, c = false;
  uint64_t count = rl ? KyrListGetCount_KyrInteraction(rl->interactions) : 0;
  for (uint64_t i = 1; i <= count; ++i) {
    KyrInteraction interaction = KyrListGetValue_KyrInteraction(rl->interactions, i);
    // The layer is looked up and tested afresh for each interaction, by the position stored with
    // it.
    if (!KyrRenderedLayers_isPointInLayerId(rl, id, interaction.position))
      continue;
    a = true;
    p = p || interaction.isPressed;
    r = r || interaction.type == KyrInteractionType_Release;
    c = c || interaction.type == KyrInteractionType_Click;
  }
  if (any)
    *any = a;
  if (pressed)
    *pressed = p;
  if (released)
    *released = r;
  if (clicked)
    *clicked = c;
}

// Data type.

KyrRenderedLayers KyrRenderedLayers_makeFromJson(json_object *js) {
  // Anything but a JSON object gives null rather than an empty record.
  if (!js || json_object_get_type(js) != json_type_object)
    return nullptr;
  KyrRenderedLayers rl = KyrRenderedLayers_makeEmpty();
  json_object *value = nullptr;
  if (json_object_object_get_ex(js, "rootSceneObject", &value))
    KyrRenderedLayers_setRootSceneObject(rl, KyrSceneObject_makeFromJson(value));
  int64_t wide = 0, high = 0;
  if (json_object_object_get_ex(js, "pixelsWide", &value))
    wide = json_object_get_int64(value);
  if (json_object_object_get_ex(js, "pixelsHigh", &value))
    high = json_object_get_int64(value);
  rl->pixelsWide = uint64_t(wide);
  rl->pixelsHigh = uint64_t(high);
  // A missing size reads as 0, and one missing size is enough to make the dimensions count as
  // unknown.
  rl->hasRenderingDimensions = wide != 0 && high != 0;
  rl->backingScaleFactor = json_object_object_get_ex(js, "backingScaleFactor", &value)
                               ? float(KyrReal_makeFromJson(value))
                               : 1;
  if (json_object_object_get_ex(js, "interactions", &value))
    KyrRenderedLayers_setInteractions(rl, KyrList_KyrInteraction_makeFromJson(value));
  if (json_object_object_get_ex(js, "window", &value))
    KyrRenderedLayers_setWindow(rl, KyrWindowReference_makeFromJson(value));
  return rl;
}

// Writes just the parts that are present, so absent ones come back absent from makeFromJson. A
// null record gives null, which getString shows as "null".
json_object *KyrRenderedLayers_getJson(KyrRenderedLayers rl) {
  if (!rl)
    return nullptr;
  json_object *js = json_object_new_object();
  if (KyrSceneObject_isPopulated(rl->rootSceneObject))
    json_object_object_add(js, "rootSceneObject", KyrSceneObject_getJson(rl->rootSceneObject));
  if (rl->hasRenderingDimensions) {
    json_object_object_add(js, "pixelsWide", json_object_new_int64(int64_t(rl->pixelsWide)));
    json_object_object_add(js, "pixelsHigh", json_object_new_int64(int64_t(rl->pixelsHigh)));
    // Goes through KyrReal, as does the reading, so a scale that is not finite survives as text.
    json_object_object_add(js, "backingScaleFactor", KyrReal_getJson(rl->backingScaleFactor));
  }
  if (rl->hasWindow)
    json_object_object_add(js, "window", KyrWindowReference_getJson(rl->window));
  if (rl->interactions)
    json_object_object_add(js, "interactions", KyrList_KyrInteraction_getJson(rl->interactions));
  return js;
}

char *KyrRenderedLayers_getString(KyrRenderedLayers rl) {
  json_object *js = KyrRenderedLayers_getJson(rl);
  // Copied before the release below, because the serialised text belongs to `js`. The caller frees
  // the copy.
  char *text = strdup(js ? json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN) : "null");
  json_object_put(js);
  return text;
}

// Joins a paragraph each for the window, the size and the root object, in that order, leaving out
// the ones that are missing. With none of them, or a null record, the result is an empty string
// that the caller still frees.
char *KyrRenderedLayers_getSummary(KyrRenderedLayers rl) {
  std::string summary;
  if (rl && rl->hasWindow) {
    char *window = KyrWindowReference_getSummary(rl->window);
    char *part = KyrText_format("<p>%s</p>", window ? window : "");
    summary += part;
    free(part);
    free(window);
  }
  if (rl && rl->hasRenderingDimensions) {
    char *part = KyrText_format("<p>Size: %lu×%lu @ %gx</p>", (unsigned long)rl->pixelsWide,
                                (unsigned long)rl->pixelsHigh, double(rl->backingScaleFactor));
    summary += part;
    free(part);
  }
  if (rl && KyrSceneObject_isPopulated(rl->rootSceneObject)) {
    char *root = KyrSceneObject_getSummary(rl->rootSceneObject);
    char *part = KyrText_format("<p>%s</p>", root ? root : "");
    summary += part;
    free(part);
    free(root);
  }
  return strdup(summary.c_str());
}

void KyrRenderedLayers_retain(KyrRenderedLayers rl) { KyrRetain(rl); }
void KyrRenderedLayers_release(KyrRenderedLayers rl) { KyrRelease(rl); }
