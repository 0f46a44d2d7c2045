#pragma once
// KyrColor: red, green, blue and alpha as single-precision reals, normally 0 to 1, not
// premultiplied. A plain value; no range is enforced.
//
// JSON: {"r": 1, "g": 0.5, "b": 0, "a": 1} (components written as reals). Also read: hex
// texts "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA"; the text "r, g, b, a" (missing components
// 0, alpha 1); the array [r, g, b(, a)]; and any subset of the keys of an object. A value that
// holds no colour gives opaque black.

#include "type/KyrList.h"
#include "type/KyrText.h"

#include <cstdint>

struct json_object;

typedef struct KyrColor {
  float r;
  float g;
  float b;
  float a;
} KyrColor;

extern const char *KyrColor__moduleDetails;

KyrColor KyrColor_makeWithRGBA(double r, double g, double b, double a);
/// Hue, saturation and lightness in 0..1 (the hue wraps).
KyrColor KyrColor_makeWithHSLA(double h, double s, double l, double a);
void KyrColor_getRGBA(KyrColor color, double *r, double *g, double *b, double *a);
void KyrColor_getHSLA(KyrColor color, double *h, double *s, double *l, double *a);
/// (max + min) / 2 of r, g, b.
double KyrColor_getLightness(KyrColor color);

KyrColor KyrColor_makeFromJson(struct json_object *js);
struct json_object *KyrColor_getJson(KyrColor color);
char *KyrColor_getString(KyrColor color);
/// An HTML table: swatch, normalised and 8-bit components, hex code.
char *KyrColor_getSummary(KyrColor color);
/// One HTML line: a swatch and the four components.
char *KyrColor_getShortSummary(KyrColor color);
/// "#rrggbb" or, with alpha, "#rrggbbaa" (lower-case) as a fresh text.
KyrText KyrColor_getHex(bool includeAlpha, KyrColor color);
inline void KyrColor_retain(KyrColor) {}
inline void KyrColor_release(KyrColor) {}

/// The alpha-weighted mean colour, with the mean alpha; transparent black when the alphas
/// sum to (almost) nothing, an empty list included.
KyrColor KyrColor_average(KyrList_KyrColor colors);
/// False for an empty list; else whether every colour is opaque.
bool KyrColor_areAllOpaque(KyrList_KyrColor colors);
bool KyrColor_isOpaque(KyrColor color);
KyrColor KyrColor_premultiply(KyrColor color);
/// One brightness value of the premultiplied colour: 0 luma (Rec. 601), 1 perceived (Rec. 709
/// with gamma 2.2), 2 lightness, 3 mean, 4 largest, 5 smallest, 6 red, 7 green, 8 blue, any
/// other alpha.
double KyrColor_brightness(int32_t method, KyrColor color);

/// Every component equal as reals (within 1e-5).
bool KyrColor_areEqual(KyrColor a, KyrColor b);
/// Lexicographic over r, g, b, a, without tolerance.
bool KyrColor_isLessThan(KyrColor a, KyrColor b);
bool KyrColor_areEqualWithinTolerance(KyrColor a, KyrColor b, float tolerance);
