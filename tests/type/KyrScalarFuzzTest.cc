// Random and malformed input for the scalar, text, time and enumeration types: every
// makeFromJson takes random bytes, broken JSON and odd values without crashing, gives its
// neutral value for what it can't read, and writes a form that reads back equal; every text
// operation takes random bytes and absurd positions. Module metadata is well-formed JSON.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrBlendMode.h"
#include "type/KyrBoolean.h"
#include "type/KyrCoordinateUnit.h"
#include "type/KyrCursor.h"
#include "type/KyrFileType.h"
#include "type/KyrHorizontalAlignment.h"
#include "type/KyrInteger.h"
#include "type/KyrInteractionType.h"
#include "type/KyrLoopType.h"
#include "type/KyrMultisample.h"
#include "type/KyrNumberFormat.h"
#include "type/KyrOrientation.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"
#include "type/KyrTextCase.h"
#include "type/KyrTime.h"
#include "type/KyrTimeUnit.h"
#include "type/KyrVerticalAlignment.h"
#include "type/KyrWrapMode.h"
#include "type/list/KyrList_KyrInteger.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes over a heap-allocated C string, copies it and frees it. A null pointer becomes "(NULL)",
// which isn't JSON, so a type that wrote nothing is read back from a null JSON value.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// New texts start with a reference count of zero, so a retain followed by a release frees one
// nobody else holds. The KyrText entry in types() also passes null here.
void dispose(KyrText text) {
  KyrRetain(text);
  KyrRelease(text);
}

/// Reads a value, writes it, reads the written form back; says whether the two reads agree.
struct TypeUnderTest {
  const char *name;
  // Borrows the JSON value, which the caller still has to put afterwards.
  std::function<bool(json_object *)> readWriteRead;
};

// Builds the entry for a type held by value, which needs no retain or release. T is named
// explicitly at the calls because it can't be deduced from a lambda or an uninstantiated template
// passed as the comparison.
template <typename T>
TypeUnderTest plain(const char *name, T (*makeFromJson)(json_object *), char *(*getString)(T),
                    char *(*getSummary)(T), std::function<bool(T, T)> same) {
  // Captures by copy: the function pointers and the comparison are parameters, gone by the time
  // the stored lambda runs.
  return {name, [=](json_object *js) {
            T value = makeFromJson(js);
            // The summary's wording isn't checked; the call just has to survive the value and
            // return something that can be freed.
            free(getSummary(value));
            std::string text = take(getString(value));
            // A text that doesn't parse gives null here. The second read then returns the neutral
            // value, so the comparison fails unless the first read gave that too.
            json_object *written = json_tokener_parse(text.c_str());
            T again = makeFromJson(written);
            json_object_put(written);
            return same(value, again);
          }};
}

template <typename T>
bool identical(T a, T b) {
  return a == b;
}

