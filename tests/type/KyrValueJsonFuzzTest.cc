// Every makeFromJson of the value types and of a few lists, fed malformed and random JSON: no
// crash, a neutral value for what can't be read, and a written form that reads back the same.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrAnchor.h"
#include "type/KyrAudioSamples.h"
#include "type/KyrColor.h"
#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrDragEvent.h"
#include "type/KyrFont.h"
#include "type/KyrInteraction.h"
#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrRange.h"
#include "type/KyrRectangle.h"
#include "type/KyrUrl.h"
#include "type/KyrUuid.h"
#include "type/list/KyrList_KyrAudioSamples.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrText.h"
#include "type/list/KyrList_KyrUrl.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies a C string that the caller must free, then frees it; null becomes "(null)".
std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// One type under test: read a JSON value, and give the written form of what was read (the
// value is disposed of).
struct TypeUnderTest {
  // The table of neutral values finds a type by this text, so the two spellings must agree.
  const char *name;
  std::function<std::string(json_object *)> readAndWrite;
};

// For types held by value, which need no release. T is deduced from all three functions, so
// passing those of different types doesn't compile. The lambda captures by copy because the
// parameters are gone by the time it runs.
template <typename T>
TypeUnderTest plain(const char *name, T (*makeFromJson)(json_object *), char *(*getString)(T),
                    char *(*getSummary)(T)) {
  return {name, [=](json_object *js) {
            T value = makeFromJson(js);
            // The summary isn't compared; it is made so that a crash in it would show, and then
            // freed.
            free(getSummary(value));
            return take(getString(value));
          }};
}

// For types with a reference count. The same steps as plain, but the value is held from just after
// reading until its written form has been copied.
template <typename T>
TypeUnderTest counted(const char *name, T (*makeFromJson)(json_object *), char *(*getString)(T),
                      char *(*getSummary)(T), void (*retain)(T), void (*release)(T)) {
  return {name, [=](json_object *js) {
            T value = makeFromJson(js);
            // A fresh value may have no owner yet, so it is retained before the getters use it,
            // and the release below is then the one that lets it go.
            retain(value);
            free(getSummary(value));
            std::string written = take(getString(value));
            release(value);
            return written;
          }};
}

