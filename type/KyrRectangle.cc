// The rectangle type: JSON, summary, comparisons, containment, intersection and union.

#include "type/KyrRectangle.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <algorithm>

namespace {

// Works with axis-aligned boxes stored as centre and size: JSON and text forms, ordering, a point
// test, the overlap and the enclosing box. The two box operations turn centre and size into edges,
// choose the inner or outer ones, and turn the result back into centre and size. Intersection does
// this on single-precision Edges, union in double until its result. JSON and comparisons hand the
// two points to the KyrPoint2d functions, centre first.
struct Edges {
  float left, right, bottom, top;
};

Edges edgesOf(const KyrRectangle &r) {
  // The halving and adding run in double, so rounding to float happens once, at the end.
  return Edges{float(double(r.center.x) - double(r.size.x) / 2),
               float(double(r.center.x) + double(r.size.x) / 2),
               float(double(r.center.y) - double(r.size.y) / 2),
               float(double(r.center.y) + double(r.size.y) / 2)};
}

KyrPoint2d pointMember(json_object *js, const char *key) {
  json_object *member;
  // A missing key reads as (0, 0), so {} gives a box of zero size at the origin.
  return json_object_object_get_ex(js, key, &member) ? KyrPoint2d_makeFromJson(member)
                                                     : KyrPoint2d{0, 0};
}

}  // namespace

const char *KyrRectangle__moduleDetails =
    "{\"title\":\"Rectangle\",\"description\":\"A 2-dimensional axis-aligned box.\","
    "\"keywords\":[\"coordinate\",\"point\",\"size\",\"box\",\"square\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrPoint2d\",\"KyrReal\",\"KyrText\"]}";

KyrRectangle KyrRectangle_makeFromJson(json_object *js) {
  return KyrRectangle{pointMember(js, "center"), pointMember(js, "size")};
}

json_object *KyrRectangle_getJson(KyrRectangle rectangle) {
  json_object *js = json_object_new_object();
  // json_object_object_add takes over the new point object, so releasing `js` releases it too.
  json_object_object_add(js, "center", KyrPoint2d_getJson(rectangle.center));
  json_object_object_add(js, "size", KyrPoint2d_getJson(rectangle.size));
  return js;
}

char *KyrRectangle_getSummary(KyrRectangle rectangle) {
  // A box 2 wide and 1 high at the origin reads "2×1 @ 0,0".
  return KyrText_format("%g\u00d7%g @ %g,%g", double(rectangle.size.x), double(rectangle.size.y),
                        double(rectangle.center.x), double(rectangle.center.y));
}

char *KyrRectangle_getString(KyrRectangle rectangle) {
  return KyrJsonText_take(KyrRectangle_getJson(rectangle));
}

bool KyrRectangle_areEqual(KyrRectangle a, KyrRectangle b) {
  return KyrPoint2d_areEqual(a.center, b.center) && KyrPoint2d_areEqual(a.size, b.size);
}

bool KyrRectangle_isLessThan(KyrRectangle a, KyrRectangle b) {
  if (KyrPoint2d_isLessThan(a.center, b.center))
    return true;
  if (KyrPoint2d_isLessThan(b.center, a.center))
    return false;
  // Size decides only when neither centre is less than the other.
  return KyrPoint2d_isLessThan(a.size, b.size);
}

bool KyrRectangle_isPointInside(KyrRectangle r, KyrPoint2d p) {
  float halfWidth = r.size.x / 2, halfHeight = r.size.y / 2;
  // A NaN coordinate in the point fails these comparisons and gives false.
  return r.center.x - halfWidth <= p.x && p.x <= r.center.x + halfWidth &&
         r.center.y - halfHeight <= p.y && p.y <= r.center.y + halfHeight;
}

KyrRectangle KyrRectangle_intersection(KyrRectangle a, KyrRectangle b) {
  Edges ea = edgesOf(a), eb = edgesOf(b);
  const float tolerance = 0.00001f;
  // Each test asks whether one box starts beyond the other's end, less the tolerance; a single
  // such gap on either axis rules out an overlap.
  if (eb.left + tolerance > ea.right || ea.left + tolerance > eb.right ||
      eb.bottom + tolerance > ea.top || ea.bottom + tolerance > eb.top)
    return KyrRectangle{{0, 0}, {0, 0}};
  // The inner edges bound the overlap. Boxes of size 2×2 at (0, 0) and (1, 1) span -1 to 1 and 0
  // to 2, so the overlap runs from 0 to 1 on both axes: centre (0.5, 0.5), size 1×1.
  float left = std::max(ea.left, eb.left), right = std::min(ea.right, eb.right);
  float bottom = std::max(ea.bottom, eb.bottom), top = std::min(ea.top, eb.top);
  return KyrRectangle{{float(double(left + right) / 2), float(double(bottom + top) / 2)},
                      {right - left, top - bottom}};
}

KyrRectangle KyrRectangle_union(KyrRectangle a, KyrRectangle b) {
  auto low = [](float center, float size) { return double(center) - double(size) / 2; };
  auto high = [](float center, float size) { return double(center) + double(size) / 2; };
  // The outer edges bound the union: the same two boxes span -1 to 2, giving centre (0.5, 0.5) and
  // size 3×3.
  double left = std::min(low(a.center.x, a.size.x), low(b.center.x, b.size.x));
  double right = std::max(high(a.center.x, a.size.x), high(b.center.x, b.size.x));
  double bottom = std::min(low(a.center.y, a.size.y), low(b.center.y, b.size.y));
  double top = std::max(high(a.center.y, a.size.y), high(b.center.y, b.size.y));
  return KyrRectangle{{float((left + right) / 2), float((bottom + top) / 2)},
                      {float(right - left), float(top - bottom)}};
}