// NaN differs from itself under ==, so two NaNs need their own test. Zero and negative zero count
// as the same.
bool sameReal(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

const std::vector<TypeUnderTest> &types() {
  // Built once, on the first call, and shared by reference. KyrTime's comparison accepts whatever
  // comes back when the first read wasn't finite; finite times must return exactly.
  static const std::vector<TypeUnderTest> all = {
      plain<KyrBoolean>("KyrBoolean", KyrBoolean_makeFromJson, KyrBoolean_getString, KyrBoolean_getSummary,
                        identical<KyrBoolean>),
      plain<KyrInteger>("KyrInteger", KyrInteger_makeFromJson, KyrInteger_getString, KyrInteger_getSummary,
                        identical<KyrInteger>),
      plain<KyrReal>("KyrReal", KyrReal_makeFromJson, KyrReal_getString, KyrReal_getSummary, sameReal),
      plain<KyrTime>("KyrTime", KyrTime_makeFromJson, KyrTime_getString, KyrTime_getSummary,
                     [](double a, double b) { return !std::isfinite(a) || a == b; }),
      {"KyrText",
       [](json_object *js) {
         // Texts are reference-counted pointers, so they can't go through plain(): they need
         // comparing by content and disposing.
         KyrText value = KyrText_makeFromJson(js);
         free(KyrText_getSummary(value));
         std::string text = take(KyrText_getString(value));
         json_object *written = json_tokener_parse(text.c_str());
         KyrText again = KyrText_makeFromJson(written);
         json_object_put(written);
         // Null and an empty text count as different here, so a value that turns from one into the
         // other fails.
         bool same = (!value && !again) || (value && again && !strcmp(value, again));
         dispose(value);
         dispose(again);
         return same;
       }},
#define KYR_ENUMERATION(T) plain<T>(#T, T##_makeFromJson, T##_getString, T##_getSummary, identical<T>)
      KYR_ENUMERATION(KyrBlendMode),         KYR_ENUMERATION(KyrCoordinateUnit),
      KYR_ENUMERATION(KyrCursor),            KYR_ENUMERATION(KyrHorizontalAlignment),
      KYR_ENUMERATION(KyrVerticalAlignment), KYR_ENUMERATION(KyrInteractionType),
      KYR_ENUMERATION(KyrLoopType),          KYR_ENUMERATION(KyrMultisample),
      KYR_ENUMERATION(KyrOrientation),       KYR_ENUMERATION(KyrTextCase),
      KYR_ENUMERATION(KyrTimeUnit),          KYR_ENUMERATION(KyrWrapMode),
      KYR_ENUMERATION(KyrNumberFormat),      KYR_ENUMERATION(KyrFileType),
#undef KYR_ENUMERATION
  };
  return all;
}

// Lengths run from zero to maxLength inclusive. Bytes above 127 come up freely, so the result is
// often not valid UTF-8.
std::string randomBytes(std::mt19937 &random, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(1, 255);  // texts end at their first NUL
  std::string s(length(random), ' ');
  for (char &c : s)
    c = (char)byte(random);
  return s;
}

/// A random JSON value: random bytes parsed (mostly not JSON at all), random bytes as a
/// string, random numbers (every bit pattern of a double included), and nested values.
json_object *randomJson(std::mt19937 &random, int depth = 0) {
  // Eight equally likely kinds; 7 falls to the default.
  switch (std::uniform_int_distribution<int>(0, 7)(random)) {
    case 0:
      return json_tokener_parse(randomBytes(random, 12).c_str());
    case 1: {
      std::string s = randomBytes(random, 24);
      return json_object_new_string_len(s.data(), (int)s.size());
    }
    case 2:
      // One 32-bit draw fills the upper half and another the lower, so negative numbers turn up as
      // well.
      return json_object_new_int64((int64_t)random() << 32 | random());
    case 3: {
      uint64_t bits = (uint64_t)random() << 32 | random();
      double d;
      // Copying the bytes keeps the bit pattern as drawn, so NaNs, infinities and subnormals can
      // appear; a cast would convert the number instead.
      memcpy(&d, &bits, sizeof(d));
      return json_object_new_double(d);
    }
    case 4: {
      // The depth limit ends the recursion: at depth 3 arrays and objects stay empty. The array
      // takes ownership of its elements, so putting the root releases the whole tree.
      json_object *array = json_object_new_array();
      if (depth < 3)
        for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i)
          json_object_array_add(array, randomJson(random, depth + 1));
      return array;
    }
    case 5: {
      // The key may be empty or malformed. json-c copies it, so the temporary string can go at the
      // end of the statement.
      json_object *object = json_object_new_object();
      if (depth < 3)
        json_object_object_add(object, randomBytes(random, 4).c_str(), randomJson(random, depth + 1));
      return object;
    }
    case 6:
      return json_object_new_boolean(random() & 1);
    default:
      // json-c represents JSON null as a null pointer.
      return nullptr;
  }
}

