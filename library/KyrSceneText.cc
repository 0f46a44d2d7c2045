// Scene texts: text objects on an anchored quad.

#include "library/KyrSceneText.h"

#include "library/KyrImageText.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrMesh.h"

#include <algorithm>
#include <cmath>

// Builds text objects whose quad itself encodes the anchor, and reads the anchor back from that
// mesh later. KyrSceneText_make shifts a unit quad by half its size, and KyrSceneText_getAnchor
// recognises the shift from the first vertex. KyrSceneText_getAnchorOffset starts from that anchor
// and measures the laid-out text to find a translation. The vertex order and the shifts used by
// the maker and the reader must therefore change together.
const char *KyrSceneText__moduleDetails =
    "{\"title\":\"KyrSceneText\",\"dependencies\":[\"KyrImageText\",\"KyrSceneObject\",\"KyrFont\","
    "\"KyrMesh\"]}";

KyrSceneObject KyrSceneText_make(KyrText text, KyrFont font, KyrBoolean scaleWithScene,
                                 KyrReal wrapWidth, KyrAnchor anchor) {
  KyrSceneObject object = KyrSceneObject_makeText(text, font, scaleWithScene, float(wrapWidth));

  float *positions = nullptr, *textureCoordinates = nullptr;
  unsigned int *elements = nullptr;
  KyrMesh_allocateCPUBuffers(4, &positions, nullptr, &textureCoordinates, nullptr, 6, &elements);
  // Vertex 0 must stay the lower left corner, since KyrSceneText_getAnchor looks at no other.
  const float quadPositions[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
  const float quadTextureCoordinates[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  // Both triangles run counterclockwise, so the two halves of the quad face the same way when
  // faces are culled.
  const unsigned int quadElements[6] = {2, 0, 1, 1, 3, 2};
  std::copy(quadPositions, quadPositions + 12, positions);
  std::copy(quadTextureCoordinates, quadTextureCoordinates + 8, textureCoordinates);
  std::copy(quadElements, quadElements + 6, elements);

  // The anchor point moves to the origin.
  KyrHorizontalAlignment horizontal = KyrAnchor_getHorizontal(anchor);
  KyrVerticalAlignment vertical = KyrAnchor_getVertical(anchor);
  // A left anchor moves x from -0.5..0.5 to 0..1, and a top anchor moves y to -1..0, so a top-left
  // text has vertex 0 at (0, -1).
  float dx = horizontal == KyrHorizontalAlignment_Left ? 0.5f
             : horizontal == KyrHorizontalAlignment_Right ? -0.5f
                                                         : 0;
  float dy = vertical == KyrVerticalAlignment_Top ? -0.5f
             : vertical == KyrVerticalAlignment_Bottom ? 0.5f
                                                       : 0;
  for (int i = 0; i < 4; ++i) {
    positions[3 * i] += dx;
    positions[3 * i + 1] += dy;
  }
  KyrMesh mesh = KyrMesh_makeFromCPUBuffers(4, positions, nullptr, textureCoordinates, nullptr, 6,
                                            elements, KyrMesh_IndividualTriangles);
  KyrSceneObject_setMesh(object, mesh);
  return object;
}

KyrAnchor KyrSceneText_getAnchor(KyrSceneObject object) {
  KyrMesh mesh = KyrSceneObject_getMesh(object);
  if (!mesh)
    return KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Center);
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  KyrMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!vertexCount || !positions)
    return KyrAnchor_make(KyrHorizontalAlignment_Right, KyrVerticalAlignment_Bottom);
  double x = positions[0], y = positions[1];
  // Vertex 0 has x = 0, -0.5 or -1 for left, center and right. The last is not tested, so an x
  // that matches neither of the others counts as right; y falls through to bottom in the same way.
  KyrHorizontalAlignment horizontal = KyrReal_areEqual(x, 0)      ? KyrHorizontalAlignment_Left
                                      : KyrReal_areEqual(x, -0.5) ? KyrHorizontalAlignment_Center
                                                                  : KyrHorizontalAlignment_Right;
  KyrVerticalAlignment vertical = KyrReal_areEqual(y, -1)     ? KyrVerticalAlignment_Top
                                  : KyrReal_areEqual(y, -0.5) ? KyrVerticalAlignment_Center
                                                              : KyrVerticalAlignment_Bottom;
  return KyrAnchor_make(horizontal, vertical);
}

