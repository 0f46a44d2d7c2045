// The font type.

#include "type/KyrFont.h"

#include "type/KyrJsonText.h"
#include "type/KyrReal.h"

#include <json-c/json.h>

#include <cstdlib>

namespace {

// Builds a font description from arguments or JSON, turns it back into JSON, plain text or an HTML
// summary, and compares two of them. Both directions of the JSON conversion hand each field to its
// own type's functions, so the key names here must stay the same in reader and writer. The font is
// passed by value, and its name is the one member whose lifetime is counted.
const KyrColor white = {1, 1, 1, 1};

// A key that is absent and a key holding JSON null both give nullptr, since json-c stands for null
// with a null pointer; the caller then keeps its default. The result is borrowed from js and must
// not be released.
json_object *member(json_object *js, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(js, key, &value);
  return value;
}

/// Whether a is less than b, or b than a, for one field; 0 when neither.
template <typename T>
int order(bool (*isLessThan)(T, T), T a, T b) {
  // Two calls are needed because a false answer alone can't tell "equal" from "greater": for 12
  // and 18 the first is true and gives -1, for 18 and 12 only the second is, giving 1.
  if (isLessThan(a, b))
    return -1;
  if (isLessThan(b, a))
    return 1;
  return 0;
}

}  // namespace

// Adjacent literals are joined with nothing between them, so commas and spaces at a break have to
// stand inside the quotes.
const char *KyrFont__moduleDetails =
    "{\"title\":\"Font\",\"description\":\"A font description: family, style, point size, "
    "underline.\",\"keywords\":[\"text\",\"style\",\"bold\",\"italic\",\"sans\",\"serif\","
    "\"monospace\",\"kerning\",\"spacing\",\"double-space\",\"alignment\",\"left\",\"center\","
    "\"right\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrBoolean\",\"KyrColor\","
    "\"KyrHorizontalAlignment\",\"KyrInteger\",\"KyrReal\",\"KyrText\"]}";

KyrFont KyrFont_make(KyrText fontName, double pointSize, KyrBoolean underline, KyrColor color,
                     KyrHorizontalAlignment alignment, double characterSpacing,
                     double lineSpacing) {
  return KyrFont{fontName, pointSize, underline, color, alignment, characterSpacing, lineSpacing};
}

KyrFont KyrFont_makeDefault(void) {
  return KyrFont_make(nullptr, 18, false, white, KyrHorizontalAlignment_Center, 1, 1);
}

KyrFont KyrFont_makeFromJson(json_object *js) {
  json_object *value;
  // These are not the values of KyrFont_makeDefault: an empty object gives 0 points and left, not
  // 18 points and centered.
  KyrFont font = {nullptr, 0, false, white, KyrHorizontalAlignment_Left, 1, 1};
  if ((value = member(js, "fontName")))
    font.fontName = KyrText_makeFromJson(value);
  if ((value = member(js, "pointSize")))
    font.pointSize = KyrReal_makeFromJson(value);
  if ((value = member(js, "underline")))
    font.underline = KyrBoolean_makeFromJson(value);
  if ((value = member(js, "color")))
    font.color = KyrColor_makeFromJson(value);
  if ((value = member(js, "alignment")))
    font.alignment = KyrHorizontalAlignment_makeFromJson(value);
  if ((value = member(js, "characterSpacing")))
    font.characterSpacing = KyrReal_makeFromJson(value);
  if ((value = member(js, "lineSpacing")))
    font.lineSpacing = KyrReal_makeFromJson(value);
  return font;
}

json_object *KyrFont_getJson(KyrFont font) {
  json_object *js = json_object_new_object();
  // json_object_object_add takes over the value's reference, so releasing js later releases all
  // seven members too.
  json_object_object_add(js, "fontName", KyrText_getJson(font.fontName));
  json_object_object_add(js, "pointSize", KyrReal_getJson(font.pointSize));
  json_object_object_add(js, "underline", KyrBoolean_getJson(font.underline));
  json_object_object_add(js, "color", KyrColor_getJson(font.color));
  json_object_object_add(js, "alignment", KyrHorizontalAlignment_getJson(font.alignment));
  json_object_object_add(js, "characterSpacing", KyrReal_getJson(font.characterSpacing));
  json_object_object_add(js, "lineSpacing", KyrReal_getJson(font.lineSpacing));
  return js;
}

// The JSON object is built just for this call, and no pointer to it is kept here for a later
// release.
char *KyrFont_getString(KyrFont font) { return KyrJsonText_take(KyrFont_getJson(font)); }

char *KyrFont_getSummary(KyrFont font) {
  char *colorSummary = KyrColor_getShortSummary(font.color);
  char *alignmentLabel = KyrHorizontalAlignment_getSummary(font.alignment);
  // %g drops needless zeros, so 18 prints as "18pt" and 12.5 as "12.5pt". The underline item
  // vanishes entirely when the flag is off.
  char *summary = KyrText_format(
      "%s %gpt<ul><li>color %s</li>%s<li>%s-aligned</li><li>character spacing: %g</li>"
      "<li>line spacing: %g</li></ul>",
      font.fontName ? font.fontName : "No font", font.pointSize, colorSummary,
      font.underline ? "<li>underlined</li>" : "", alignmentLabel, font.characterSpacing,
      font.lineSpacing);
  // Both strings belong to this function and may go only after the formatting has read them.
  free(colorSummary);
  free(alignmentLabel);
  return summary;
}

bool KyrFont_areEqual(KyrFont a, KyrFont b) {
  return KyrText_areEqual(a.fontName, b.fontName) && KyrReal_areEqual(a.pointSize, b.pointSize) &&
         a.underline == b.underline && KyrColor_areEqual(a.color, b.color) &&
         a.alignment == b.alignment && KyrReal_areEqual(a.characterSpacing, b.characterSpacing) &&
         KyrReal_areEqual(a.lineSpacing, b.lineSpacing);
}

bool KyrFont_isLessThan(KyrFont a, KyrFont b) {
  // A non-zero result settles the comparison at this field; 0 lets the next one decide. With equal
  // names, 12 points against 18 gives -1, so true, and later fields aren't looked at.
  if (int o = order(KyrText_isLessThan, a.fontName, b.fontName))
    return o < 0;
  if (int o = order(KyrReal_isLessThan, a.pointSize, b.pointSize))
    return o < 0;
  if (int o = order(KyrBoolean_isLessThan, a.underline, b.underline))
    return o < 0;
  if (int o = order(KyrColor_isLessThan, a.color, b.color))
    return o < 0;
  if (int o = order(KyrHorizontalAlignment_isLessThan, a.alignment, b.alignment))
    return o < 0;
  if (int o = order(KyrReal_isLessThan, a.characterSpacing, b.characterSpacing))
    return o < 0;
  return KyrReal_isLessThan(a.lineSpacing, b.lineSpacing);
}

void KyrFont_retain(KyrFont font) { KyrText_retain(font.fontName); }

void KyrFont_release(KyrFont font) { KyrText_release(font.fontName); }
