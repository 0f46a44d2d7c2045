// The range type: JSON with optional bounds, summary, comparisons.

#include "type/KyrRange.h"

#include "type/KyrJsonText.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <cmath>

// Converts a range to and from JSON and text, compares ranges, and fits numbers into them. An
// infinite bound stands for an open side: reading starts from both infinities, writing leaves them
// out, and scaling returns the value untouched when it meets one. Ranges may arrive inverted;
// clamp and scale put the bounds in order first, while JSON, summary and comparisons take them as
// they are.
const char *KyrRange__moduleDetails =
    "{\"title\":\"Range\",\"description\":\"Defines a range with an optionally bound/unbound "
    "min/max.\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrReal\"]}";

KyrRange KyrRange_makeFromJson(json_object *js) {
  // An absent key keeps its infinity here. A member that is present but JSON null reads as 0
  // through KyrReal_makeFromJson.
  KyrRange range = {-INFINITY, INFINITY};
  json_object *member;
  if (json_object_object_get_ex(js, "minimum", &member))
    range.minimum = KyrReal_makeFromJson(member);
  if (json_object_object_get_ex(js, "maximum", &member))
    range.maximum = KyrReal_makeFromJson(member);
  return range;
}

json_object *KyrRange_getJson(KyrRange range) {
  json_object *js = json_object_new_object();
  // A NaN bound differs from minus infinity, so it is written, as the text "nan".
  if (range.minimum != -INFINITY)
    json_object_object_add(js, "minimum", KyrReal_getJson(range.minimum));
  if (range.maximum != INFINITY)
    json_object_object_add(js, "maximum", KyrReal_getJson(range.maximum));
  return js;
}

char *KyrRange_getSummary(KyrRange range) {
  bool hasMinimum = range.minimum != -INFINITY;
  bool hasMaximum = range.maximum != INFINITY;
  if (hasMinimum && hasMaximum)
    return KyrText_format("%g to %g", range.minimum, range.maximum);
  if (hasMinimum)
    return KyrText_format("%g to \u221e", range.minimum);
  if (hasMaximum)
    return KyrText_format("-\u221e to %g", range.maximum);
  return KyrText_format("-\u221e to \u221e");
}

char *KyrRange_getString(KyrRange range) { return KyrJsonText_take(KyrRange_getJson(range)); }

bool KyrRange_areEqual(KyrRange a, KyrRange b) {
  return KyrReal_areEqual(a.minimum, b.minimum) && KyrReal_areEqual(a.maximum, b.maximum);
}

bool KyrRange_isLessThan(KyrRange a, KyrRange b) {
  if (KyrReal_isLessThan(a.minimum, b.minimum))
    return true;
  if (KyrReal_isLessThan(b.minimum, a.minimum))
    return false;
  return KyrReal_isLessThan(a.maximum, b.maximum);
}

bool KyrRange_isInverted(KyrRange range) { return range.minimum > range.maximum; }

KyrRange KyrRange_getOrderedRange(KyrRange range) {
  return KyrRange_isInverted(range) ? KyrRange{range.maximum, range.minimum} : range;
}

double KyrRange_clamp(KyrRange range, double value) {
  // Bounds {10, 0} give lo 0 and hi 10, so a value of 12 comes out as 10.
  double lo = fmin(range.minimum, range.maximum);
  double hi = fmax(range.minimum, range.maximum);
  return fmin(fmax(value, lo), hi);
}

double KyrRange_scale(KyrRange from, KyrRange to, double value) {
  // Since both ranges are ordered, an inverted target does not flip the direction: 2.5 carried
  // from {0, 10} onto {100, 0} gives 25.
  KyrRange f = KyrRange_getOrderedRange(from);
  KyrRange t = KyrRange_getOrderedRange(to);
  if (f.minimum == -INFINITY || f.maximum == INFINITY || t.minimum == -INFINITY ||
      t.maximum == INFINITY)
    return value;
  // A range of one point has no extent to divide by.
  if (!(f.maximum > f.minimum))
    return t.minimum;
  // fmin runs first, so a NaN value becomes f.maximum and lands at the target's upper end.
  double v = fmax(fmin(value, f.maximum), f.minimum);
  return t.minimum + (v - f.minimum) / (f.maximum - f.minimum) * (t.maximum - t.minimum);
}
