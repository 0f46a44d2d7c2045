// 2D layers: makers, groups, anchoring and the bounding rectangle.

#include "library/KyrLayer.h"

#include "library/KyrImageBlur.h"
#include "library/KyrImageText.h"
#include "library/KyrSceneText.h"
#include "library/KyrShaderGradient.h"
#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Static JSON text built by joining adjacent string literals, so every inner quote needs its
// backslash and no comma may stand between the pieces.
const char *KyrLayer__moduleDetails =
    "{\"title\":\"Layer\",\"description\":\"A 2D object that can be rendered to a window or "
    "image.\",\"keywords\":[\"2D\",\"sprite\",\"image\",\"shape\",\"group\",\"anchor\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrSceneObject\",\"KyrImage\",\"KyrShader\","
    "\"KyrImageBlur\",\"KyrImageText\",\"KyrSceneText\",\"KyrList_KyrLayer\"]}";

namespace {

// Lifts a 2D point into the scene at depth 0, which is where the makers here place their layers.
KyrPoint3d point3(KyrPoint2d p) { return KyrPoint3d{p.x, p.y, 0}; }

// A quad of the shader at the centre, turned by `rotation` degrees, scaled to width × height.
KyrLayer quad(KyrText name, KyrShader shader, KyrPoint2d center, KyrReal rotation, KyrReal width,
              KyrReal height) {
  // Only the z component of the rotation is set, so the quad turns within the window's plane. The
  // angle stays in degrees here, unlike the radians that KyrTransform2d_make is given in
  // makeWithShadow.
  KyrLayer layer = KyrSceneObject_makeQuad(shader, point3(center), KyrPoint3d{0, 0, float(rotation)},
                                           width, height);
  KyrSceneObject_setName(layer, name);
  return layer;
}

// Builds two image layers, the shadow and the picture, and returns them in an unrotated, unscaled
// group. Position, rotation and size are therefore already worked into each child. The two
// neighbouring flags come in the order preservePhysicalSize, realSize; both are booleans, so
// swapping them at a call would compile unnoticed.
KyrLayer makeWithShadow(KyrText name, KyrImage image, bool preservePhysicalSize, bool realSize,
                        KyrPoint2d center, KyrReal rotation, KyrReal size, KyrReal alpha,
                        KyrColor shadowColor, KyrReal shadowBlur, KyrReal shadowAngle,
                        KyrReal shadowDistance) {
  if (!image)
    return nullptr;
  // The matrix of the picture's own placement: scale by `size`, turn by `rotation`, move to
  // `center`. It is used to carry the shadow's offset into the same frame, and it maps the origin
  // back to `center`.
  float m[16];
  KyrTransform_getMatrix(KyrTransform_makeFrom2d(KyrTransform2d_make(
                             center, float(rotation * M_PI / 180), KyrPoint2d{float(size), float(size)})),
                         m);
  KyrPoint3d imageCenter = KyrTransform_transformPoint(m, KyrPoint3d{0, 0, 0});
  KyrLayer imageLayer = KyrLayer_make(name, image, KyrPoint2d{imageCenter.x, imageCenter.y},
                                      rotation, size, 0, alpha);
  KyrSceneObject_setRealSize(imageLayer, realSize);
  KyrSceneObject_setPreservePhysicalSize(imageLayer, preservePhysicalSize);

  // A list of one colour is the map that recolours the picture. The list, both intermediate images
  // and the blur are retained while this function works with them and released at the end, once
  // the layers have been built.
  KyrList_KyrColor colors = KyrListCreateWithCount_KyrColor(1, shadowColor);
  KyrList_KyrColor_retain(colors);
  KyrImage shadowColored = KyrImage_mapColors(image, colors, 1);
  KyrImage_retain(shadowColored);
  KyrImageBlur blur = KyrImageBlur_make();
  KyrImageBlur_retain(blur);
  KyrImage shadowImage = KyrImageBlur_blur(blur, shadowColored, nullptr, KyrBlurShape_Gaussian,
                                           true, shadowBlur, 1);
  KyrImage_retain(shadowImage);

  // The offset is a polar one, in units of the picture's size and turned along with it. With size
  // 0.5, distance 0.1 and angle 0 the shadow lies 0.05 to the right; with a rotation of 90 degrees
  // it lies 0.05 above instead.
  float a = float(shadowAngle * M_PI / 180);
  KyrPoint3d shadowCenter = KyrTransform_transformPoint(
      m, KyrPoint3d{float(shadowDistance * cosf(a)), float(shadowDistance * sinf(a)), 0});
  KyrLayer shadowLayer = nullptr;
  // When the blur yields no image the shadow layer stays NULL, and the group further down then
  // holds just the picture.
  if (shadowImage)
    shadowLayer = KyrLayer_make(nullptr, shadowImage, KyrPoint2d{shadowCenter.x, shadowCenter.y},
                                rotation,
                                size * double(shadowImage->pixelsWide) / double(image->pixelsWide),
                                0, alpha);
  KyrSceneObject_setRealSize(shadowLayer, realSize);
  KyrSceneObject_setPreservePhysicalSize(shadowLayer, preservePhysicalSize);

  // Order matters: the shadow goes in before the picture, and KyrLayer_makeGroup keeps the order
  // of the list.
  KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
  KyrList_KyrLayer_retain(layers);
  if (shadowLayer)
    KyrListAppendValue_KyrLayer(layers, shadowLayer);
  KyrListAppendValue_KyrLayer(layers, imageLayer);
  KyrLayer group = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());