KyrPoint2d KyrSceneText_getAnchorOffset(KyrSceneObject object, float verticalScale,
                                        float rotation, float, int32_t viewportWidth,
                                        int32_t backingScaleFactor) {
  KyrAnchor anchor = KyrSceneText_getAnchor(object);
  if (KyrAnchor_areEqual(anchor, KyrAnchor_make(KyrHorizontalAlignment_Center,
                                                KyrVerticalAlignment_Center)))
    return KyrPoint2d{0, 0};
  KyrImageTextData data =
      KyrImage_getTextImageData(KyrSceneObject_getText(object), KyrSceneObject_getTextFont(object),
                                backingScaleFactor, verticalScale, rotation, false);
  // The corners are divided by the viewport width below, so a width of 0 would give infinite or
  // NaN offsets.
  if (!data || viewportWidth == 0) {
    KyrRetain(data);
    KyrRelease(data);
    return KyrPoint2d{0, 0};
  }
  KyrRetain(data);
  KyrPoint2d c[4];
  // Both axes are divided by the width, which keeps the text's proportions: in a viewport 1000
  // wide, a corner at (100, 50) becomes (-0.2, -0.1).
  for (int i = 0; i < 4; ++i)
    c[i] = KyrPoint2d{float(double(data->transformedCorners[i].x) * -2.0 / viewportWidth),
                      float(double(data->transformedCorners[i].y) * -2.0 / viewportWidth)};
  KyrRelease(data);
  // Corners 0 and 2 are opposite, as are 1 and 3: they run around the text, unlike the quad's
  // vertices. The larger diagonal extent on each axis is the size of the rotated text's bounding
  // box.
  float w = std::max(std::abs(c[2].x - c[0].x), std::abs(c[3].x - c[1].x));
  float h = std::max(std::abs(c[2].y - c[0].y), std::abs(c[3].y - c[1].y));

  KyrHorizontalAlignment horizontal = KyrAnchor_getHorizontal(anchor);
  KyrVerticalAlignment vertical = KyrAnchor_getVertical(anchor);
  // Each case takes the corner at the anchor, or the midpoint of two corners for a centered side,
  // and adds the box size where the anchor is on the right, at the bottom or centered. For a
  // top-right anchor with corner 0 at x = 0 and corner 1 at x = 100 in a viewport 1000 wide,
  // unrotated, w = 0.2 and c[1].x = -0.2 cancel to 0.
  if (vertical == KyrVerticalAlignment_Top) {
    if (horizontal == KyrHorizontalAlignment_Left)
      return KyrPoint2d{c[0].x, -c[0].y};
    if (horizontal == KyrHorizontalAlignment_Center)
      return KyrPoint2d{(c[0].x + c[1].x) * 0.5f + w * 0.5f, (c[0].y + c[1].y) * -0.5f};
    return KyrPoint2d{w + c[1].x, -c[1].y};
  }
  // Center-center has already returned, so only left and right are left to handle here.
  if (vertical == KyrVerticalAlignment_Center) {
    if (horizontal == KyrHorizontalAlignment_Left)
      return KyrPoint2d{(c[0].x + c[3].x) * 0.5f, -((c[0].y + c[3].y) * 0.5f + h * 0.5f)};
    if (horizontal == KyrHorizontalAlignment_Right)
      return KyrPoint2d{w + (c[2].x + c[1].x) * 0.5f, -((c[2].y + c[1].y) * 0.5f + h * 0.5f)};
  }
  if (vertical == KyrVerticalAlignment_Bottom) {
    if (horizontal == KyrHorizontalAlignment_Left)
      return KyrPoint2d{c[3].x, -(c[3].y + h)};
    if (horizontal == KyrHorizontalAlignment_Center)
      return KyrPoint2d{(c[2].x + c[3].x) * 0.5f + w * 0.5f, -(h + (c[2].y + c[3].y) * 0.5f)};
  }
  return KyrPoint2d{c[2].x + w, -(c[2].y + h)};
}
