// The enumerations, number format and file type as one table: every key, label and menu order,
// what unknown keys and numbers give, the comparisons that exist, and the extra operations.

#include "type/KyrBlendMode.h"
#include "type/KyrCoordinateUnit.h"
#include "type/KyrCursor.h"
#include "type/KyrFileType.h"
#include "type/KyrHorizontalAlignment.h"
#include "type/KyrInteractionType.h"
#include "type/KyrLoopType.h"
#include "type/KyrMultisample.h"
#include "type/KyrNumberFormat.h"
#include "type/KyrOrientation.h"
#include "type/KyrTextCase.h"
#include "type/KyrTimeUnit.h"
#include "type/KyrVerticalAlignment.h"
#include "type/KyrWrapMode.h"
#include "type/list/KyrLists.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the heap string and frees it, so that the table's functions can return plain std::string
// values. Null becomes "(NULL)", which matches no expected key or label.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

/// The text of a JSON string value (which is put), or "(not a string)".
std::string stringOf(json_object *js) {
  // The characters belong to the JSON object, so they are copied before it is put.
  std::string s = json_object_get_type(js) == json_type_string ? json_object_get_string(js) : "(not a string)";
  json_object_put(js);
  return s;
}

// Turns any enumeration's list into plain numbers, using the list functions passed in. The list is
// retained for the time of the loop, and the release then gives it up, so the caller must not use
// it afterwards. Positions run from 1 up to and including the count.
template <typename List, typename T>
std::vector<int32_t> valuesOf(List list, uint64_t (*count)(List), T (*get)(List, uint64_t), void (*retain)(List),
                              void (*release)(List)) {
  retain(list);
  std::vector<int32_t> values;
  for (uint64_t i = 1; i <= count(list); ++i)
    values.push_back(static_cast<int32_t>(get(list, i)));
  release(list);
  return values;
}

// One value of an enumeration with the key used in JSON and the label shown to people.
struct Member {
  int32_t value;
  const char *key, *label;
};

// One row of the table. The functions take and return int32_t instead of the enumeration's own
// type, so that different enumerations fit in one vector and numbers outside an enumeration can be
// passed as well.
struct Enumeration {
  const char *name;
  std::function<int32_t(json_object *)> read;
  // key gives the JSON string's content, string the serialised JSON with its quotes, and summary
  // the label.
  std::function<std::string(int32_t)> key, summary, string;
  std::function<std::vector<int32_t>()> allowed;
  std::vector<Member> members;
  // The value read from JSON that matches no key.
  int32_t unmatched;
  // The key and label for a number outside the enumeration. They need not belong to the unmatched
  // value: an unknown blend mode key reads as 0, "normal", but the number 99 writes an empty key.
  const char *otherKey, *otherLabel;
  // The values in the order the allowed list offers them, which can differ from numeric order, as
  // it does for the file types.
  std::vector<int32_t> menu;
};

