// The colour type: its text and JSON forms, HSL conversions, list operations and comparisons.

#include "type/KyrColor.h"

#include "type/KyrInteger.h"
#include "type/KyrJsonText.h"
#include "type/KyrReal.h"
#include "type/list/KyrList_KyrColor.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// 0..1: 1 or more gives 1, above 0 itself, anything else (NaN included) 0.
double KyrReal_clamp(double value) {
  // A NaN fails both comparisons and ends at 0, so eightBit never converts a NaN to int, which
  // would be undefined.
  if (value >= 1)
    return 1;
  if (value > 0)
    return value;
  return 0;
}

/// The component as shown in 8 bits: clamped, times 255, truncated.
int eightBit(float component) { return int(KyrReal_clamp(component) * 255); }

/// The larger (smaller) of two components widened to double, a NaN giving the other.
float largestOf(float r, float g, float b) { return float(fmax(fmax(r, g), double(b))); }
float smallestOf(float r, float g, float b) { return float(fmin(fmin(r, g), double(b))); }

// Picks the form by length, the '#' included: 4 or 5 for one digit per component, 7 or 9 for two.
// Any other length leaves the opaque black set at the start.
KyrColor fromHexText(const char *text) {
  KyrColor color = {0, 0, 0, 1};
  auto digit = [&](size_t i) { return float(KyrInteger_makeFromHexByte(text[i])); };
  size_t length = strlen(text);
  if (length == 4 || length == 5) {
    // Dividing by 15 makes "f" exactly 1 and gives the same value as doubling the digit: 8 / 15
    // equals 0x88 / 255, about 0.533.
    color.r = digit(1) / 15;
    color.g = digit(2) / 15;
    color.b = digit(3) / 15;
    if (length == 5)
      color.a = digit(4) / 15;
  } else if (length == 7 || length == 9) {
    // Joins two digits into 0 to 255 before scaling: "80" gives (8 * 16 + 0) / 255, about 0.502.
    auto pair = [&](size_t i) { return (digit(i) * 16 + digit(i + 1)) / 255; };
    color.r = pair(1);
    color.g = pair(3);
    color.b = pair(5);
    if (length == 9)
      color.a = pair(7);
  }
  return color;
}

// One colour component at hue position t, where a full turn is 1. It climbs from p to q over the
// first sixth, stays at q up to one half, falls back to p by two thirds and remains there.
float channel(float p, float q, float t) {
  const float sixth = 1.f / 6, twoThirds = 2.f / 3;
  // Brings a position shifted by a third back into the turn: hue 0 minus 1/3 becomes 2/3.
  if (t < 0)
    t += 1;
  if (t > 1)
    t -= 1;
  if (t < sixth)
    return p + (q - p) * 6 * t;
  if (t < 0.5f)
    return q;
  if (t < twoThirds)
    return p + (q - p) * (twoThirds - t) * 6;
  return p;
}

KyrText hexText(KyrColor color, bool includeAlpha) { return KyrColor_getHex(includeAlpha, color); }

}  // namespace

const char *KyrColor__moduleDetails =
    "{\"title\":\"Color\",\"description\":\"A color, with component values specifying red, "
    "green, blue, and alpha (opacity).\",\"keywords\":[\"rgba\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrColor\",\"KyrReal\",\"KyrText\"]}";

KyrColor KyrColor_makeWithRGBA(double r, double g, double b, double a) {
  return KyrColor{float(r), float(g), float(b), float(a)};
}