  KyrList_KyrLayer_release(layers);
  KyrImage_release(shadowImage);
  KyrImageBlur_release(blur);
  KyrImage_release(shadowColored);
  KyrList_KyrColor_release(colors);
  return group;
}

// The marker for "nothing to measure". Callers must test the centre with isnan, because NaN
// compares unequal even to itself; the zero size alone does not tell it from a real but empty box.
KyrRectangle noRectangle() { return KyrRectangle{KyrPoint2d{NAN, NAN}, KyrPoint2d{0, 0}}; }

}  // namespace

KyrLayer KyrLayer_makeEmpty(void) { return KyrSceneObject_makeEmpty(); }

KyrLayer KyrLayer_make(KyrText name, KyrImage image, KyrPoint2d center, KyrReal rotation,
                       KyrReal size, int32_t fixed, KyrReal alpha) {
  if (!image)
    return nullptr;
  // Shares its argument order with KyrSceneObject_makeImage, so `size` and `fixed` are handed on
  // untouched, while the centre gains a zero depth and the rotation becomes a turn about z.
  KyrLayer layer = KyrSceneObject_makeImage(image, point3(center), KyrPoint3d{0, 0, float(rotation)},
                                            size, fixed, alpha);
  KyrSceneObject_setName(layer, name);
  return layer;
}

KyrLayer KyrLayer_makeWithTransform(KyrText name, KyrImage image, KyrReal alpha,
                                    KyrTransform2d transform) {
  if (!image)
    return nullptr;
  // The 2D transform holds radians and the scene object takes degrees, hence the factor: 1.5708
  // becomes about 90. The size of 2 given here does not last, since setScale replaces the scale
  // below.
  KyrLayer layer = KyrSceneObject_makeImage(image, point3(transform.translation),
                                            KyrPoint3d{0, 0, float(transform.rotation * 57.29578)},
                                            2, 0, alpha);
  KyrSceneObject_setName(layer, name);
  // The quad's size is the transform's scale alone.
  KyrSceneObject_setScale(layer, KyrPoint3d{transform.scale.x, transform.scale.y, 1});
  return layer;
}

KyrLayer KyrLayer_makeRealSize(KyrText name, KyrImage image, KyrPoint2d center, KyrReal alpha,
                               KyrBoolean preservePhysicalSize) {
  // The size of 0 is only a placeholder. With the real-size flag set, the measuring code below
  // takes the layer's extent from the texture's pixels and the viewport rather than from this
  // value.
  KyrLayer layer = KyrLayer_make(name, image, center, 0, 0, 0, alpha);
  KyrSceneObject_setRealSize(layer, true);
  KyrSceneObject_setPreservePhysicalSize(layer, preservePhysicalSize);
  return layer;
}

