// The colour type: its text and JSON forms, summaries, HSL conversions, list operations,
// brightness and comparisons.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrColor.h"
#include "type/list/KyrList_KyrColor.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Copies the heap string before freeing it. The caller gives up the pointer it passes in.
std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// The colour is returned by value as four numbers, so the JSON tree can go at once and the result
// needs no release.
KyrColor colorFrom(const char *json) {
  json_object *js = json_tokener_parse(json);
  KyrColor color = KyrColor_makeFromJson(js);
  json_object_put(js);
  return color;
}

// EXPECT_FLOAT_EQ allows a few units in the last place. NaN never compares equal, so callers have
// to check for it separately.
void expectColor(KyrColor actual, KyrColor expected, const std::string &what) {
  EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
  EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
  EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
  EXPECT_FLOAT_EQ(actual.a, expected.a) << what;
}

TEST(KyrColorTest, ReadsEveryJsonForm) {
  // The short digit 8 stands for 88, and 0x88 / 255 = 136 / 255 = 8 / 15. The three-digit and
  // six-digit forms therefore expect the same green.
  const float orange = 8.f / 15;
  // Components that are missing default to 0 and a missing alpha to 1, so input that cannot be
  // read becomes opaque black. Numbers may come as hex, as a comma-separated text, as an array or
  // as an object whose values may themselves be texts.
  struct Case {
    const char *json;
    KyrColor expected;
  } cases[] = {
      {R"("#f80")", {1, orange, 0, 1}},
      {R"("#F80")", {1, orange, 0, 1}},
      {R"("#ff8800")", {1, orange, 0, 1}},
      {R"("#f808")", {1, orange, 0, orange}},
      {R"("#ff880080")", {1, orange, 0, 128.f / 255}},
      {R"("#12345")", {0, 0, 0, 1}},   // no hex form has six characters with the "#"
      {R"("#zz0000")", {0, 0, 0, 1}},  // characters that are no hex digits count as 0
      {R"("#zz00ff")", {0, 0, 1, 1}},
      {R"("#")", {0, 0, 0, 1}},
      {R"("0.5, 0.25")", {0.5f, 0.25f, 0, 1}},
      {R"("0.1, 0.2, 0.3, 0.4")", {0.1f, 0.2f, 0.3f, 0.4f}},
      {R"("")", {0, 0, 0, 1}},
      {R"("red")", {0, 0, 0, 1}},
      {"[1, 0, 0]", {1, 0, 0, 1}},
      {"[1, 0, 0, 0.5]", {1, 0, 0, 0.5f}},
      {"[0.2]", {0.2f, 0, 0, 1}},
      {R"({"g": 1})", {0, 1, 0, 1}},
      {R"({"r": "0.5", "a": "nan"})", {0.5f, 0, 0, NAN}},
      {"null", {0, 0, 0, 1}},
      {"7", {0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    KyrColor color = colorFrom(c.json);
    if (std::isnan(c.expected.a)) {
      EXPECT_TRUE(std::isnan(color.a)) << c.json;
      continue;
    }
    expectColor(color, c.expected, c.json);
  }
  expectColor(KyrColor_makeFromJson(nullptr), {0, 0, 0, 1}, "NULL");
}

TEST(KyrColorTest, WritesAndReadsBack) {
  EXPECT_EQ(take(KyrColor_getString({1, 0.5f, 0, 1})), R"({"r":1.0,"g":0.5,"b":0.0,"a":1.0})");
  // The samples include values outside 0 to 1, a very small one and infinities, none of which may
  // be clamped or rounded away. The comparisons are exact, so the written text must carry enough
  // digits to restore each float.
  for (KyrColor c : {KyrColor{0.1f, 0.2f, 0.3f, 0.4f}, KyrColor{-1, 2, 1e-8f, 0},
                     KyrColor{INFINITY, 0, -INFINITY, 1}}) {
    std::string text = take(KyrColor_getString(c));
    KyrColor back = colorFrom(text.c_str());
    EXPECT_EQ(back.r, c.r) << text;
    EXPECT_EQ(back.g, c.g) << text;
    EXPECT_EQ(back.b, c.b) << text;
    EXPECT_EQ(back.a, c.a) << text;
  }
}

TEST(KyrColorTest, HexAndSummaries) {
  // Components are clamped to 0 to 1, scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and
  // so 7f, 0.999 gives 254.7 and so fe. 1.5 becomes ff, and both -1 and NaN become 00.
  struct Case {
    KyrColor color;
    const char *hex, *hexWithAlpha;
  } cases[] = {
      {{1, 0.5f, 0, 1}, "#ff7f00", "#ff7f00ff"},
      {{0.999f, 1.5f, -1, 0.5f}, "#feff00", "#feff007f"},
      {{NAN, 0, 0, 0}, "#000000", "#00000000"},
  };
  for (const Case &c : cases) {
    KyrText hex = KyrColor_getHex(false, c.color);
    KyrText hexWithAlpha = KyrColor_getHex(true, c.color);
    EXPECT_STREQ(hex, c.hex);
    EXPECT_STREQ(hexWithAlpha, c.hexWithAlpha);
    EXPECT_EQ(KyrHeap_getReferenceCount(hex), 0);  // a fresh text
    // A text that starts at 0 is freed by a retain followed by a release.
    KyrText_retain(hex);
    KyrText_release(hex);
    KyrText_retain(hexWithAlpha);
    KyrText_release(hexWithAlpha);
  }

  // The swatch uses the clamped hex colour, while the numbers beside it keep the real values, here
  // 1.20 and -0.10.
  EXPECT_EQ(take(KyrColor_getShortSummary({1.2f, -0.1f, 0.5f, 1})),
            "<span style='background-color:#ff007f;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> "
            "1.20, -0.10, 0.50, 1.00");

  std::string opaque = take(KyrColor_getSummary({1, 0.5f, 0, 1}));
  EXPECT_NE(opaque.find("<td class='left'><span style='background-color:#ff7f00;'>"),
            std::string::npos);
  EXPECT_NE(opaque.find("<td width=40>1.000</td> <td width=40>0.500</td>"), std::string::npos);
  EXPECT_NE(opaque.find("<td>255</td> <td>127</td> <td>0</td> <td>255</td>"), std::string::npos);
  EXPECT_NE(opaque.find("&nbsp;<code>#ff7f00</code>"), std::string::npos);
  EXPECT_EQ(std::count(opaque.begin(), opaque.end(), '\n'), 3);
  // Alpha appears in the hex code only when the colour is not opaque. The swatch keeps the
  // six-digit form in both cases.
  std::string translucent = take(KyrColor_getSummary({1, 0.5f, 0, 0.5f}));
  EXPECT_NE(translucent.find("&nbsp;<code>#ff7f007f</code>"), std::string::npos);
  EXPECT_NE(translucent.find("background-color:#ff7f00;"), std::string::npos);
}

TEST(KyrColorTest, HslConversions) {
  KyrColor red = KyrColor_makeWithHSLA(0, 1, 0.5, 1);
  EXPECT_EQ(red.r, 1);
  EXPECT_EQ(red.g, 0);
  // Blue is allowed a small rounding error, whereas red and green must come out exact.
  EXPECT_LT(std::fabs(red.b), 1e-6);
  // With saturation 0 the hue must have no effect, and the lightness becomes all three components.
  for (double hue : {0.0, 0.3, 0.9})
    expectColor(KyrColor_makeWithHSLA(hue, 0, 0.3, 0.7), {0.3f, 0.3f, 0.3f, 0.7f}, "grey");

  // Through HSL and back.
  for (KyrColor c : {KyrColor{0.2f, 0.4f, 0.6f, 1}, KyrColor{0.9f, 0.1f, 0.3f, 0.5f},
                     KyrColor{0.5f, 0.8f, 0.2f, 1}, KyrColor{0.1f, 0.1f, 0.7f, 1}}) {
    // The sample colours have blue, red, green and blue again as the largest component, so each
    // branch of the hue formula is passed through. The second has more blue than red's other
    // neighbour, green, which puts its hue just below a full turn.
    double h, s, l, a;
    KyrColor_getHSLA(c, &h, &s, &l, &a);
    KyrColor back = KyrColor_makeWithHSLA(h, s, l, a);
    EXPECT_TRUE(KyrColor_areEqualWithinTolerance(back, c, 1e-5f))
        << c.r << "," << c.g << "," << c.b << " -> " << h << "," << s << "," << l;
  }
  double h, s, l, a;
  KyrColor_getHSLA({0, 0, 1, 0.25f}, &h, &s, &l, &a);
  // Hue is a fraction of a full turn, so blue at 240 degrees is 4/6. Lightness is the mean of the
  // largest and smallest component, (1 + 0) / 2 = 0.5.
  EXPECT_DOUBLE_EQ(h, 4.0 / 6);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(l, 0.5);
  EXPECT_DOUBLE_EQ(a, 0.25);
  KyrColor_getHSLA({0.4f, 0.4f, 0.4f, 1}, &h, &s, &l, &a);
  // A grey has no hue of its own, and 0 is reported for it.
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_FLOAT_EQ(l, 0.4f);
  EXPECT_FLOAT_EQ(KyrColor_getLightness({1, 0.5f, 0, 1}), 0.5f);

  double r, g, b;
  KyrColor_getRGBA({0.25f, 0.5f, 0.75f, 1}, &r, &g, &b, &a);
  // 0.5 and 0.75 are exact in binary, so widening from float to double allows an exact comparison.
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 0.75);
}

TEST(KyrColorTest, ListsOpacityAndBrightness) {
  KyrColor pair[] = {{1, 0, 0, 1}, {0, 0, 1, 0}};
  KyrList_KyrColor colors = KyrListCreateWithValueArray_KyrColor(pair, 2);
  KyrList_KyrColor_retain(colors);
  // Colours are weighted by alpha, so the fully transparent blue adds no blue, while alpha itself
  // is a plain mean, (1 + 0) / 2. An unweighted mean would give 0.5 red and 0.5 blue.
  expectColor(KyrColor_average(colors), {1, 0, 0, 0.5f}, "red and transparent blue");
  expectColor(KyrColor_average(nullptr), {0, 0, 0, 0}, "empty");
  EXPECT_FALSE(KyrColor_areAllOpaque(colors));
  // An empty list does not count as all opaque.
  EXPECT_FALSE(KyrColor_areAllOpaque(nullptr));
  // Drops the transparent blue, leaving only the opaque red.
  KyrListRemoveLastValue_KyrColor(colors);
  EXPECT_TRUE(KyrColor_areAllOpaque(colors));
  KyrList_KyrColor_release(colors);
  EXPECT_TRUE(KyrColor_isOpaque({0, 0, 0, 1.5f}));
  EXPECT_FALSE(KyrColor_isOpaque({0, 0, 0, 0.999f}));
  expectColor(KyrColor_premultiply({1, 0.5f, 0.2f, 0.5f}), {0.5f, 0.25f, 0.1f, 0.5f},
              "premultiplied");

  KyrColor c = {0.8f, 0.4f, 0.2f, 0.5f};  // premultiplied: 0.4, 0.2, 0.1
  // The expected values work on the premultiplied components. Method 2 is the mean of largest and
  // smallest, (0.4 + 0.1) / 2 = 0.25, and 3 the mean of all three, 0.7 / 3. Methods 4 and 5 give
  // the largest and the smallest, 6 to 8 red, green and blue, and 9 alpha. The unknown method -1
  // gives the alpha value too.
  struct Case {
    int method;
    double expected;
  } cases[] = {
      {0, 0.299 * 0.4 + 0.587 * 0.2 + 0.114 * 0.1},
      {1, std::pow(0.2126 * std::pow(0.4, 2.2) + 0.7152 * std::pow(0.2, 2.2) +
                       0.0722 * std::pow(0.1, 2.2),
                   1 / 2.2)},
      {2, 0.25},
      {3, 0.7 / 3},
      {4, 0.4},
      {5, 0.1},
      {6, 0.4},
      {7, 0.2},
      {8, 0.1},
      {9, 0.5},
      {-1, 0.5},
  };
  for (const Case &k : cases)
    EXPECT_NEAR(KyrColor_brightness(k.method, c), k.expected, 1e-6) << "method " << k.method;
}

TEST(KyrColorTest, Comparisons) {
  // The reds differ by about 0.000009. Equality tolerates that but the order does not, so a and b
  // are equal and a is still less than b.
  KyrColor a = {0.5f, 0, 0, 1}, b = {0.500009f, 0, 0, 1};
  EXPECT_TRUE(KyrColor_areEqual(a, b));
  EXPECT_TRUE(KyrColor_isLessThan(a, b));
  EXPECT_FALSE(KyrColor_isLessThan(b, a));
  EXPECT_FALSE(KyrColor_isLessThan(a, a));
  EXPECT_FALSE(KyrColor_areEqual({NAN, 0, 0, 1}, {NAN, 0, 0, 1}));
  // Alpha decides when red, green and blue are the same.
  EXPECT_TRUE(KyrColor_isLessThan({1, 0, 0, 0}, {1, 0, 0, 1}));
  EXPECT_TRUE(KyrColor_areEqualWithinTolerance({0, 0, 0, 1}, {0.1f, 0, 0, 1}, 0.11f));
  EXPECT_FALSE(KyrColor_areEqualWithinTolerance({0, 0, 0, 1}, {0.1f, 0, 0, 1}, 0.09f));

  // The list of colours sorts by the colour order.
  KyrColor unsorted[] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}};
  KyrList_KyrColor list = KyrListCreateWithValueArray_KyrColor(unsorted, 3);
  KyrList_KyrColor_retain(list);
  // Red is compared first, then green, then blue. Blue (0,0,1) therefore comes before green
  // (0,1,0), and red is last.
  KyrListSort_KyrColor(list);
  EXPECT_EQ(KyrListGetValue_KyrColor(list, 1).b, 1);
  EXPECT_EQ(KyrListGetValue_KyrColor(list, 3).r, 1);
  KyrList_KyrColor_release(list);
}

}  // namespace