TEST(KyrScalarFuzz, MakeFromJsonTakesAnything) {
  // The fixed seed makes a failure repeatable. All types draw from this one generator, so adding
  // or moving a type changes the values that later ones see.
  std::mt19937 random(20240601);
  const char *malformed[] = {"", "{", "[1,", "\"unterminated", "nul", "tru", "-", "1e", "0x10", "\"\\ud800\"",
                             "{\"a\":}", "[[[[[[[[", "\xff\xfe", "NaN", "-Infinity", "1e999"};
  for (const TypeUnderTest &type : types()) {
    for (const char *text : malformed) {
      json_object *js = json_tokener_parse(text);
      EXPECT_TRUE(type.readWriteRead(js)) << type.name << " " << text;
      json_object_put(js);
    }
    for (int i = 0; i < 600; ++i) {
      json_object *js = randomJson(random);
      // The printed JSON text belongs to js, so js is put after the check. EXPECT rather than
      // ASSERT lets that put run on failure too.
      EXPECT_TRUE(type.readWriteRead(js)) << type.name << " " << json_object_to_json_string(js);
      json_object_put(js);
      // Stops at the first bad random value. A failure among the malformed texts above also
      // counts, so in that case one random value is tried before returning.
      if (HasFailure())
        return;
    }
  }
}

TEST(KyrScalarFuzz, NeutralValuesForWhatCantBeRead) {
  for (const char *text : {"{\"a\":1}", "[1,2]", "NULL"}) {
    // "NULL" stands for a null pointer and is never parsed.
    json_object *js = strcmp(text, "NULL") ? json_tokener_parse(text) : nullptr;
    EXPECT_EQ(KyrBoolean_makeFromJson(js), 0u) << text;
    EXPECT_EQ(KyrInteger_makeFromJson(js), 0) << text;
    EXPECT_EQ(KyrReal_makeFromJson(js), 0) << text;
    EXPECT_EQ(KyrTime_makeFromJson(js), 0) << text;
    // An unreadable text gives null, not an empty text, so there is nothing to dispose.
    EXPECT_EQ(KyrText_makeFromJson(js), nullptr) << text;
    EXPECT_EQ(KyrTextCase_makeFromJson(js), KyrTextCase_Sentence) << text;
    EXPECT_EQ(KyrTimeUnit_makeFromJson(js), KyrTimeUnit_Millennium) << text;
    EXPECT_EQ(KyrFileType_makeFromJson(js), KyrFileType_Any) << text;
    json_object_put(js);
  }
}