KyrLayer KyrLayer_makeWithShadow(KyrText name, KyrImage image, KyrPoint2d center,
                                 KyrReal rotation, KyrReal size, KyrReal alpha,
                                 KyrColor shadowColor, KyrReal shadowBlur, KyrReal shadowAngle,
                                 KyrReal shadowDistance) {
  // The two false flags are preservePhysicalSize and realSize, so the shadowed picture keeps the
  // width given by `size`.
  return makeWithShadow(name, image, false, false, center, rotation, size, alpha, shadowColor,
                        shadowBlur, shadowAngle, shadowDistance);
}

KyrLayer KyrLayer_makeRealSizeWithShadow(KyrText name, KyrImage image, KyrPoint2d center,
                                         KyrReal alpha, KyrBoolean preservePhysicalSize,
                                         KyrColor shadowColor, KyrReal shadowBlur,
                                         KyrReal shadowAngle, KyrReal shadowDistance) {
  // Rotation 0 and size 1 make the placement matrix a plain move, so the shadow's distance is used
  // unscaled: 0.1 at angle 0 shifts it by exactly 0.1.
  return makeWithShadow(name, image, preservePhysicalSize, true, center, 0, 1, alpha, shadowColor,
                        shadowBlur, shadowAngle, shadowDistance);
}

KyrLayer KyrLayer_makeColor(KyrText name, KyrColor color, KyrPoint2d center, KyrReal rotation,
                            KyrReal width, KyrReal height) {
  return quad(name, KyrShader_makeUnlitColorShader(color), center, rotation, width, height);
}

KyrLayer KyrLayer_makeOval(KyrText name, KyrColor color, KyrPoint2d center, KyrReal rotation,
                           KyrReal width, KyrReal height, KyrReal sharpness) {
  // Both sides are doubled because `width` and `height` describe the ellipse and not the quad that
  // carries it; changing the factor here without the shader would change the visible size.
  return quad(name, KyrShader_makeUnlitCircleShader(color, sharpness), center, rotation,
              2 * width, 2 * height);
}

KyrLayer KyrLayer_makeCheckmark(KyrText name, KyrColor fillColor, KyrColor outlineColor,
                                KyrReal outlineThickness, KyrPoint2d center, KyrReal rotation,
                                KyrReal width, KyrReal height) {
  return quad(name, KyrShader_makeUnlitCheckmarkShader(fillColor, outlineColor, float(outlineThickness)),
              center, rotation, width, height);
}

KyrLayer KyrLayer_makeRoundedRectangle(KyrText name, KyrColor color, KyrPoint2d center,
                                       KyrReal rotation, KyrReal width, KyrReal height,
                                       KyrReal sharpness, KyrReal roundness) {
  // The ratio is taken from the undoubled sides, and doubling both leaves it the same: 1 by 0.5
  // gives 2, as does 2 by 1. A height of 0 gives no usable ratio.
  return quad(name,
              KyrShader_makeUnlitRoundedRectangleShader(color, sharpness, roundness, width / height),
              center, rotation, 2 * width, 2 * height);
}

KyrLayer KyrLayer_makeLinearGradient(KyrText name, KyrList_KyrColor colors, KyrPoint2d start,
                                     KyrPoint2d end, KyrPoint2d center, KyrReal rotation,
                                     KyrReal width, KyrReal height, KyrReal noiseAmount) {
  KyrShader shader = KyrShader_makeLinearGradientShader();
  // The colours and the gradient's points live in the shader, so they are set before the quad is
  // built around it; the quad's own centre, rotation and size are separate from `start` and `end`.
  KyrShader_setLinearGradientShaderValues(shader, colors, start, end, 1, noiseAmount);
  return quad(name, shader, center, rotation, width, height);
}

KyrLayer KyrLayer_makeRadialGradient(KyrText name, KyrList_KyrColor colors,
                                     KyrPoint2d gradientCenter, KyrReal radius, KyrPoint2d center,
                                     KyrReal rotation, KyrReal width, KyrReal height,
                                     KyrReal noiseAmount) {
  KyrShader shader = KyrShader_makeRadialGradientShader();
  // Unlike the linear gradient, this one is also told the quad's width and height, so the same two
  // values must go to the shader and to the quad.
  KyrShader_setRadialGradientShaderValues(shader, colors, gradientCenter, radius, width, height,
                                          noiseAmount);
  return quad(name, shader, center, rotation, width, height);
}