// A type added here is fuzzed without further changes. Its neutral value is checked only if it
// also gets a row in the table of the first test.
std::vector<TypeUnderTest> typesUnderTest() {
  return {
      plain("KyrPoint2d", KyrPoint2d_makeFromJson, KyrPoint2d_getString, KyrPoint2d_getSummary),
      plain("KyrPoint3d", KyrPoint3d_makeFromJson, KyrPoint3d_getString, KyrPoint3d_getSummary),
      plain("KyrPoint4d", KyrPoint4d_makeFromJson, KyrPoint4d_getString, KyrPoint4d_getSummary),
      plain("KyrRange", KyrRange_makeFromJson, KyrRange_getString, KyrRange_getSummary),
      plain("KyrRectangle", KyrRectangle_makeFromJson, KyrRectangle_getString,
            KyrRectangle_getSummary),
      plain("KyrColor", KyrColor_makeFromJson, KyrColor_getString, KyrColor_getSummary),
      plain("KyrUuid", KyrUuid_makeFromJson, KyrUuid_getString, KyrUuid_getSummary),
      plain("KyrAnchor", KyrAnchor_makeFromJson, KyrAnchor_getString, KyrAnchor_getSummary),
      plain("KyrInteraction", KyrInteraction_makeFromJson, KyrInteraction_getString,
            KyrInteraction_getSummary),
      counted("KyrUrl", KyrUrl_makeFromJson, KyrUrl_getString, KyrUrl_getSummary, KyrUrl_retain,
              KyrUrl_release),
      counted("KyrFont", KyrFont_makeFromJson, KyrFont_getString, KyrFont_getSummary,
              KyrFont_retain, KyrFont_release),
      counted("KyrDragEvent", KyrDragEvent_makeFromJson, KyrDragEvent_getString,
              KyrDragEvent_getSummary, KyrDragEvent_retain, KyrDragEvent_release),
      counted("KyrAudioSamples", KyrAudioSamples_makeFromJson, KyrAudioSamples_getString,
              KyrAudioSamples_getSummary, KyrAudioSamples_retain, KyrAudioSamples_release),
      counted("KyrDictionary_KyrText_KyrReal", KyrDictionary_KyrText_KyrReal_makeFromJson,
              KyrDictionary_KyrText_KyrReal_getString, KyrDictionary_KyrText_KyrReal_getSummary,
              KyrDictionary_KyrText_KyrReal_retain, KyrDictionary_KyrText_KyrReal_release),
      counted("KyrList_KyrText", KyrList_KyrText_makeFromJson, KyrList_KyrText_getString,
              KyrList_KyrText_getSummary, KyrList_KyrText_retain, KyrList_KyrText_release),
      counted("KyrList_KyrUrl", KyrList_KyrUrl_makeFromJson, KyrList_KyrUrl_getString,
              KyrList_KyrUrl_getSummary, KyrList_KyrUrl_retain, KyrList_KyrUrl_release),
      counted("KyrList_KyrColor", KyrList_KyrColor_makeFromJson, KyrList_KyrColor_getString,
              KyrList_KyrColor_getSummary, KyrList_KyrColor_retain, KyrList_KyrColor_release),
      counted("KyrList_KyrPoint2d", KyrList_KyrPoint2d_makeFromJson, KyrList_KyrPoint2d_getString,
              KyrList_KyrPoint2d_getSummary, KyrList_KyrPoint2d_retain, KyrList_KyrPoint2d_release),
      counted("KyrList_KyrAudioSamples", KyrList_KyrAudioSamples_makeFromJson,
              KyrList_KyrAudioSamples_getString, KyrList_KyrAudioSamples_getSummary,
              KyrList_KyrAudioSamples_retain, KyrList_KyrAudioSamples_release),
      counted("KyrList_KyrInteraction", KyrList_KyrInteraction_makeFromJson,
              KyrList_KyrInteraction_getString, KyrList_KyrInteraction_getSummary,
              KyrList_KyrInteraction_retain, KyrList_KyrInteraction_release),
  };
}

// Random JSON values, biased toward the keys and text shapes the types read.
class RandomJson {
 public:
  // A fixed seed makes a failing round repeatable with the same build.
  explicit RandomJson(uint32_t seed) : random_(seed) {}

  // The caller owns the result and must give it back with json_object_put. Null is a regular
  // outcome, since json-c represents the JSON null that way.
  json_object *value(int depth = 0) {
    // Above depth 4 the choice is 0 to 8: one case in nine is an array, and 7 and 8 both fall to
    // the object. At depth 4 it is 0 to 5, plain values only, which ends the recursion after four
    // nested containers.
    switch (pick(depth < 4 ? 9 : 6)) {
      case 0:
        return nullptr;
      case 1:
        return json_object_new_boolean(pick(2));
      case 2:
        return json_object_new_int64(integer());
      case 3:
        return json_object_new_double(real());
      case 4:
      case 5:
        return json_object_new_string(text().c_str());
      case 6: {
        // Up to 19 elements, so an array can be shorter or longer than the 16 bytes of a KyrUuid.
        // Adding an element hands its ownership to the array.
        json_object *array = json_object_new_array();
        for (int i = 0, n = pick(20); i < n; ++i)
          json_object_array_add(array, value(depth + 1));
        return array;
      }
      default: {
        // A key drawn twice replaces the earlier value, so the object may end up with fewer
        // members than n. The object takes over the values it is given.
        json_object *object = json_object_new_object();
        for (int i = 0, n = pick(8); i < n; ++i)
          json_object_object_add(object, key().c_str(), value(depth + 1));
        return object;
      }
    }
  }