TEST(KyrScalarFuzz, TextOperationsTakeRandomBytesAndAbsurdPositions) {
  std::mt19937 random(7);
  // The ends of the 32-bit range are here because adding to them, or negating INT32_MIN,
  // overflows.
  const int32_t positions[] = {INT32_MIN, -1, 0, 1, 2, 3, 7, INT32_MAX};
  // Sound pieces of one to four bytes, including an accent as one character and as a combining
  // mark, then broken ones: a byte UTF-8 never uses, an encoded surrogate and a lead byte without
  // its continuation.
  const char *pieces[] = {"", "a", "\u00e9", "e\u0301", "\U0001F600", "\u65e5", ",", "\xff", "\xed\xa0\x80", "\xc3"};
  // Bounds are inclusive and must match the arrays: ten pieces, eight positions. textCase starts
  // at -1 so that a negative value gets cast to the enumeration.
  std::uniform_int_distribution<int> pick(0, 9), position(0, 7), kind(0, 6), textCase(-1, 4);
  for (int i = 0; i < 1500; ++i) {
    // Texts built from awkward pieces, or plain random bytes.
    std::string a, b;
    if (i % 2) {
      a = randomBytes(random, 10);
      b = randomBytes(random, 3);
    } else {
      // Joins one to five pieces: a pick of 7 gives k = 2, 1, 0, so three.
      for (int k = pick(random) % 5; k >= 0; --k)
        a += pieces[pick(random)];
      b = pieces[pick(random)];
    }
    KyrText text = KyrText_make(a.c_str()), other = KyrText_make(b.c_str());
    // Holds both texts for the whole round, as every operation below uses them again.
    KyrRetain(text);
    KyrRetain(other);
    int32_t p = positions[position(random)], q = positions[position(random)];

    size_t length = KyrText_length(text);
    // All results exist before any is checked. The replace call uses the text as its own
    // replacement.
    KyrText results[] = {
        KyrText_substring(text, p, q),
        KyrText_insert(text, p, other),
        KyrText_removeAt(text, p, q),
        KyrText_replace(text, other, text),
        KyrText_truncateWithEllipsis(text, p, static_cast<KyrTextTruncation>(q & 1)),
        KyrText_trim(text),
        KyrText_changeCase(text, static_cast<KyrTextCase>(textCase(random))),
    };
    ASSERT_LE(KyrText_length(results[0]), length);
    for (KyrText result : results) {
      // Even when nothing changes, an operation must return a new text with no references, which
      // dispose() then frees.
      ASSERT_NE(result, text);
      ASSERT_EQ(KyrHeap_getReferenceCount(result), 0);
      dispose(result);
    }
    // Starts at 99 so that a zero after a null result proves split wrote it.
    size_t count = 99;
    KyrText *parts = KyrText_split(text, other, p & 1, &count);
    if (parts) {
      // The texts go first, since their pointers live in the array freed next.
      for (size_t k = 0; k < count; ++k)
        dispose(parts[k]);
      free(parts);
    } else {
      EXPECT_EQ(count, 0u);
    }
    // A text of length 3 allows results up to 4.
    ASSERT_LE(KyrText_findFirstOccurrence(text, other, p), length + 1);
    ASSERT_LE(KyrText_findLastOccurrence(text, other), length + 1);
    KyrList_KyrInteger found = KyrText_findOccurrences(text, other);
    KyrList_KyrInteger_retain(found);
    KyrList_KyrInteger_release(found);
    // The comparison results are ignored; these calls just have to return.
    KyrText_compare(text, {static_cast<KyrTextMatchKind>(kind(random)), bool(p & 1)}, other);
    KyrText_isLessThan(text, other);
    KyrText_areEqual(text, other);
    free(KyrText_getSummary(text));
    size_t valueCount;
    free(KyrText_getUtf32Values(text, &valueCount));
    KyrRelease(text);
    KyrRelease(other);
  }
}

TEST(KyrScalarFuzz, ModuleMetadataIsJson) {
  struct Module {
    const char *details;
  } modules[] = {
      {KyrBoolean__moduleDetails},
      {KyrInteger__moduleDetails},
      {KyrReal__moduleDetails},
      {KyrText__moduleDetails},
      {KyrTime__moduleDetails},
      {KyrBlendMode__moduleDetails},
      {KyrCoordinateUnit__moduleDetails},
      {KyrCursor__moduleDetails},
      {KyrHorizontalAlignment__moduleDetails},
      {KyrVerticalAlignment__moduleDetails},
      {KyrInteractionType__moduleDetails},
      {KyrLoopType__moduleDetails},
      {KyrMultisample__moduleDetails},
      {KyrOrientation__moduleDetails},
      {KyrTextCase__moduleDetails},
      {KyrTimeUnit__moduleDetails},
      {KyrWrapMode__moduleDetails},
      {KyrNumberFormat__moduleDetails},
      {KyrFileType__moduleDetails},
  };
  for (const Module &m : modules) {
    json_object *js = json_tokener_parse(m.details);
    ASSERT_NE(js, nullptr) << m.details;
    // Values looked up below are borrowed from js, so js is put after the last check.
    json_object *value = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(js, "title", &value)) << m.details;
    EXPECT_NE(std::string(json_object_get_string(value)), "") << m.details;
    // Asserted, because the type check that follows needs the key to exist.
    ASSERT_TRUE(json_object_object_get_ex(js, "version", &value));
    EXPECT_EQ(json_object_get_type(value), json_type_string);
    ASSERT_TRUE(json_object_object_get_ex(js, "keywords", &value));
    EXPECT_EQ(json_object_get_type(value), json_type_array);
    ASSERT_TRUE(json_object_object_get_ex(js, "dependencies", &value));
    EXPECT_EQ(json_object_get_type(value), json_type_array);
    json_object_put(js);
  }
}

}  // namespace