KyrLayer KyrLayer_makeGroup(KyrList_KyrLayer childLayers, KyrTransform2d transform) {
  // The group starts with a fresh, empty child list, which is then fetched back and filled in
  // place. Because the children are copied over one by one, later changes to `childLayers` do not
  // reach the group.
  KyrLayer group = KyrSceneObject_makeGroup(KyrListCreate_KyrSceneObject(),
                                            KyrTransform_makeFrom2d(transform));
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(group);
  uint64_t count = KyrListGetCount_KyrLayer(childLayers);
  // The lists count from 1, so the loop runs up to and including `count`; an empty list leaves an
  // empty group.
  for (uint64_t i = 1; i <= count; ++i)
    KyrListAppendValue_KyrSceneObject(children, KyrListGetValue_KyrLayer(childLayers, i));
  return group;
}

KyrLayer KyrLayer_makeGroup2(KyrLayer layer1, KyrLayer layer2, KyrTransform2d transform) {
  // The list is just a carrier for the arguments. It is retained for as long as it is in use and
  // released after KyrLayer_makeGroup has copied its entries, in the order layer1, layer2.
  KyrList_KyrLayer list = KyrListCreate_KyrLayer();
  KyrList_KyrLayer_retain(list);
  KyrListAppendValue_KyrLayer(list, layer1);
  KyrListAppendValue_KyrLayer(list, layer2);
  KyrLayer group = KyrLayer_makeGroup(list, transform);
  KyrList_KyrLayer_release(list);
  return group;
}

KyrLayer KyrLayer_makeGroup3(KyrLayer layer1, KyrLayer layer2, KyrLayer layer3,
                             KyrTransform2d transform) {
  // Same scheme as KyrLayer_makeGroup2, with a third entry; the list can go once the group has its
  // own copy of the entries.
  KyrList_KyrLayer list = KyrListCreate_KyrLayer();
  KyrList_KyrLayer_retain(list);
  KyrListAppendValue_KyrLayer(list, layer1);
  KyrListAppendValue_KyrLayer(list, layer2);
  KyrListAppendValue_KyrLayer(list, layer3);
  KyrLayer group = KyrLayer_makeGroup(list, transform);
  KyrList_KyrLayer_release(list);
  return group;
}

uint64_t KyrLayer_getId(KyrLayer layer) { return KyrSceneObject_getId(layer); }
void KyrLayer_setId(KyrLayer layer, uint64_t id) { KyrSceneObject_setId(layer, id); }

// Copies the children into a separate list, so appending to the result does not add children to
// the layer. The list is returned unretained, and a caller that keeps it has to retain it.
KyrList_KyrLayer KyrLayer_getChildLayers(KyrLayer layer) {
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(layer);
  uint64_t count = KyrListGetCount_KyrSceneObject(children);
  if (!count)
    return nullptr;
  KyrList_KyrLayer list = KyrListCreate_KyrLayer();
  for (uint64_t i = 1; i <= count; ++i)
    KyrListAppendValue_KyrLayer(list, KyrListGetValue_KyrSceneObject(children, i));
  return list;
}

KyrRectangle KyrLayer_getBoundingRectangle(KyrLayer layer, int64_t viewportWidth,
                                           int64_t viewportHeight, float backingScaleFactor) {
  // A layer and a scene object are the same type, so this passes straight on to the recursive
  // version, which also has to visit children.
  return KyrLayer_getBoundingRectangleWithSceneObject(layer, viewportWidth, viewportHeight,
                                                      backingScaleFactor);
}

