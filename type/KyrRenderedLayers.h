#pragma once
// KyrRenderedLayers: what a layer window last drew: its root layer, the pointer interactions
// over the window, the rendered size in pixels with the backing scale factor, and the window.
// The on-screen controls use it to find where their layers ended up, to hit-test pointer
// positions against them and to turn window positions into layer coordinates.
//
// A reference-counted heap value. Coordinates are the window's unit coordinates: x from -1
// (left) to 1 (right), y up, spanning ± pixelsHigh ÷ pixelsWide. Layer geometry is 2D: the z
// of every point is carried along and ignored. A layer quad's corners come in the order
// bottom-left, bottom-right, top-left, top-right (its mesh's first four positions).
//
// JSON: {"rootSceneObject", "pixelsWide", "pixelsHigh", "backingScaleFactor", "window",
// "interactions"}, each member only when it is set.
//
// A value is changed only by its owner while nobody else reads it. KyrRenderedLayers_update
// and KyrRenderedLayers_getSummary wait for the main thread when there is a window.

#include "type/KyrFont.h"
#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrRectangle.h"
#include "type/KyrSceneObject.h"
#include "type/KyrText.h"
#include "type/KyrWindowReference.h"

#include <cstdint>

struct json_object;

typedef struct _KyrRenderedLayers {
  KyrList_KyrInteraction interactions;  ///< owned, may be NULL
  KyrSceneObject rootSceneObject;       ///< owned, may be NULL
  uint64_t pixelsWide, pixelsHigh;
  float backingScaleFactor;  ///< 1 at creation
  bool hasRenderingDimensions;  ///< the three above are meaningful
  KyrWindowReference window;    ///< owned, may be NULL
  bool hasWindow;               ///< a window was stored, even a NULL one
} *KyrRenderedLayers;

extern const char *KyrRenderedLayers__moduleDetails;

// Construction and fields. Setters retain the new value before releasing the old one.

KyrRenderedLayers KyrRenderedLayers_makeEmpty(void);
KyrRenderedLayers KyrRenderedLayers_make(KyrSceneObject rootSceneObject, uint64_t pixelsWide,
                                         uint64_t pixelsHigh, float backingScaleFactor,
                                         KyrList_KyrInteraction interactions);
KyrRenderedLayers KyrRenderedLayers_makeWithWindow(KyrSceneObject rootSceneObject,
                                                   uint64_t pixelsWide, uint64_t pixelsHigh,
                                                   KyrWindowReference window,
                                                   KyrList_KyrInteraction interactions,
                                                   float backingScaleFactor);
void KyrRenderedLayers_setWindow(KyrRenderedLayers renderedLayers, KyrWindowReference window);
void KyrRenderedLayers_setInteractions(KyrRenderedLayers renderedLayers,
                                       KyrList_KyrInteraction interactions);
void KyrRenderedLayers_setRootSceneObject(KyrRenderedLayers renderedLayers, KyrSceneObject object);
void KyrRenderedLayers_setRenderingDimensions(KyrRenderedLayers renderedLayers, uint64_t pixelsWide,
                                              uint64_t pixelsHigh, float backingScaleFactor);
KyrList_KyrInteraction KyrRenderedLayers_getInteractions(KyrRenderedLayers renderedLayers);
KyrSceneObject KyrRenderedLayers_getRootSceneObject(KyrRenderedLayers renderedLayers);
/// False (outputs untouched) while the rendered size is unknown.
bool KyrRenderedLayers_getRenderingDimensions(KyrRenderedLayers renderedLayers, uint64_t *pixelsWide,
                                              uint64_t *pixelsHigh, float *backingScaleFactor);
/// False (output untouched) when no window was stored.
bool KyrRenderedLayers_getWindow(KyrRenderedLayers renderedLayers, KyrWindowReference *window);
/// Whether `newer` carries a window other than this value's.
bool KyrRenderedLayers_windowChanged(KyrRenderedLayers renderedLayers, KyrRenderedLayers newer);
/// Takes over the newer value's interactions, and its root and window when it has them; then
/// re-reads the window's size, reporting whether it changed (or was read for the first time).
void KyrRenderedLayers_update(KyrRenderedLayers renderedLayers, KyrRenderedLayers newer,
                              bool *renderingDimensionsChanged);

// Lookup and geometry. `ancestors` lists the path from the root to the found object's parent.

bool KyrRenderedLayers_findLayer(KyrRenderedLayers renderedLayers, KyrText name,
                                 KyrList_KyrSceneObject ancestors, KyrSceneObject *layer);
bool KyrRenderedLayers_findLayerId(KyrRenderedLayers renderedLayers, uint64_t id,
                                   KyrList_KyrSceneObject ancestors, KyrSceneObject *layer);