  // Bytes that may or may not parse as JSON.
  std::string bytes() {
    // Mostly JSON punctuation, digits and the letters of true, false and null, so that some texts
    // get far into the parser; the last bytes bring in letters beyond ASCII and broken UTF-8.
    static const char alphabet[] = "{}[]\",:0123456789.eE+-truefalsnxyXY#\\u \xc3\xa9\xff";
    std::string s;
    // From 0 to 39 characters. The size is reduced by 1 to leave out the closing NUL of the
    // literal, which would otherwise end the text early.
    for (int i = 0, n = pick(40); i < n; ++i)
      s += alphabet[pick(sizeof alphabet - 1)];
    return s;
  }

 private:
  // Gives 0 to n - 1. For n of 1 or less it returns 0 without drawing a number, which also avoids
  // a remainder by zero.
  int pick(int n) { return n <= 1 ? 0 : int(random_() % uint32_t(n)); }

  int64_t integer() {
    // pick(8) below must match the number of entries here. They hold the limits of a byte and of
    // 64 bits, where conversions are most likely to go wrong.
    static const int64_t special[] = {0, 1, -1, 255, 256, INT64_MIN, INT64_MAX, 48000};
    // The generator gives 0 to 2^32 - 1, so subtracting 2^31 centres the range: -2147483648 to
    // 2147483647.
    return pick(2) ? special[pick(8)] : int64_t(random_()) - (1ll << 31);
  }

  double real() {
    // pick(10) below must match this table. NaN, the infinities and 1e300 test conversions to
    // narrower numbers, and -0.0 tests whether the sign is written the same way twice.
    static const double special[] = {
        0.0,      -0.0,      1e-5,   1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
        INFINITY, -INFINITY, 3.4e38, 0.5};
    // The other half lies between -2000 and about 2295, since the largest draw divided by 1e6 is
    // about 4295.
    return pick(2) ? special[pick(10)] : (double(random_()) / 1e6 - 2000);
  }

  std::string text() {
    // Fragments that can join into something readable, such as "#" and "f80" into "#f80", or
    // "left", "-" and "center" into "left-center", and just as well into something almost right.
    // "%2" is an escape cut short, and "\xff\xfe" is not UTF-8.
    static const char *pieces[] = {"#",      "f80",   "ff8800aa", "1.5",  ", ",       "-2",
                                   "nan",    "inf",   "-inf",     "left", "center",   "bottom",
                                   "-",      "right", "zz",       "",     "\xc3\xa9", "\xff\xfe",
                                   "file:/", "a b",   "~",        "%",    "%2",       "http://x"};
    std::string s;
    // Up to four fragments; with none, the text is empty.
    for (int i = 0, n = pick(5); i < n; ++i)
      s += pieces[pick(sizeof pieces / sizeof *pieces)];
    return s;
  }

  std::string key() {
    static const char *keys[] = {"x",
                                 "X",
                                 "y",
                                 "Y",
                                 "z",
                                 "w",
                                 "r",
                                 "g",
                                 "b",
                                 "a",
                                 "minimum",
                                 "maximum",
                                 "center",
                                 "size",
                                 "keys",
                                 "values",
                                 "samples",
                                 "samplesPerSecond",
                                 "fontName",
                                 "pointSize",
                                 "underline",
                                 "color",
                                 "alignment",
                                 "characterSpacing",
                                 "lineSpacing",
                                 "position",
                                 "urls",
                                 "uuid",
                                 "type",
                                 "origin",
                                 "isPressed",
                                 "timestamp",
                                 "clickCount",
                                 "horizontalAlignment",
                                 "verticalAlignment",
                                 "?"};
    // The count comes from the array itself, so keys can be added without changing this line. They
    // do shift what later draws give for the same seed.
    return keys[pick(sizeof keys / sizeof *keys)];
  }