// Measures the object itself first, as text or as a shaded quad, and then joins in the box of each
// child. A child's result comes back in this object's coordinates and is mapped through this
// object's matrix before the union, so each level of the recursion applies one transform. A NULL
// object gives the NaN marker.
KyrRectangle KyrLayer_getBoundingRectangleWithSceneObject(KyrSceneObject object,
                                                          int64_t viewportWidth,
                                                          int64_t viewportHeight,
                                                          float backingScaleFactor) {
  KyrRectangle rect = noRectangle();
  if (!object)
    return rect;
  float own[16];
  KyrTransform_getMatrix(KyrSceneObject_getTransform(object), own);

  if (KyrSceneObject_getType(object) == KyrSceneObjectSubType_Text) {
    KyrText text = KyrSceneObject_getText(object);
    KyrFont font = KyrSceneObject_getTextFont(object);
    // An unknown backing scale factor (-1) measures the text at scale 1, not at a negative size.
    float measuringScale = backingScaleFactor > 0 ? backingScaleFactor : 1;
    // Picks the pixel width that stands for the window's span of 2. Text that scales with the
    // scene uses the default window width, so its box does not follow the real viewport. An
    // unknown viewport or scale factor of -1 makes the width negative and leads to the fallback
    // branch.
    int64_t width = viewportWidth;
    if (KyrSceneObject_shouldTextScaleWithScene(object))
      width = int64_t(KyrGraphicsWindowDefaultWidth * backingScaleFactor);
    if (width > 0) {
      rect = KyrImage_getTextRectangle(text, font, measuringScale, 1, 0,
                                       KyrSceneObject_getTextWrapWidth(object));
      // Pixels become scene units, and both axes are divided by the width so that the units stay
      // square: text 300 by 60 pixels in a width of 1200 measures 0.5 by 0.1.
      rect.size = KyrPoint2d{float(rect.size.x * 2.0 / width), float(rect.size.y * 2.0 / width)};
      // The anchor's offset is a fraction of the text's own size, so it is applied after the size
      // is in scene units and before the object's transform.
      if (KyrSceneObject_getMesh(object)) {
        KyrPoint2d offset = KyrAnchor_getOffset(KyrSceneText_getAnchor(object));
        rect.center.x += offset.x * rect.size.x;
        rect.center.y += offset.y * rect.size.y;
      }
      rect = KyrTransform_transformRectangle(own, rect);
    } else {
      // Without a known width the text is measured unwrapped and against the default window width.
      // Only the object's translation is applied here; its rotation and scale do not enter.
      rect = KyrImage_getTextRectangle(text, font, measuringScale, 1, 0, INFINITY);
      KyrPoint3d t = KyrSceneObject_getTranslation(object);
      rect.center = KyrPoint2d{t.x, t.y};
      rect.size = KyrPoint2d{float(rect.size.x * 2.0 / KyrGraphicsWindowDefaultWidth),
                             float(rect.size.y * 2.0 / KyrGraphicsWindowDefaultWidth)};
    }
  }

  float m[16];
  // Starts as the object's own matrix and is replaced just for real-size images. Whichever one
  // ends up in `m` places both this object's quad and its children.
  std::copy(own, own + 16, m);
  if (KyrShader shader = KyrSceneObject_getShader(object)) {
    KyrImage texture = KyrShader_getUniform_KyrImage(shader, "texture");
    if (texture && KyrSceneObject_isRealSize(object)) {
      unsigned int vertexCount = 0;
      float *positions = nullptr;
      KyrMesh_getCPUBuffers(KyrSceneObject_getMesh(object), &vertexCount, &positions, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
      // The billboard matrix is given the first vertex's x and y; a mesh without CPU-side
      // positions falls back to the origin rather than reading through a null pointer.
      KyrPoint2d first = positions && vertexCount ? KyrPoint2d{positions[0], positions[1]}
                                                  : KyrPoint2d{0, 0};
      KyrPoint3d t = KyrSceneObject_getTranslation(object);
      KyrTransform_getBillboardMatrix(int64_t(texture->pixelsWide), int64_t(texture->pixelsHigh),
                                      texture->scaleFactor,
                                      KyrSceneObject_shouldPreservePhysicalSize(object), t.x, t.y,
                                      viewportWidth, viewportHeight, backingScaleFactor, first, m);
    }
    // A shaded layer measures as the unit square, whatever its mesh.
    float s = shader->objectScale;
    // The shader's object scale sets the side of the square: at 0.5 the box is half as wide and
    // high as the transform alone would make it. This result replaces a box measured as text
    // above.
    rect = KyrTransform_transformRectangle(m, KyrRectangle{KyrPoint2d{0, 0}, KyrPoint2d{s, s}});
  }

  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(object);
  uint64_t count = KyrListGetCount_KyrSceneObject(children);
  for (uint64_t i = 1; i <= count; ++i) {
    KyrRectangle r = KyrLayer_getBoundingRectangleWithSceneObject(
        KyrListGetValue_KyrSceneObject(children, i), viewportWidth, viewportHeight, backingScaleFactor);
    // Empty subtrees are skipped, since a NaN centre would otherwise spoil the union for the whole
    // tree.
    if (std::isnan(r.center.x))
      continue;
    r = KyrTransform_transformRectangle(m, r);
    if (std::isnan(r.center.x))
      continue;
    // The first measurable child replaces the marker instead of being joined with it, so a plain
    // group measures as the union of its children alone.
    rect = std::isnan(rect.center.x) ? r : KyrRectangle_union(rect, r);
  }
  return rect;
}

KyrLayer KyrLayer_setAnchor(KyrLayer layer, KyrAnchor anchor, int64_t viewportWidth,
                            int64_t viewportHeight, float backingScaleFactor) {
  if (!layer)
    return nullptr;
  if (KyrAnchor_areEqual(anchor, KyrAnchor_make(KyrHorizontalAlignment_Center,
                                                KyrVerticalAlignment_Center)))
    return layer;
  KyrTransform T = KyrSceneObject_getTransform(layer);
  // The layer is measured with an identity transform, so R is in its own coordinates. The saved
  // transform moves to the group, which then applies the original rotation and scale around the
  // shifted layer.
  KyrSceneObject_setTransform(layer, KyrTransform_makeIdentity());
  KyrRectangle R = KyrLayer_getBoundingRectangle(layer, viewportWidth, viewportHeight,
                                                 backingScaleFactor);

  // The shift moves the box so that the chosen edge meets the anchor point. For a box centred on 0
  // and 1 wide, Left gives 0.5, so it spans 0 to 1 in the group; Right gives -0.5 and a span of -1
  // to 0. As y points up, Top shifts down and Bottom shifts up.
  float ox = R.center.x, oy = R.center.y;
  switch (KyrAnchor_getHorizontal(anchor)) {
    case KyrHorizontalAlignment_Left: ox += R.size.x * 0.5f; break;
    case KyrHorizontalAlignment_Right: ox += R.size.x * -0.5f; break;
    default: break;
  }
  switch (KyrAnchor_getVertical(anchor)) {
    case KyrVerticalAlignment_Top: oy += R.size.y * -0.5f; break;
    case KyrVerticalAlignment_Bottom: oy += R.size.y * 0.5f; break;
    default: break;
  }
  KyrSceneObject_translate(layer, KyrPoint3d{ox, oy, 0});

  KyrTransform groupTransform = T;
  // Only the translation is rebuilt, with its depth set to 0; rotation and scale stay those of the
  // saved transform.
  groupTransform.translation =
      KyrPoint3d{T.translation.x - R.center.x, T.translation.y - R.center.y, 0};
  KyrLayer group = KyrSceneObject_makeGroup(KyrListCreate_KyrSceneObject(), groupTransform);

  // A layer without a name gets the empty one in "%s (Child)".
  KyrText name = KyrSceneObject_getName(layer);
  // The group takes the name before the layer is renamed, because `name` belongs to the layer and
  // is still read when the child's name is formatted.
  KyrSceneObject_setName(group, name);
  KyrSceneObject_setName(layer, KyrText_makeWithoutCopying(KyrText_format("%s (Child)", name ? name : "")));
  KyrListAppendValue_KyrSceneObject(KyrSceneObject_getChildObjects(group), layer);
  return group;
}

bool KyrLayer_isPopulated(KyrLayer layer) { return KyrSceneObject_isPopulated(layer); }

KyrLayer KyrLayer_makeFromJson(json_object *js) { return KyrSceneObject_makeFromJson(js); }
json_object *KyrLayer_getJson(KyrLayer layer) { return KyrSceneObject_getJson(layer); }
char *KyrLayer_getSummary(KyrLayer layer) { return KyrSceneObject_getSummary(layer); }

// The serialised text belongs to the JSON object, so it is copied before the object is put back.
// The copy passes to the caller.
char *KyrLayer_getString(KyrLayer layer) {
  json_object *js = KyrLayer_getJson(layer);
  char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
  json_object_put(js);
  return text;
}

void KyrLayer_retain(KyrLayer layer) { KyrSceneObject_retain(layer); }
void KyrLayer_release(KyrLayer layer) { KyrSceneObject_release(layer); }
