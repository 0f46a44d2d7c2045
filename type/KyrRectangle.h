#pragma once
// KyrRectangle: an axis-aligned box given by its centre and size, spanning center ∓ size/2 on
// each axis. A plain value.
//
// JSON: {"center": {"x": 0, "y": 0}, "size": {"x": 2, "y": 1}} (each a 2D point's forms).

#include "type/KyrPoint2d.h"

struct json_object;

typedef struct KyrRectangle {
  KyrPoint2d center;
  KyrPoint2d size;
} KyrRectangle;

extern const char *KyrRectangle__moduleDetails;

KyrRectangle KyrRectangle_makeFromJson(struct json_object *js);
struct json_object *KyrRectangle_getJson(KyrRectangle rectangle);
/// "width×height @ x,y".
char *KyrRectangle_getSummary(KyrRectangle rectangle);
char *KyrRectangle_getString(KyrRectangle rectangle);
inline void KyrRectangle_retain(KyrRectangle) {}
inline void KyrRectangle_release(KyrRectangle) {}
/// Centres and sizes equal as 2D points.
bool KyrRectangle_areEqual(KyrRectangle a, KyrRectangle b);
/// By centre, then by size.
bool KyrRectangle_isLessThan(KyrRectangle a, KyrRectangle b);

/// Whether the point lies inside or on an edge.
bool KyrRectangle_isPointInside(KyrRectangle rectangle, KyrPoint2d point);
/// The overlap; rectangles that only touch or overlap by less than 1e-5 give the zero
/// rectangle.
KyrRectangle KyrRectangle_intersection(KyrRectangle a, KyrRectangle b);
/// The smallest rectangle that holds both (a zero-size rectangle counts like any other).
KyrRectangle KyrRectangle_union(KyrRectangle a, KyrRectangle b);