// Supplies the first six initialisers of an Enumeration, in the order the fields are declared:
// name, read, key, summary, string and allowed. Reordering those fields means reordering this
// macro as well. The casts in the lambdas convert between the table's plain numbers and the real
// enumeration type.
#define KYR_ENUMERATION_FUNCTIONS(T)                                                                  \
  #T, [](json_object *js) { return static_cast<int32_t>(T##_makeFromJson(js)); },                      \
      [](int32_t v) { return stringOf(T##_getJson(static_cast<T>(v))); },                               \
      [](int32_t v) { return take(T##_getSummary(static_cast<T>(v))); },                                \
      [](int32_t v) { return take(T##_getString(static_cast<T>(v))); }, [] {                            \
        return valuesOf<KyrList_##T, T>(T##_getAllowedValues(), KyrListGetCount_##T, KyrListGetValue_##T, \
                                        KyrList_##T##_retain, KyrList_##T##_release);                    \
      }

// The table is built on the first call and shared by the tests, so the returned reference stays
// valid. After the macro, each row lists its members, the unmatched value, the key and label for
// outside numbers, and the menu. Some rows break the usual pattern: multisample values are 0, 2, 4
// and 8 and not positions, text case falls back to 3 and not 0, and an outside interaction type
// has the key "none" but an empty label.
const std::vector<Enumeration> &enumerations() {
  static const std::vector<Enumeration> all = {
      {KYR_ENUMERATION_FUNCTIONS(KyrBlendMode),
       {{0, "normal", "Normal \u2014 Alpha"}, {1, "multiply", "Multiply \u2014 b\u2022f"},
        {2, "darker-components", "Darker Components \u2014 min(b,f)"},
        {3, "darker-color", "Darker Color \u2014 min(b,f)"}, {4, "linear-burn", "Linear Burn \u2014 b+f-1"},
        {5, "color-burn", "Color Burn \u2014 1-(1-b)/f"}, {6, "screen", "Screen \u2014 1-(1-b)\u2022(1-f)"},
        {7, "lighter-components", "Lighter Components \u2014 max(b,f)"},
        {8, "lighter-color", "Lighter Color \u2014 max(b,f)"},
        {9, "linear-dodge", "Linear Dodge (Add) \u2014 b+f"}, {10, "color-dodge", "Color Dodge \u2014 b/(1-f)"},
        {11, "overlay", "Overlay"}, {12, "soft-light", "Soft Light"}, {13, "hard-light", "Hard Light"},
        {14, "vivid-light", "Vivid Light"}, {15, "linear-light", "Linear Light"}, {16, "pin-light", "Pin Light"},
        {17, "hard-mix", "Hard Mix"}, {18, "difference", "Difference \u2014 abs(b-f)"},
        {19, "exclusion", "Exclusion \u2014 b+f-2\u2022b\u2022f"}, {20, "subtract", "Subtract \u2014 b-f"},
        {21, "divide", "Divide \u2014 b/f"}, {22, "hue", "Hue"}, {23, "saturation", "Saturation"},
        {24, "color", "Color"}, {25, "luminosity", "Luminosity"}, {26, "power", "Power \u2014 b^f"}},
       0, "", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
      {KYR_ENUMERATION_FUNCTIONS(KyrCoordinateUnit),
       {{0, "points", "Points"}, {1, "pixels", "Pixels"}, {2, "kyr", "Kyr Coordinates"}},
       0, "points", "Points", {0, 1, 2}},
      {KYR_ENUMERATION_FUNCTIONS(KyrCursor),
       {{0, "none", "No cursor"}, {1, "pointer", "Pointer"}, {2, "crosshair", "Crosshair"},
        {3, "hand-open", "Hand (open)"}, {4, "hand-closed", "Hand (closed)"}, {5, "i-beam", "I-beam"},
        {6, "circle", "Circle"}},
       0, "none", "No cursor", {0, 1, 2, 3, 4, 5, 6}},
      {KYR_ENUMERATION_FUNCTIONS(KyrHorizontalAlignment),
       {{0, "left", "Left"}, {1, "center", "Center"}, {2, "right", "Right"}}, 0, "left", "Left", {0, 1, 2}},
      {KYR_ENUMERATION_FUNCTIONS(KyrVerticalAlignment),
       {{0, "top", "Top"}, {1, "center", "Center"}, {2, "bottom", "Bottom"}}, 0, "top", "Top", {0, 1, 2}},
      {KYR_ENUMERATION_FUNCTIONS(KyrInteractionType),
       {{0, "none", "None"}, {1, "move", "Move"}, {2, "press", "Press"}, {3, "release", "Release"},
        {4, "click", "Click"}, {5, "dragStart", "DragStart"}, {6, "drag", "Drag"},
        {7, "dragFinish", "DragFinish"}, {8, "canceled", "Canceled"}},
       0, "none", "", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {KYR_ENUMERATION_FUNCTIONS(KyrLoopType), {{0, "loop", "Loop"}, {1, "mirror", "Mirror"}, {2, "none", "None"}},
       0, "", "", {0, 1, 2}},
      {KYR_ENUMERATION_FUNCTIONS(KyrMultisample),
       {{0, "off", "Off"}, {2, "2", "2x"}, {4, "4", "4x"}, {8, "8", "8x"}}, 0, "off", "Off", {0, 2, 4, 8}},
      {KYR_ENUMERATION_FUNCTIONS(KyrOrientation), {{0, "horizontal", "Horizontal"}, {1, "vertical", "Vertical"}},
       0, "horizontal", "Horizontal", {0, 1}},
      {KYR_ENUMERATION_FUNCTIONS(KyrTextCase),
       {{0, "lower", "Lowercase all"}, {1, "upper", "Uppercase all"},
        {2, "word", "Uppercase first letter of each word"}, {3, "sentence", "Uppercase first letter of each sentence"}},
       3, "sentence", "Uppercase first letter of each sentence", {0, 1, 2, 3}},
      {KYR_ENUMERATION_FUNCTIONS(KyrTimeUnit),
       {{0, "millennium", "Millennium"}, {1, "century", "Century"}, {2, "decade", "Decade"}, {3, "year", "Year"},
        {4, "quarter", "Quarter"}, {5, "month", "Month"}, {6, "week-sunday", "Week (Sunday\u2013Saturday)"},
        {7, "week-monday", "Week (Monday\u2013Sunday)"}, {8, "day", "Day"}, {9, "hour", "Hour"},
        {10, "half-hour", "Half Hour"}, {11, "quarter-hour", "Quarter Hour"}, {12, "minute", "Minute"},
        {13, "second", "Second"}},
       0, "millennium", "Millennium", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {KYR_ENUMERATION_FUNCTIONS(KyrWrapMode), {{0, "wrap", "Wrap"}, {1, "saturate", "Saturate"}}, 0, "", "", {0, 1}},
      {KYR_ENUMERATION_FUNCTIONS(KyrNumberFormat),
       {{0, "decimal", "Decimal"}, {1, "percentage", "Percentage"}, {2, "currency", "Currency"}},
       0, "decimal", "Decimal", {0, 1, 2}},
      {KYR_ENUMERATION_FUNCTIONS(KyrFileType),
       {{0, "any", "Any File"}, {1, "audio", "Audio"}, {2, "image", "Image"}, {3, "mesh", "Projection Mesh"},
        {4, "movie", "Movie"}, {5, "scene", "Scene"}, {6, "folder", "Folder"}, {7, "feed", "Feed"},
        {8, "app", "App"}, {9, "data", "Data"}, {10, "json", "JSON"}, {11, "table", "Table"}, {12, "xml", "XML"}},
       0, "any", "Any File", {0, 6, 8, 1, 7, 2, 10, 3, 4, 5, 11, 12}},
  };
  return all;
}

// Returns a new object that the caller has to put.
json_object *jsonString(const char *s) { return json_object_new_string(s); }

TEST(KyrEnumeration, EveryKeyAndLabel) {
  for (const Enumeration &e : enumerations()) {
    for (const Member &m : e.members) {
      EXPECT_EQ(e.key(m.value), m.key) << e.name << " " << m.value;
      // The serialised form is the key in double quotes, so no key may need JSON escaping.
      EXPECT_EQ(e.string(m.value), std::string("\"") + m.key + "\"") << e.name << " " << m.value;
      EXPECT_EQ(e.summary(m.value), m.label) << e.name << " " << m.value;
      json_object *js = jsonString(m.key);
      EXPECT_EQ(e.read(js), m.value) << e.name << " " << m.key;
      json_object_put(js);
    }
  }
}

// Covers both directions of a mismatch: JSON that names no member, and numbers that no member has.
TEST(KyrEnumeration, UnknownKeysAndNumbers) {
  for (const Enumeration &e : enumerations()) {
    // The second member is used because its value is never the fallback. If "Multiply" were
    // wrongly accepted, the result would be 1 and not 0, whereas a variant of the first key could
    // hide the mistake.
    std::string upperFirst = e.members[1].key;
    upperFirst[0] = (char)toupper(upperFirst[0]);
    // The integers 1 and 2 are values of many members, yet only strings may match, so they have to
    // give the fallback too. The last entry adds a trailing space to a valid key, which must not
    // be trimmed. The two null entries are plain null pointers, which json-c accepts when printing
    // and putting.
    std::vector<json_object *> unknown = {nullptr,
                                          json_object_new_null(),
                                          json_object_new_int(1),
                                          json_object_new_int(2),
                                          json_object_new_boolean(true),
                                          json_object_new_array(),
                                          jsonString(""),
                                          jsonString("no such key"),
                                          jsonString((std::string(e.members[1].key) + " ").c_str())};
    // The multisample key "2" has no upper case. It would still be a valid key and must not join
    // the unknown ones.
    if (upperFirst != e.members[1].key)  // keys are case-sensitive
      unknown.push_back(jsonString(upperFirst.c_str()));
    for (json_object *js : unknown) {
      EXPECT_EQ(e.read(js), e.unmatched) << e.name << " " << json_object_to_json_string(js);
      json_object_put(js);
    }
    // None of these numbers belongs to any row, and -1 also checks the lower end.
    for (int32_t outside : {99, -1, INT32_MAX}) {
      EXPECT_EQ(e.key(outside), e.otherKey) << e.name << " " << outside;
      EXPECT_EQ(e.summary(outside), e.otherLabel) << e.name << " " << outside;
    }
    // Compares order as well as content, so a rearranged menu fails even when no value is missing.
    EXPECT_EQ(e.allowed(), e.menu) << e.name;
  }
}

TEST(KyrEnumeration, PartiesOfTheFamily) {
  // "Center" is the label, and the key is "center". The label must not be accepted.
  json_object *js = jsonString("Center");
  EXPECT_EQ(KyrHorizontalAlignment_makeFromJson(js), KyrHorizontalAlignment_Left);
  json_object_put(js);
  // The number 2 is not a key and gives Off, while the string "2" below selects two samples.
  js = json_object_new_int(2);
  EXPECT_EQ(KyrMultisample_makeFromJson(js), KyrMultisample_Off);
  json_object_put(js);
  js = jsonString("2");
  EXPECT_EQ(KyrMultisample_makeFromJson(js), KyrMultisample_2);
  json_object_put(js);
  // Sentence case is the fallback here, so an empty text, the wrongly capitalised key and null all
  // end up there.
  for (const char *text : {"", "Sentence"}) {
    js = jsonString(text);
    EXPECT_EQ(KyrTextCase_makeFromJson(js), KyrTextCase_Sentence);
    json_object_put(js);
  }
  EXPECT_EQ(KyrTextCase_makeFromJson(nullptr), KyrTextCase_Sentence);
  // Older blend mode keys still read.
  js = jsonString("darker-component");
  EXPECT_EQ(KyrBlendMode_makeFromJson(js), KyrBlendMode_DarkerComponents);
  json_object_put(js);
  // The singular spelling reads as the same member as the key "lighter-components", which is the
  // one written back.
  js = jsonString("lighter-component");
  EXPECT_EQ(KyrBlendMode_makeFromJson(js), KyrBlendMode_LighterComponents);
  json_object_put(js);
  // 27 is one past the last blend mode, 26. The result is still valid JSON, an empty string in
  // quotes.
  EXPECT_EQ(take(KyrBlendMode_getString(static_cast<KyrBlendMode>(27))), "\"\"");
  EXPECT_EQ(take(KyrCoordinateUnit_getString(KyrCoordinateUnit_Kyr)), "\"kyr\"");
  // Both are labels, not keys. "Percentage" is the telling case, since Decimal is also what the
  // fallback gives.
  for (const char *text : {"Decimal", "Percentage"}) {
    js = jsonString(text);
    EXPECT_EQ(KyrNumberFormat_makeFromJson(js), KyrNumberFormat_Decimal) << text;
    json_object_put(js);
  }
  js = jsonString("Image");
  EXPECT_EQ(KyrFileType_makeFromJson(js), KyrFileType_Any);
  json_object_put(js);
}

TEST(KyrEnumeration, Comparisons) {
  // Time units sort by length, which runs against their numbers: second is 13, hour 9 and year 3,
  // yet second comes first.
  std::vector<KyrTimeUnit> units = {KyrTimeUnit_Second, KyrTimeUnit_Year, KyrTimeUnit_Hour};
  std::sort(units.begin(), units.end(), KyrTimeUnit_isLessThan);
  EXPECT_EQ(units, (std::vector<KyrTimeUnit>{KyrTimeUnit_Second, KyrTimeUnit_Hour, KyrTimeUnit_Year}));
  // A value is never less than itself, which std::sort requires of its comparison.
  EXPECT_FALSE(KyrTimeUnit_isLessThan(KyrTimeUnit_Day, KyrTimeUnit_Day));
  EXPECT_TRUE(KyrTimeUnit_areEqual(KyrTimeUnit_Day, KyrTimeUnit_Day));

  // Unlike the time units, these enumerations sort by their numbers, so the member with the
  // smaller value comes first.
  EXPECT_TRUE(KyrCoordinateUnit_isLessThan(KyrCoordinateUnit_Points, KyrCoordinateUnit_Kyr));
  EXPECT_FALSE(KyrCoordinateUnit_isLessThan(KyrCoordinateUnit_Kyr, KyrCoordinateUnit_Points));
  EXPECT_TRUE(KyrHorizontalAlignment_isLessThan(KyrHorizontalAlignment_Left, KyrHorizontalAlignment_Right));
  EXPECT_TRUE(KyrVerticalAlignment_isLessThan(KyrVerticalAlignment_Top, KyrVerticalAlignment_Bottom));
  EXPECT_TRUE(KyrMultisample_isLessThan(KyrMultisample_2, KyrMultisample_8));
  EXPECT_TRUE(KyrOrientation_isLessThan(KyrOrientation_Horizontal, KyrOrientation_Vertical));
  EXPECT_TRUE(KyrNumberFormat_isLessThan(KyrNumberFormat_Decimal, KyrNumberFormat_Currency));
  // Unsigned: a negative number sorts last.
  EXPECT_TRUE(KyrOrientation_isLessThan(KyrOrientation_Vertical, static_cast<KyrOrientation>(-1)));
  EXPECT_TRUE(KyrInteractionType_areEqual(KyrInteractionType_Drag, KyrInteractionType_Drag));
  // The keys "drag" and "dragStart" share a beginning, but the values 6 and 5 are distinct.
  EXPECT_FALSE(KyrInteractionType_areEqual(KyrInteractionType_Drag, KyrInteractionType_DragStart));
  EXPECT_FALSE(KyrNumberFormat_areEqual(KyrNumberFormat_Decimal, KyrNumberFormat_Currency));
}

TEST(KyrEnumeration, ExtraOperations) {
  // Indexed by the unit's number, from millennium at 0 to second at 13. The lengths are fixed and
  // ignore the calendar: a year is 365 days, 365 * 86400 = 31536000, and a month 30 days, 2592000.
  // The two week units differ only in their first day and so share 604800.
  const int64_t seconds[] = {31536000000, 3153600000, 315360000, 31536000, 10454400, 2592000, 604800,
                             604800,      86400,      3600,      1800,     900,      60,      1};
  for (int32_t unit = 0; unit <= 13; ++unit)
    EXPECT_EQ(KyrTimeUnit_getSeconds(static_cast<KyrTimeUnit>(unit)), seconds[unit]) << unit;
  // Numbers just past either end give 1, the same as a second, so a division by the result stays
  // defined.
  EXPECT_EQ(KyrTimeUnit_getSeconds(static_cast<KyrTimeUnit>(14)), 1);
  EXPECT_EQ(KyrTimeUnit_getSeconds(static_cast<KyrTimeUnit>(-1)), 1);

  EXPECT_FALSE(KyrCursor_isPopulated(KyrCursor_None));
  EXPECT_TRUE(KyrCursor_isPopulated(KyrCursor_IBeam));
  // Anything other than None counts as populated, even a number that is no cursor.
  EXPECT_TRUE(KyrCursor_isPopulated(static_cast<KyrCursor>(42)));
}

}  // namespace