KyrColor KyrColor_makeWithHSLA(double h, double s, double l, double a) {
  // With almost no saturation the colour is a grey, so all three components take the lightness and
  // the hue plays no part.
  if (s < 0.00001)
    return KyrColor_makeWithRGBA(l, l, l, a);
  // Drops whole turns, so 1.25 becomes 0.25.
  h = fmod(h, 1);
  float lightness = float(KyrReal_clamp(l)), saturation = float(KyrReal_clamp(s));
  // q is the largest component and p the smallest, with the lightness midway between them.
  // Lightness 0.25 at full saturation gives q = 2 * 0.25 = 0.5 and p = 0; with hue 0 that is the
  // dark red (0.5, 0, 0).
  float q =
      l < 0.5 ? (1 + saturation) * lightness : lightness + saturation - lightness * saturation;
  float p = 2 * lightness - q;
  const float third = 1.f / 3;
  // Red, green and blue read the same curve a third of a turn apart, red ahead of the hue and blue
  // behind it.
  return KyrColor_makeWithRGBA(channel(p, q, float(h + third)), channel(p, q, float(h)),
                               channel(p, q, float(h - third)), a);
}

void KyrColor_getRGBA(KyrColor color, double *r, double *g, double *b, double *a) {
  *r = color.r;
  *g = color.g;
  *b = color.b;
  *a = color.a;
}

void KyrColor_getHSLA(KyrColor color, double *h, double *s, double *l, double *a) {
  *a = color.a;
  float max = largestOf(color.r, color.g, color.b);
  float min = smallestOf(color.r, color.g, color.b);
  double lightness = (double(max) + double(min)) / 2;
  *h = *s = *l = lightness;
  // Greys, black and white leave here with hue and saturation 0. Going on would divide by d, which
  // is 0 for them.
  if (max == min) {
    *h = *s = 0;
    return;
  }
  // The spread between largest and smallest, which scales both saturation and hue. For (1, 0.5, 0)
  // it is 1 and the lightness 0.5, so the saturation is 1 / (1 + 0) = 1.
  double d = double(max) - double(min);
  *s = lightness > 0.5 ? d / (2 - double(max) - double(min)) : d / (double(max) + double(min));
  // Counted in sixths of a turn from the leading component: red at 0, green at 2, blue at 4. (1,
  // 0.5, 0) gives 0.5, stored as about 0.083. When red leads and green is below blue, 6 is added
  // to keep the hue positive: (1, 0, 0.5) gives 5.5, stored as about 0.917.
  double hue;
  if (max == color.r)
    hue = (double(color.g) - color.b) / d + (color.g < color.b ? 6 : 0);
  else if (max == color.g)
    hue = (double(color.b) - color.r) / d + 2;
  else
    hue = (double(color.r) - color.g) / d + 4;
  *h = hue / 6;
}

double KyrColor_getLightness(KyrColor color) {
  // Added in single precision, unlike in KyrColor_getHSLA, so the two lightness values may differ
  // in the last digits.
  float sum = largestOf(color.r, color.g, color.b) + smallestOf(color.r, color.g, color.b);
  return double(sum) / 2;
}

KyrColor KyrColor_makeFromJson(json_object *js) {
  // Opaque black is the starting point, and each form below overwrites only the components it
  // finds. Numbers, booleans and null match none of them and return it as it is.
  KyrColor color = {0, 0, 0, 1};
  json_type type = json_object_get_type(js);
  if (type == json_type_string) {
    const char *text = json_object_get_string(js);
    if (text[0] == '#')
      return fromHexText(text);
    // Stops at the first part that doesn't match, keeping the defaults for the rest: "0.5, 0.2"
    // sets red and green, leaving blue 0 and alpha 1. The width limits each number to 20
    // characters.
    sscanf(text, "%20g, %20g, %20g, %20g", &color.r, &color.g, &color.b, &color.a);
    return color;
  }
  if (type == json_type_array) {
    // An index past the end yields null, which json-c reads as 0, so a short array such as [1]
    // gives red.
    color.r = float(json_object_get_double(json_object_array_get_idx(js, 0)));
    color.g = float(json_object_get_double(json_object_array_get_idx(js, 1)));
    color.b = float(json_object_get_double(json_object_array_get_idx(js, 2)));
    // Tested by length because a missing alpha would otherwise read as 0 and turn the colour
    // transparent.
    if (json_object_array_length(js) >= 4)
      color.a = float(json_object_get_double(json_object_array_get_idx(js, 3)));
  }
  struct {
    const char *key;
    float *component;
  } members[] = {{"r", &color.r}, {"g", &color.g}, {"b", &color.b}, {"a", &color.a}};
  // Arrays reach this loop too, but json-c finds no keys in anything that is not an object, so
  // their components stay as read.
  for (auto &member : members) {
    json_object *value;
    if (json_object_object_get_ex(js, member.key, &value))
      *member.component = float(KyrReal_makeFromJson(value));
  }
  return color;
}

