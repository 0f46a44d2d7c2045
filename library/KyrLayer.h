#pragma once
// KyrLayer: the 2D face of a scene object. The same counted KyrSceneObject, built and measured
// with 2D values: quads of images, colours and shapes, groups of layers under a 2D transform,
// re-anchoring, and the bounding rectangle of a layer tree.
//
// Units: a window's width spans 2 (x from -1 to 1), y up; n pixels are n × 2 ÷ the rendered
// width. Rotations given to makers are degrees. Measuring functions take the viewport's size in
// pixels and its backing scale factor; callers that don't know the window pass -1 for all three.

#include "type/KyrAnchor.h"
#include "type/KyrBoolean.h"
#include "type/KyrColor.h"
#include "type/KyrImage.h"
#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrRectangle.h"
#include "type/KyrSceneObject.h"
#include "type/KyrText.h"
#include "type/KyrTransform.h"

#include <cstdint>

struct json_object;

typedef KyrSceneObject KyrLayer;

extern const char *KyrLayer__moduleDetails;

// Makers. Quads are named with `name` (retained); NULL images give NULL layers.

KyrLayer KyrLayer_makeEmpty(void);
/// An image quad; `fixed` 0: `size` is the width, else the height.
KyrLayer KyrLayer_make(KyrText name, KyrImage image, KyrPoint2d center, KyrReal rotation,
                       KyrReal size, int32_t fixed, KyrReal alpha);
/// An image quad whose size is the transform's scale.
KyrLayer KyrLayer_makeWithTransform(KyrText name, KyrImage image, KyrReal alpha,
                                    KyrTransform2d transform);
/// An image shown at its pixel size.
KyrLayer KyrLayer_makeRealSize(KyrText name, KyrImage image, KyrPoint2d center, KyrReal alpha,
                               KyrBoolean preservePhysicalSize);
/// A group of a blurred, recoloured shadow and the image over it.
KyrLayer KyrLayer_makeWithShadow(KyrText name, KyrImage image, KyrPoint2d center,
                                 KyrReal rotation, KyrReal size, KyrReal alpha,
                                 KyrColor shadowColor, KyrReal shadowBlur, KyrReal shadowAngle,
                                 KyrReal shadowDistance);
KyrLayer KyrLayer_makeRealSizeWithShadow(KyrText name, KyrImage image, KyrPoint2d center,
                                         KyrReal alpha, KyrBoolean preservePhysicalSize,
                                         KyrColor shadowColor, KyrReal shadowBlur,
                                         KyrReal shadowAngle, KyrReal shadowDistance);
KyrLayer KyrLayer_makeColor(KyrText name, KyrColor color, KyrPoint2d center, KyrReal rotation,
                            KyrReal width, KyrReal height);
/// An ellipse `width` wide and `height` high (on a quad twice as large).
KyrLayer KyrLayer_makeOval(KyrText name, KyrColor color, KyrPoint2d center, KyrReal rotation,
                           KyrReal width, KyrReal height, KyrReal sharpness);
KyrLayer KyrLayer_makeCheckmark(KyrText name, KyrColor fillColor, KyrColor outlineColor,
                                KyrReal outlineThickness, KyrPoint2d center, KyrReal rotation,
                                KyrReal width, KyrReal height);
/// A rectangle with rounded corners, `width` × `height` (on a quad twice as large).
KyrLayer KyrLayer_makeRoundedRectangle(KyrText name, KyrColor color, KyrPoint2d center,
                                       KyrReal rotation, KyrReal width, KyrReal height,
                                       KyrReal sharpness, KyrReal roundness);
KyrLayer KyrLayer_makeLinearGradient(KyrText name, KyrList_KyrColor colors, KyrPoint2d start,
                                     KyrPoint2d end, KyrPoint2d center, KyrReal rotation,
                                     KyrReal width, KyrReal height, KyrReal noiseAmount);
KyrLayer KyrLayer_makeRadialGradient(KyrText name, KyrList_KyrColor colors,
                                     KyrPoint2d gradientCenter, KyrReal radius, KyrPoint2d center,
                                     KyrReal rotation, KyrReal width, KyrReal height,
                                     KyrReal noiseAmount);
/// A group (no name, id 0) holding the layers of the list in order; the list is not kept.
KyrLayer KyrLayer_makeGroup(KyrList_KyrLayer childLayers, KyrTransform2d transform);
KyrLayer KyrLayer_makeGroup2(KyrLayer layer1, KyrLayer layer2, KyrTransform2d transform);
KyrLayer KyrLayer_makeGroup3(KyrLayer layer1, KyrLayer layer2, KyrLayer layer3,
                             KyrTransform2d transform);

// Operations.

uint64_t KyrLayer_getId(KyrLayer layer);
void KyrLayer_setId(KyrLayer layer, uint64_t id);
/// A new list of the child layers, or NULL when there are none.
KyrList_KyrLayer KyrLayer_getChildLayers(KyrLayer layer);
/// Wraps the layer in a group so that the anchor's edge or corner of the layer lies where the
/// layer's centre was; the layer itself is changed and owned by the group. The centred anchor
/// gives the layer back unchanged; NULL gives NULL.
KyrLayer KyrLayer_setAnchor(KyrLayer layer, KyrAnchor anchor, int64_t viewportWidth,
                            int64_t viewportHeight, float backingScaleFactor);
/// The 2D box of the layer tree in its parent's coordinates; centre (NaN, NaN) for a tree
/// with nothing to measure.
KyrRectangle KyrLayer_getBoundingRectangle(KyrLayer layer, int64_t viewportWidth,
                                           int64_t viewportHeight, float backingScaleFactor);
KyrRectangle KyrLayer_getBoundingRectangleWithSceneObject(KyrSceneObject object,
                                                          int64_t viewportWidth,
                                                          int64_t viewportHeight,
                                                          float backingScaleFactor);
bool KyrLayer_isPopulated(KyrLayer layer);

// Data type: the scene object's forms.

KyrLayer KyrLayer_makeFromJson(struct json_object *js);
struct json_object *KyrLayer_getJson(KyrLayer layer);
char *KyrLayer_getSummary(KyrLayer layer);
char *KyrLayer_getString(KyrLayer layer);
void KyrLayer_retain(KyrLayer layer);
void KyrLayer_release(KyrLayer layer);