/// Carries the point (and the corners, when given) from the target's frame (with
/// `includeTarget`, from inside the target) through the ancestors into window coordinates.
/// A target drawn at pixel size is only moved, never turned or scaled.
void KyrRenderedLayers_applyTransforms(KyrRenderedLayers renderedLayers,
                                       KyrList_KyrSceneObject ancestors, KyrSceneObject target,
                                       KyrPoint3d *point, KyrPoint3d *corners, bool includeTarget);
/// The first four vertex positions of the object's mesh; false without four.
bool KyrRenderedLayers_getLayerCorners(KyrSceneObject object, KyrPoint3d *corners);
KyrPoint3d KyrRenderedLayers_getQuadCenter(const KyrPoint3d *corners);
/// Where the object's own quad lands under its composite matrix; false for objects without a
/// quad, a shader or a text, and for real-size objects without a texture.
bool KyrRenderedLayers_getTransformedLayer2(KyrRenderedLayers renderedLayers, const float *matrix,
                                            KyrSceneObject object, KyrPoint2d *center,
                                            KyrPoint2d *corners);
/// The box of four corners; all NaN when a corner is.
KyrRectangle KyrRenderedLayers_getBoundingBox(const KyrPoint2d *corners);
/// The box of the object's quad (and its descendants' with `includeChildren`) in the
/// object's parent's frame.
bool KyrRenderedLayers_getRect(KyrRenderedLayers renderedLayers, KyrSceneObject object,
                               bool includeChildren, KyrRectangle *rectangle);
bool KyrRenderedLayers_getRectRecursive(KyrRenderedLayers renderedLayers, const float *parentMatrix,
                                        KyrSceneObject object, bool includeChildren,
                                        KyrRectangle *rectangle, bool rectangleValid);
/// The layer's box as it lands in the window: its centre and corners (NaN when it can't be
/// placed).
bool KyrRenderedLayers_getTransformedLayer(KyrRenderedLayers renderedLayers,
                                           KyrList_KyrSceneObject ancestors, KyrSceneObject object,
                                           KyrPoint2d *center, KyrPoint2d *corners,
                                           bool includeChildren);
/// A point of the target's own frame in window coordinates; false for a target without a shader.
bool KyrRenderedLayers_getTransformedPoint(KyrRenderedLayers renderedLayers,
                                           KyrList_KyrSceneObject ancestors, KyrSceneObject target,
                                           KyrPoint2d point, KyrPoint2d *outputPoint);
/// A window point in the target's own frame (the exact inverse of the above).
bool KyrRenderedLayers_getInverseTransformedPoint(KyrRenderedLayers renderedLayers,
                                                  KyrList_KyrSceneObject ancestors,
                                                  KyrSceneObject target, KyrPoint2d point,
                                                  KyrPoint2d *outputPoint);
/// A window point in the frame in which the layer with the id is placed (its parent's).
bool KyrRenderedLayers_getInverseTransformedPointLayer(KyrRenderedLayers renderedLayers,
                                                       uint64_t id, KyrPoint2d point,
                                                       KyrPoint2d *outputPoint);
/// The text's size in window units: measured against the default window width × the backing
/// scale when it scales with the scene, else against the rendered width ((0, 0) while that is
/// unknown). `includeTrailingWhitespace` has no effect.
KyrPoint2d KyrRenderedLayers_getTextSize(KyrRenderedLayers renderedLayers, KyrText text,
                                         KyrFont font, bool scaleWithScene,
                                         bool includeTrailingWhitespace, float verticalScale,
                                         float rotation, float wrapWidth);
/// Inside or on an edge of the quad of four corners (in quad order).
bool KyrRenderedLayers_isPointInQuad(const KyrPoint2d *corners, KyrPoint2d point);
bool KyrRenderedLayers_isPointInLayerRecursive(KyrRenderedLayers renderedLayers,
                                               const float *parentMatrix, KyrSceneObject object,
                                               KyrPoint2d point);
/// Whether the point is in the window and on the layer or one of its descendants.
bool KyrRenderedLayers_isPointInLayer(KyrRenderedLayers renderedLayers, KyrText name,
                                      KyrPoint2d point);
bool KyrRenderedLayers_isPointInLayerId(KyrRenderedLayers renderedLayers, uint64_t id,
                                        KyrPoint2d point);
/// Over the interactions on the layer with the id: any at all, a pressed one, a release, a click.
void KyrRenderedLayers_getEventsInLayer(KyrRenderedLayers renderedLayers, uint64_t id, bool *any,
                                        bool *pressed, bool *released, bool *clicked);

// Data type.

KyrRenderedLayers KyrRenderedLayers_makeFromJson(struct json_object *js);
struct json_object *KyrRenderedLayers_getJson(KyrRenderedLayers renderedLayers);
char *KyrRenderedLayers_getString(KyrRenderedLayers renderedLayers);
char *KyrRenderedLayers_getSummary(KyrRenderedLayers renderedLayers);
void KyrRenderedLayers_retain(KyrRenderedLayers renderedLayers);
void KyrRenderedLayers_release(KyrRenderedLayers renderedLayers);