json_object *KyrColor_getJson(KyrColor color) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "r", KyrReal_getJson(color.r));
  json_object_object_add(js, "g", KyrReal_getJson(color.g));
  json_object_object_add(js, "b", KyrReal_getJson(color.b));
  json_object_object_add(js, "a", KyrReal_getJson(color.a));
  return js;
}

char *KyrColor_getString(KyrColor color) { return KyrJsonText_take(KyrColor_getJson(color)); }

char *KyrColor_getSummary(KyrColor color) {
  // The swatch is always drawn from the six-digit code; the code in the table gains its alpha
  // digits only when alpha is below 1.
  KyrText swatch = hexText(color, false);
  KyrText hex = hexText(color, color.a < 1);
  // Both texts are held while the format call reads them and let go afterwards; the returned
  // summary is a separate string.
  KyrText_retain(swatch);
  KyrText_retain(hex);
  char *summary = KyrText_format(
      "<style> th,td { text-align: right; } td { font-weight: normal; } .left { text-align: "
      "left; } </style> <table cellspacing=6> <tr> <td class='left'><span "
      "style='background-color:%s;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span></td> <th>Red</th> "
      "<th>Green</th> <th>Blue</th> <th>Alpha</th> </tr>\n"
      " <tr> <th>Normalized:</th> <td width=40>%4.03f</td> <td width=40>%4.03f</td> <td "
      "width=40>%4.03f</td> <td width=40>%4.03f</td> </tr>\n"
      " <tr> <th>8-bit:</th> <td>%d</td> <td>%d</td> <td>%d</td> <td>%d</td> </tr>\n"
      " <tr> <th>Hex:</th> <td class='left' colspan=4>&nbsp;<code>%s</code></td> </tr> "
      "</table>",
      swatch, double(color.r), double(color.g), double(color.b), double(color.a), eightBit(color.r),
      eightBit(color.g), eightBit(color.b), eightBit(color.a), hex);
  KyrText_release(swatch);
  KyrText_release(hex);
  return summary;
}

char *KyrColor_getShortSummary(KyrColor color) {
  return KyrText_format(
      "<span style='background-color:#%02x%02x%02x;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> "
      "%4.02f, %4.02f, %4.02f, %4.02f",
      eightBit(color.r), eightBit(color.g), eightBit(color.b), double(color.r), double(color.g),
      double(color.b), double(color.a));
}

KyrText KyrColor_getHex(bool includeAlpha, KyrColor color) {
  // Components are clamped and truncated, not rounded: (1, 0.5, 0) gives "#ff7f00", since 0.5 *
  // 255 = 127.5 becomes 127, and a component of 1.5 still prints as ff.
  char *text = includeAlpha
                   ? KyrText_format("#%02x%02x%02x%02x", eightBit(color.r), eightBit(color.g),
                                    eightBit(color.b), eightBit(color.a))
                   : KyrText_format("#%02x%02x%02x", eightBit(color.r), eightBit(color.g),
                                    eightBit(color.b));
  return KyrText_makeWithoutCopying(text);
}

