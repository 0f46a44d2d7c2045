#pragma once
// KyrAnchor: which point of an object its position refers to, a horizontal and a vertical
// alignment packed into one number as h + 4 × v (bits 0-1 horizontal, bits 2-3 vertical): left-top
// is 0, center-center 5, right-bottom 10. A plain value.
//
// JSON: the text "horizontal-vertical" of the alignments' keys (left-top, center-center);
// also read from {"horizontalAlignment": "left", "verticalAlignment": "bottom"}, where an absent
// key gives center.

#include "type/KyrHorizontalAlignment.h"
#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrVerticalAlignment.h"

#include <cstdint>

struct json_object;

typedef int64_t KyrAnchor;

extern const char *KyrAnchor__moduleDetails;

KyrAnchor KyrAnchor_make(KyrHorizontalAlignment horizontalAlignment,
                         KyrVerticalAlignment verticalAlignment);
/// Center-center (5).
inline KyrAnchor KyrAnchor_makeCentered(void) {
  return KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Center);
}
KyrHorizontalAlignment KyrAnchor_getHorizontal(KyrAnchor anchor);
KyrVerticalAlignment KyrAnchor_getVertical(KyrAnchor anchor);
/// Where the centre of an anchored object lies relative to its anchor point, in units of the
/// object's width and height with y up: x 0.5 for left, -0.5 for right; y -0.5 for top, 0.5
/// for bottom; 0 for center.
KyrPoint2d KyrAnchor_getOffset(KyrAnchor anchor);

KyrAnchor KyrAnchor_makeFromJson(struct json_object *js);
struct json_object *KyrAnchor_getJson(KyrAnchor anchor);
/// "Center", or the vertical and then the horizontal label ("Top Left").
char *KyrAnchor_getSummary(KyrAnchor anchor);
char *KyrAnchor_getString(KyrAnchor anchor);
/// A new list of the nine anchors, the horizontal alignment varying fastest.
KyrList_KyrAnchor KyrAnchor_getAllowedValues(void);
bool KyrAnchor_areEqual(KyrAnchor a, KyrAnchor b);
/// By horizontal alignment, then by vertical alignment.
bool KyrAnchor_isLessThan(KyrAnchor a, KyrAnchor b);
inline void KyrAnchor_retain(KyrAnchor) {}
inline void KyrAnchor_release(KyrAnchor) {}