  // Shared by all the draws above, so one more or one fewer call to pick changes everything
  // generated after it.
  std::mt19937 random_;
};

TEST(KyrValueJsonFuzzTest, NullAndMalformedJsonGiveNeutralValues) {
  // Neutral doesn't mean zero throughout: a color is opaque black with an alpha of 1, an anchor is
  // centred, and a range has no bounds at all. An empty list of texts is written as null, while
  // empty samples are written as [].
  struct Case {
    const char *type;
    const char *written;
  } cases[] = {
      {"KyrPoint2d", R"({"x":0.0,"y":0.0})"},
      {"KyrPoint3d", R"({"x":0.0,"y":0.0,"z":0.0})"},
      {"KyrRange", "{}"},
      {"KyrRectangle", R"({"center":{"x":0.0,"y":0.0},"size":{"x":0.0,"y":0.0}})"},
      {"KyrColor", R"({"r":0.0,"g":0.0,"b":0.0,"a":1.0})"},
      {"KyrUuid", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"},
      {"KyrAnchor", R"("center-center")"},
      {"KyrUrl", R"("")"},
      {"KyrDragEvent", R"({"position":{"x":0.0,"y":0.0}})"},
      {"KyrAudioSamples", R"({"samples":[],"samplesPerSecond":0.0})"},
      {"KyrDictionary_KyrText_KyrReal", R"({"keys":null,"values":null})"},
      {"KyrList_KyrText", "null"},
  };
  auto types = typesUnderTest();
  for (const Case &c : cases) {
    auto it = std::find_if(types.begin(), types.end(),
                           [&](const TypeUnderTest &t) { return std::string(t.name) == c.type; });
    // Stops the test when a name isn't found, because the end iterator must not be dereferenced
    // below.
    ASSERT_NE(it, types.end()) << c.type;
    // Malformed JSON text parses to nothing, which reads as NULL does.
    json_object *malformed = json_tokener_parse("{\"x\": [1, 2");
    // The text ends inside an open array, so the parser returns null and there is nothing to give
    // back.
    EXPECT_EQ(malformed, nullptr);
    EXPECT_EQ(it->readAndWrite(malformed), c.written) << c.type;
  }
}

TEST(KyrValueJsonFuzzTest, RandomJsonNeitherCrashesNorChangesOnASecondReading) {
  auto types = typesUnderTest();
  // The same seed on each run; a different one would test other values.
  RandomJson random(20261214);
  for (int round = 0; round < 1500; ++round) {
    // Rounds 3, 7, 11 and so on, 375 of the 1500, parse random characters and often yield null.
    // The others build a valid value directly.
    json_object *js = round % 4 == 3 ? json_tokener_parse(random.bytes().c_str()) : random.value();
    for (const TypeUnderTest &type : types) {
      // All types read the same js, whatever it was shaped for, so most see keys and kinds meant
      // for others. This runs before the skip below, so crashes are looked for in skipped types as
      // well.
      std::string written = type.readAndWrite(js);
      if (std::string(type.name) == "KyrInteraction" || written.find("nan") != std::string::npos ||
          written.find("NaN") != std::string::npos)
        continue;  // a fresh identifier each time; NaN texts are compared elsewhere
      json_object *again = json_tokener_parse(written.c_str());
      // A null result is right only if the written form was the text null; otherwise the type
      // wrote something that isn't JSON.
      ASSERT_TRUE(again || written == "null") << type.name << ": " << written;
      // The first reading may drop or change what it can't use, so js itself is no measure. What
      // must hold is that the written form, read and written once more, stays the same.
      std::string rewritten = type.readAndWrite(again);
      json_object_put(again);
      EXPECT_EQ(rewritten, written) << type.name << " from " << json_object_to_json_string(js);
    }
    // Kept until the last type is done, since the failure message above still prints it.
    // json_object_put accepts null.
    json_object_put(js);
  }
}

}  // namespace