KyrColor KyrColor_average(KyrList_KyrColor colors) {
  float r = 0, g = 0, b = 0, a = 0;
  uint64_t count = KyrListGetCount_KyrColor(colors);
  const KyrColor *elements = KyrListGetData_KyrColor(colors);
  for (uint64_t i = 0; i < count; ++i) {
    // Weighting by alpha keeps invisible colours from tinting the result: opaque red with fully
    // transparent blue averages to (1, 0, 0) with alpha 0.5.
    r += elements[i].r * elements[i].a;
    g += elements[i].g * elements[i].a;
    b += elements[i].b * elements[i].a;
    a += elements[i].a;
  }
  // Also guards the divisions below; an empty list has alpha sum 0 and returns here, before
  // dividing by the count.
  if (a < 0.00001f)
    return KyrColor{0, 0, 0, 0};
  return KyrColor{r / a, g / a, b / a, a / float(count)};
}

bool KyrColor_isOpaque(KyrColor color) { return double(color.a) >= 1; }

bool KyrColor_areAllOpaque(KyrList_KyrColor colors) {
  uint64_t count = KyrListGetCount_KyrColor(colors);
  // Needed because all_of is true for an empty range.
  if (count == 0)
    return false;
  const KyrColor *elements = KyrListGetData_KyrColor(colors);
  return std::all_of(elements, elements + count, KyrColor_isOpaque);
}

KyrColor KyrColor_premultiply(KyrColor color) {
  return KyrColor{color.r * color.a, color.g * color.a, color.b * color.a, color.a};
}

double KyrColor_brightness(int32_t method, KyrColor color) {
  // Alpha dims every result except alpha itself: white at alpha 0.5 has a mean of 0.5.
  KyrColor c = KyrColor_premultiply(color);
  float largest = std::max({c.r, c.g, c.b}), smallest = std::min({c.r, c.g, c.b});
  switch (method) {
    case 0:
      // The weights add up to 1, so a grey keeps its value, while pure opaque green gives 0.587.
      return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    case 1:
      // Raises each component to 2.2, mixes them, then applies the inverse power, 1 / 2.2. An
      // opaque grey of 0.5 therefore comes back as 0.5.
      return pow(0.2126 * pow(c.r, 2.2) + 0.7152 * pow(c.g, 2.2) + 0.0722 * pow(c.b, 2.2),
                 0.45454545454545453);
    case 2:
      return (double(largest) + smallest) / 2;
    case 3:
      return (double(c.r) + c.g + c.b) / 3;
    case 4:
      return largest;
    case 5:
      return smallest;
    case 6:
      return c.r;
    case 7:
      return c.g;
    case 8:
      return c.b;
    default:
      return c.a;
  }
}

bool KyrColor_areEqual(KyrColor a, KyrColor b) {
  return KyrReal_areEqual(a.r, b.r) && KyrReal_areEqual(a.g, b.g) && KyrReal_areEqual(a.b, b.b) &&
         KyrReal_areEqual(a.a, b.a);
}

bool KyrColor_isLessThan(KyrColor a, KyrColor b) {
  // Member pointers in order of priority. The first component that differs decides, so (0.5, 0.2,
  // 0, 1) sorts before (0.5, 1, 0, 0) on green alone.
  const float KyrColor::*components[] = {&KyrColor::r, &KyrColor::g, &KyrColor::b, &KyrColor::a};
  for (auto component : components) {
    if (a.*component < b.*component)
      return true;
    if (b.*component < a.*component)
      return false;
  }
  // Reached when no component is ordered either way, so a colour is never less than itself.
  return false;
}

bool KyrColor_areEqualWithinTolerance(KyrColor a, KyrColor b, float tolerance) {
  // The limit is inclusive, and a NaN in either colour makes the result false.
  return fabs(double(a.r - b.r)) <= tolerance && fabs(double(a.g - b.g)) <= tolerance &&
         fabs(double(a.b - b.b)) <= tolerance && fabs(double(a.a - b.a)) <= tolerance;
}
