// Font, anchor, interaction (with an injected clock), drag event, audio samples and the
// dictionary of text keys and real values.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrAnchor.h"
#include "type/KyrAudioSamples.h"
#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrDragEvent.h"
#include "type/KyrFont.h"
#include "type/KyrInteraction.h"
#include "type/list/KyrList_KyrAnchor.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrText.h"
#include "type/list/KyrList_KyrUrl.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes over a heap-allocated C string, copies it and frees it, so a getString or getSummary
// result can be compared inside one expression without a leak. Null becomes "(null)" because
// building a std::string from null is undefined, and the comparison then fails with readable text.
std::string take(char *text) {
  std::string result = text ? text : "(null)";
  free(text);
  return result;
}

// The caller owns the returned object and must put it. json-c represents a JSON null as a null
// pointer, so the text "null" reaches a reader as nullptr.
json_object *parse(const char *text) { return json_tokener_parse(text); }

// T is deduced from the reader function that is passed in. The JSON tree is put before the value
// is returned, so the tests that look at texts or lists in the result rely on the reader not
// pointing into that tree. Counted members come back without a reference held for the caller,
// which is why tests that release a value retain it first.
template <typename T>
T readJson(T (*makeFromJson)(json_object *), const char *text) {
  json_object *js = parse(text);
  T value = makeFromJson(js);
  json_object_put(js);
  return value;
}

// ---- font ----

TEST(KyrFontTest, ReadingFillsDefaults) {
  // An empty object gives the reader's own fallbacks, 0 points and left-aligned. They are not the
  // values of KyrFont_makeDefault, which is 18 points and centred.
  KyrFont font = readJson(KyrFont_makeFromJson, "{}");
  EXPECT_EQ(font.fontName, nullptr);
  EXPECT_EQ(font.pointSize, 0);
  EXPECT_EQ(font.alignment, KyrHorizontalAlignment_Left);
  EXPECT_EQ(font.color.r, 1);
  EXPECT_EQ(font.color.a, 1);
  EXPECT_EQ(font.characterSpacing, 1);
  EXPECT_EQ(font.lineSpacing, 1);
  // Calling rfind with position 0 can match at the start alone, so a result of 0 means "begins
  // with". The rest of the summary is left open here.
  EXPECT_EQ(take(KyrFont_getSummary(font)).rfind("No font 0pt", 0), 0u);
  // No object at all must give the same font as an object without keys.
  KyrFont fromNull = KyrFont_makeFromJson(nullptr);
  EXPECT_TRUE(KyrFont_areEqual(font, fromNull));

  KyrFont defaults = KyrFont_makeDefault();
  EXPECT_EQ(defaults.pointSize, 18);
  EXPECT_EQ(defaults.alignment, KyrHorizontalAlignment_Center);
  EXPECT_FALSE(KyrFont_areEqual(font, defaults));
}

// Starts from JSON with three of the keys, so the other four in the written text come from the
// reader's fallbacks.
TEST(KyrFontTest, WritesAllSevenKeysAndReadsThemBack) {
  KyrFont font = readJson(KyrFont_makeFromJson,
                          R"({"fontName": "Helvetica", "pointSize": 24, "underline": true})");
  // Retaining the font counts its name text. The count goes from 0 to 1, so the single release at
  // the end of the test frees it.
  KyrFont_retain(font);
  EXPECT_STREQ(font.fontName, "Helvetica");
  EXPECT_EQ(KyrHeap_getReferenceCount(font.fontName), 1);
  std::string written = take(KyrFont_getString(font));
  // The exact text fixes the key order and the number format: 24 is written as 24.0, and the
  // colour, which the input lacks, appears as four components of 1.0.
  EXPECT_EQ(written, R"({"fontName":"Helvetica","pointSize":24.0,"underline":true,)"
                     R"("color":{"r":1.0,"g":1.0,"b":1.0,"a":1.0},"alignment":"left",)"
                     R"("characterSpacing":1.0,"lineSpacing":1.0})");
  // The written text is read again to show that nothing is lost. Equal fonts must also not sort
  // before one another.
  KyrFont back = readJson(KyrFont_makeFromJson, written.c_str());
  KyrFont_retain(back);
  EXPECT_TRUE(KyrFont_areEqual(font, back));
  EXPECT_FALSE(KyrFont_isLessThan(font, back));
  KyrFont_release(back);

  std::string summary = take(KyrFont_getSummary(font));
  // The summary is checked in two pieces, before and after the colour's markup. The colour can
  // therefore change how it is drawn without touching this test.
  EXPECT_EQ(summary.rfind("Helvetica 24pt<ul><li>color <span", 0), 0u) << summary;
  EXPECT_NE(summary.find("</li><li>underlined</li><li>Left-aligned</li><li>character spacing: "
                         "1</li><li>line spacing: 1</li></ul>"),
            std::string::npos)
      << summary;
  KyrFont_release(font);

  // A font without a name writes the key with a JSON null instead of leaving it out, so the
  // written object keeps the same keys.
  EXPECT_EQ(take(KyrFont_getString(KyrFont_makeDefault())).rfind(R"({"fontName":null,)", 0), 0u);
}

TEST(KyrFontTest, Comparisons) {
  KyrFont a = KyrFont_makeDefault(), b = KyrFont_makeDefault();
  // Equality allows a small tolerance but the order does not. A size larger by 0.000001 counts as
  // equal and still sorts after, so "equal" must not be taken to mean "neither is less".
  b.pointSize += 0.000001;
  EXPECT_TRUE(KyrFont_areEqual(a, b));
  EXPECT_TRUE(KyrFont_isLessThan(a, b));
  EXPECT_FALSE(KyrFont_isLessThan(b, a));
  KyrFont named = a;
  // The name points to a string literal, which the heap does not count, so this copy must not be
  // retained or released.
  named.fontName = "Avenir";
  EXPECT_FALSE(KyrFont_areEqual(a, named));
  EXPECT_TRUE(KyrFont_isLessThan(named, a));  // a NULL name sorts last
  // This copy and the next differ from a in a single field, so that field alone decides the order:
  // plain before underlined, then centred before right-aligned.
  KyrFont underlined = a;
  underlined.underline = true;
  EXPECT_TRUE(KyrFont_isLessThan(a, underlined));
  KyrFont right = a;
  right.alignment = KyrHorizontalAlignment_Right;
  EXPECT_TRUE(KyrFont_isLessThan(a, right));
}

// ---- anchor ----

TEST(KyrAnchorTest, ReadsTextsAndObjects) {
  // The expected numbers add a horizontal part of 0, 1 or 2 to a vertical part of 0, 4 or 8:
  // right-bottom is 2 + 8 = 10 and center-center is 1 + 4 = 5. Text parts that do not match count
  // as 0, and matching is by whole word and exact case. Keys missing from an object count as
  // centre instead, so {"verticalAlignment": "bottom"} gives 1 + 8 = 9 and {} gives 5, while an
  // empty text gives 0.
  struct Case {
    const char *json;
    KyrAnchor expected;
  } cases[] = {
      {R"("right-bottom")", 10},
      {R"("left-top")", 0},
      {R"("center-center")", 5},
      {R"("center-middle")", 1},  // the unmatched vertical part gives top
      {R"("")", 0},
      {R"("center")", 1},
      {R"("RIGHT-BOTTOM")", 0},
      {R"("rightish-top")", 0},
      {R"("right-")", 2},
      {R"("-bottom")", 0},
      {R"({"verticalAlignment": "bottom"})", 9},
      {R"({"horizontalAlignment": "right", "verticalAlignment": "top"})", 2},
      {"{}", 5},
      {"null", 5},
      {"3", 5},
  };
  for (const Case &c : cases)
    EXPECT_EQ(readJson(KyrAnchor_makeFromJson, c.json), c.expected) << c.json;
  // This takes the same path as the "null" row above, since json-c hands over a null pointer for
  // it.
  EXPECT_EQ(KyrAnchor_makeFromJson(nullptr), 5);
}

TEST(KyrAnchorTest, AllNineAnchors) {
  // The list runs row by row from top to bottom and from left to right within a row, and the table
  // below follows the same sequence.
  KyrList_KyrAnchor all = KyrAnchor_getAllowedValues();
  KyrList_KyrAnchor_retain(all);
  // A fatal check, because the loops below read nine entries from both the list and the table.
  ASSERT_EQ(KyrListGetCount_KyrAnchor(all), 9u);
  // An offset is the shift that brings the anchor of a unit square centred on the origin to the
  // origin, with y growing upwards. The top left corner at (-0.5, 0.5) plus (0.5, -0.5) gives (0,
  // 0).
  struct Expected {
    const char *json, *summary;
    float x, y;
  } expected[] = {
      {"left-top", "Top Left", 0.5f, -0.5f},
      {"center-top", "Top Center", 0, -0.5f},
      {"right-top", "Top Right", -0.5f, -0.5f},
      {"left-center", "Center Left", 0.5f, 0},
      {"center-center", "Center", 0, 0},
      {"right-center", "Center Right", -0.5f, 0},
      {"left-bottom", "Bottom Left", 0.5f, 0.5f},
      {"center-bottom", "Bottom Center", 0, 0.5f},
      {"right-bottom", "Bottom Right", -0.5f, 0.5f},
  };
  // Kyr lists count from 1 and the C++ array from 0, hence i - 1 for the expected entry.
  for (uint64_t i = 1; i <= 9; ++i) {
    KyrAnchor anchor = KyrListGetValue_KyrAnchor(all, i);
    const Expected &e = expected[i - 1];
    // getString gives JSON text, so a plain name comes back inside double quotes.
    EXPECT_EQ(take(KyrAnchor_getString(anchor)), std::string("\"") + e.json + "\"");
    EXPECT_EQ(take(KyrAnchor_getSummary(anchor)), e.summary);
    KyrPoint2d offset = KyrAnchor_getOffset(anchor);
    // Exact comparison of floats is sound here because 0, 0.5 and -0.5 have exact binary forms.
    EXPECT_EQ(offset.x, e.x) << e.json;
    EXPECT_EQ(offset.y, e.y) << e.json;
    // The anchor must survive two round trips: through its JSON object, which this code owns and
    // puts, and through being split into its two alignments and put together again.
    json_object *js = KyrAnchor_getJson(anchor);
    EXPECT_EQ(KyrAnchor_makeFromJson(js), anchor);
    json_object_put(js);
    EXPECT_EQ(KyrAnchor_make(KyrAnchor_getHorizontal(anchor), KyrAnchor_getVertical(anchor)),
              anchor);
  }

  // Sorting changes the list in place and compares the horizontal part first. Bottom Left, number
  // 8, therefore comes before Top Center, number 1, so the order is not that of the numbers.
  KyrListSort_KyrAnchor(all);
  std::vector<std::string> sorted;
  for (uint64_t i = 1; i <= 9; ++i)
    sorted.push_back(take(KyrAnchor_getSummary(KyrListGetValue_KyrAnchor(all, i))));
  EXPECT_EQ(sorted, (std::vector<std::string>{"Top Left", "Center Left", "Bottom Left",
                                              "Top Center", "Center", "Bottom Center", "Top Right",
                                              "Center Right", "Bottom Right"}));
  KyrList_KyrAnchor_release(all);
  EXPECT_TRUE(KyrAnchor_areEqual(5, 5));
  EXPECT_FALSE(KyrAnchor_areEqual(5, 6));
}

// ---- interaction ----

// Feeds updates at chosen times and records what each gave.
class InteractionScript {
 public:
  // One interaction carries the state from call to call, so the steps of a test depend on those
  // before them. A test that needs a clean start makes a new script.
  InteractionScript() : interaction_(KyrInteraction_make()) {}
  // Returns the type; `changed` receives the update's result.
  KyrInteractionType at(double time, KyrPoint2d position, bool pressed, bool *changed = nullptr) {
    // The time is passed in instead of being read from a clock, so hold times and click gaps do
    // not depend on how fast the test runs. The interaction is updated in place.
    bool result = KyrInteraction_updateAtTime(position, pressed, &interaction_, time);
    if (changed)
      *changed = result;
    return interaction_.type;
  }
  // Gives a reference to the live state, so what it shows changes with the next call of at().
  const KyrInteraction &interaction() const { return interaction_; }

 private:
  KyrInteraction interaction_;
};

TEST(KyrInteractionTest, ClicksAndMultipleClicks) {
  InteractionScript s;
  // The press sets the click count, and the release that turns it into a click leaves the count as
  // it is.
  EXPECT_EQ(s.at(10.0, {0, 0}, true), KyrInteractionType_Press);
  EXPECT_EQ(s.interaction().clickCount, 1);
  EXPECT_EQ(s.at(10.1, {0, 0}, false), KyrInteractionType_Click);
  EXPECT_EQ(s.interaction().clickCount, 1);
  // This press comes 0.3 s after the one at 10.0, within the double-click interval of 0.5 s, so
  // the count rises to 2.
  EXPECT_EQ(s.at(10.3, {0, 0}, true), KyrInteractionType_Press);
  EXPECT_EQ(s.interaction().clickCount, 2);
  EXPECT_EQ(s.at(10.35, {0, 0}, false), KyrInteractionType_Click);
  EXPECT_EQ(s.interaction().clickCount, 2);
  EXPECT_EQ(s.at(10.9, {0, 0}, true), KyrInteractionType_Press);  // 0.6 s after the last press
  EXPECT_EQ(s.interaction().clickCount, 1);
  // The button was down from 10.9 to 11.5, which is 0.6 s. The earlier holds of 0.1 s and 0.05 s
  // were short enough to count as clicks.
  EXPECT_EQ(s.at(11.5, {0, 0}, false), KyrInteractionType_Release);  // held too long for a click
  EXPECT_EQ(s.interaction().clickCount, 1);

  // Starts as true so that the false expected below must have been written by the update.
  bool changed = true;
  // Same position and button still up, so nothing happened and the update reports no change.
  EXPECT_EQ(s.at(12, {0, 0}, false, &changed), KyrInteractionType_None);
  EXPECT_FALSE(changed);
  // Moving with the button up is a change of its own and clears the click count.
  EXPECT_EQ(s.at(12.1, {0.5f, 0}, false, &changed), KyrInteractionType_Move);
  EXPECT_TRUE(changed);
  EXPECT_EQ(s.interaction().clickCount, 0);
}

TEST(KyrInteractionTest, SmallMovesBeforeAReleaseStayClicks) {
  InteractionScript s;
  s.at(1.0, {0, 0}, true);
  // The move clears the click count that the press had set to 1. The release that follows is still
  // a click, held for 0.15 s, but it reports a count of 0.
  EXPECT_EQ(s.at(1.1, {0.05f, 0}, true), KyrInteractionType_Move);  // below the drag distance
  EXPECT_EQ(s.interaction().clickCount, 0);
  EXPECT_EQ(s.at(1.15, {0.05f, 0}, false), KyrInteractionType_Click);
  EXPECT_EQ(s.interaction().clickCount, 0);

  InteractionScript t;
  t.at(1.0, {0, 0}, true);
  // Position and button change in the same update here. The release decides the type, no separate
  // move comes between, and so the count of 1 from the press survives.
  EXPECT_EQ(t.at(1.1, {0.05f, 0}, false), KyrInteractionType_Click);  // move and release at once
  EXPECT_EQ(t.interaction().clickCount, 1);
}

TEST(KyrInteractionTest, Drags) {
  InteractionScript held;
  held.at(1.0, {0, 0}, true);
  // After 0.3 s of holding, a shift of 0.002 is enough to start a drag. The quick script below
  // makes the same shift after 0.05 s and gets a plain move.
  EXPECT_EQ(held.at(1.3, {0.002f, 0}, true), KyrInteractionType_DragStart);
  EXPECT_EQ(held.at(1.4, {0.5f, 0}, true), KyrInteractionType_Drag);
  // A drag goes on until release, even back at the origin.
  EXPECT_EQ(held.at(1.5, {0, 0}, true), KyrInteractionType_Drag);
  // Letting go ends a drag with its own type, not as a click or release, and the click count stays
  // 0.
  EXPECT_EQ(held.at(1.6, {0, 0}, false), KyrInteractionType_DragFinish);
  EXPECT_EQ(held.interaction().clickCount, 0);
  EXPECT_FLOAT_EQ(held.interaction().origin.x, 0);

  InteractionScript quick;
  quick.at(1.0, {0, 0}, true);
  EXPECT_EQ(quick.at(1.05, {0.002f, 0}, true), KyrInteractionType_Move);    // held too briefly
  // At 0.1 s the hold is as short as in the small-move test, where a distance of 0.05 gave a move.
  // Here the distance of 0.1 is what starts the drag.
  EXPECT_EQ(quick.at(1.1, {0.1f, 0}, true), KyrInteractionType_DragStart);  // far enough
  EXPECT_TRUE(quick.interaction().isPressed);

  // A new interaction has no earlier press, so even a position well away from the origin is not a
  // drag.
  KyrInteraction fresh = KyrInteraction_make();
  EXPECT_FALSE(KyrInteraction_isDragAtTime(true, {1, 1}, fresh, 5));  // not held before
  // This variant takes no time argument. With the button up and the position unchanged the result
  // is false whatever the clock says.
  EXPECT_FALSE(KyrInteraction_update({0, 0}, false, &fresh));
  // A null interaction is accepted and reported as no change.
  EXPECT_FALSE(KyrInteraction_updateAtTime({0, 0}, true, nullptr, 0));
}

TEST(KyrInteractionTest, JsonSummaryAndComparisons) {
  KyrInteraction a = readJson(KyrInteraction_makeFromJson, "{}");
  KyrInteraction b = readJson(KyrInteraction_makeFromJson, "{}");
  EXPECT_NE(memcmp(a.uuid.bytes, b.uuid.bytes, 16), 0);  // each gets a new identifier
  EXPECT_EQ(a.timestamp, -1);
  EXPECT_EQ(a.type, KyrInteractionType_None);
  EXPECT_TRUE(KyrInteraction_areEqual(a, b));  // identifiers are not compared

  json_object *js = KyrInteraction_getJson(a);
  // The seven members are the six keys read from JSON further down and the identifier. Reading the
  // object back must restore that identifier instead of making a new one.
  EXPECT_EQ(json_object_object_length(js), 7);
  KyrInteraction back = KyrInteraction_makeFromJson(js);
  json_object_put(js);
  EXPECT_EQ(memcmp(a.uuid.bytes, back.uuid.bytes, 16), 0);

  // The values come in mixed forms on purpose: a point as an array and as the text "1, 2", and the
  // click count as a text. The reader has to turn them into numbers.
  KyrInteraction c =
      readJson(KyrInteraction_makeFromJson,
               R"({"position": [0.5, 0.25], "isPressed": true, "type": "drag", "origin": "1, 2",)"
               R"( "timestamp": 3.5, "clickCount": "2"})");
  EXPECT_EQ(c.position.x, 0.5f);
  EXPECT_TRUE(c.isPressed);
  EXPECT_EQ(c.type, KyrInteractionType_Drag);
  EXPECT_EQ(c.origin.y, 2);
  EXPECT_EQ(c.timestamp, 3.5);
  EXPECT_EQ(c.clickCount, 2);
  // The summary shows four of the fields, with the position to two decimals. Origin and timestamp
  // do not appear in it.
  EXPECT_EQ(take(KyrInteraction_getSummary(c)),
            "<div>Type: Drag</div><div>Position: 0.50, 0.25</div><div>Is Pressed: Yes</div>"
            "<div>Click Count: 2</div>");
  EXPECT_FALSE(KyrInteraction_areEqual(a, c));

  // A strict order: irreflexive and asymmetric; lists of interactions sort.
  EXPECT_FALSE(KyrInteraction_isLessThan(c, c));
  // Exactly one of the two must be true. Both come from the same empty object and compare as
  // equal, so what separates them is the new identifier, and which one comes first differs from
  // run to run.
  EXPECT_NE(KyrInteraction_isLessThan(a, b), KyrInteraction_isLessThan(b, a));
  KyrInteraction items[] = {c, a, b};
  KyrList_KyrInteraction list = KyrListCreateWithValueArray_KyrInteraction(items, 3);
  KyrList_KyrInteraction_retain(list);
  KyrListSort_KyrInteraction(list);
  // Neighbours are compared instead of a fixed sequence, since the order of a and b cannot be
  // foretold. The loop stops at 2 because it also reads entry i + 1 of three.
  for (uint64_t i = 1; i < 3; ++i)
    EXPECT_FALSE(KyrInteraction_isLessThan(KyrListGetValue_KyrInteraction(list, i + 1),
                                           KyrListGetValue_KyrInteraction(list, i)));
  KyrList_KyrInteraction_release(list);
  EXPECT_EQ(KyrMouseUtility_getDoubleClickInterval(), 0.5);
}

// ---- drag event ----

TEST(KyrDragEventTest, JsonSummaryAndReferences) {
  KyrDragEvent event = readJson(KyrDragEvent_makeFromJson, R"({"position": [1, 2]})");
  // Without the key there is no list at all. The null list is left out of the JSON, yet the
  // summary describes it like an empty one.
  EXPECT_EQ(event.urls, nullptr);
  EXPECT_EQ(take(KyrDragEvent_getString(event)), R"({"position":{"x":1.0,"y":2.0}})");
  EXPECT_EQ(take(KyrDragEvent_getSummary(event)), "1,2<br>Empty list");

  KyrDragEvent withUrls =
      readJson(KyrDragEvent_makeFromJson, R"({"position": {"x": 3}, "urls": ["file:\/a.mov"]})");
  KyrDragEvent_retain(withUrls);
  EXPECT_EQ(KyrHeap_getReferenceCount(withUrls.urls), 1);
  // The missing y was read as 0 and is written out. json-c escapes the slash in JSON text, while
  // the summary shows it plain.
  EXPECT_EQ(take(KyrDragEvent_getString(withUrls)),
            R"({"position":{"x":3.0,"y":0.0},"urls":["file:\/a.mov"]})");
  EXPECT_EQ(take(KyrDragEvent_getSummary(withUrls)),
            "3,0<br>List containing 1 item: <ul>\n<li>file:/a.mov</li></ul>");
  EXPECT_FALSE(KyrDragEvent_areEqual(event, withUrls));
  EXPECT_TRUE(KyrDragEvent_isLessThan(event, withUrls));
  // Borrows the list of withUrls without retaining it, so it may be used only until withUrls is
  // released.
  KyrDragEvent same = KyrDragEvent_make({3, 0}, withUrls.urls);
  EXPECT_TRUE(KyrDragEvent_areEqual(same, withUrls));
  EXPECT_FALSE(KyrDragEvent_isLessThan(same, withUrls));
  KyrDragEvent_release(withUrls);
  EXPECT_EQ(KyrHeap_getReferenceCount(withUrls.urls), -1);  // freed with the last release
}

// ---- audio samples ----

TEST(KyrAudioSamplesTest, JsonSummaryAndSilence) {
  KyrAudioSamples samples = readJson(KyrAudioSamples_makeFromJson,
                                     R"({"samples": [0.5, -0.5], "samplesPerSecond": 48000})");
  KyrAudioSamples_retain(samples);
  EXPECT_EQ(samples.sampleCount, 2u);
  EXPECT_EQ(samples.samples[1], -0.5);
  // The rate is shown in thousands: 48000 / 1000 gives 48 kHz.
  EXPECT_EQ(take(KyrAudioSamples_getSummary(samples)), "2 samples @ 48 kHz");
  EXPECT_EQ(take(KyrAudioSamples_getString(samples)),
            R"({"samples":[0.5,-0.5],"samplesPerSecond":48000.0})");
  EXPECT_FALSE(KyrAudioSamples_isEmpty(samples));
  EXPECT_TRUE(KyrAudioSamples_isPopulated(samples));
  KyrAudioSamples_release(samples);

  // An empty array leaves the buffer null and the rate 0, yet it is written back as [] and not as
  // null.
  KyrAudioSamples none = readJson(KyrAudioSamples_makeFromJson, R"({"samples": []})");
  EXPECT_EQ(none.sampleCount, 0u);
  EXPECT_EQ(none.samples, nullptr);
  EXPECT_EQ(none.samplesPerSecond, 0);
  EXPECT_TRUE(KyrAudioSamples_isEmpty(none));
  EXPECT_FALSE(KyrAudioSamples_isPopulated(none));
  EXPECT_EQ(take(KyrAudioSamples_getString(none)), R"({"samples":[],"samplesPerSecond":0.0})");

  KyrAudioSamples quiet = KyrAudioSamples_alloc(KyrAudioSamples_bufferSize);
  KyrAudioSamples_retain(quiet);
  // The rate is set by hand after allocating. Retaining earlier is no problem, as the count
  // belongs to the buffer and not to this struct.
  quiet.samplesPerSecond = KyrAudioSamples_sampleRate;
  // Tiny values of both signs still count as silence, so empty means quiet here and not exactly
  // zero.
  for (uint64_t i = 0; i < quiet.sampleCount; ++i)
    quiet.samples[i] = i % 2 ? 0.00005 : -0.00005;
  EXPECT_TRUE(KyrAudioSamples_isEmpty(quiet));
  // One sample is enough to end the silence, and a negative one shows that its size matters and
  // not its sign. The limit lies above 0.00005 and no higher than 0.0001.
  quiet.samples[100] = -0.0001;
  EXPECT_FALSE(KyrAudioSamples_isEmpty(quiet));
  EXPECT_EQ(take(KyrAudioSamples_getSummary(quiet)), "512 samples @ 48 kHz");
  EXPECT_EQ(KyrHeap_getReferenceCount(quiet.samples), 1);
  KyrAudioSamples_release(quiet);
  // The heap answers -1 for a buffer it no longer counts, which shows that the release freed it.
  EXPECT_EQ(KyrHeap_getReferenceCount(quiet.samples), -1);
}

// ---- dictionary ----

using Dictionary = KyrDictionary_KyrText_KyrReal;

// Reads a dictionary and retains its two lists, so a test can finish with one release.
Dictionary dictionaryFrom(const char *json) {
  Dictionary d = readJson(KyrDictionary_KyrText_KyrReal_makeFromJson, json);
  KyrDictionary_KyrText_KyrReal_retain(d);
  return d;
}

// Setting a key appends a pair even when the key exists, so there are three keys after x, x and X.
// The lookup stops at the first match and still gives 1 for x, and case matters.
TEST(KyrDictionaryTest, LookupFindsTheFirstEqualKey) {
  Dictionary d = KyrDictionaryCreate_KyrText_KyrReal();
  KyrDictionary_KyrText_KyrReal_retain(d);
  KyrDictionarySetKeyValue_KyrText_KyrReal(d, KyrText_make("x"), 1);
  KyrDictionarySetKeyValue_KyrText_KyrReal(d, KyrText_make("x"), 2);
  KyrDictionarySetKeyValue_KyrText_KyrReal(d, KyrText_make("X"), 3);
  EXPECT_EQ(KyrListGetCount_KyrText(d.keys), 3u);
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(d, "x"), 1);
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(d, "X"), 3);
  // A missing key gives 0, so a caller cannot tell it from a stored 0 by the value alone. A null
  // key is treated the same way.
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(d, "y"), 0);
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(d, nullptr), 0);
  KyrDictionary_KyrText_KyrReal_release(d);

  // Keys beyond the value list take its last value; with no values, 0.
  Dictionary short1 = dictionaryFrom(R"({"keys": ["a", "b", "c"], "values": [7]})");
  for (const char *key : {"a", "b", "c"})
    EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(short1, key), 7) << key;
  KyrDictionary_KyrText_KyrReal_release(short1);
  Dictionary noValues = dictionaryFrom(R"({"keys": ["a", "b", "c"]})");
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(noValues, "b"), 0);
  KyrDictionary_KyrText_KyrReal_release(noValues);

  // Unicode keys compare byte for byte: a precomposed é is not e and a combining accent.
  Dictionary accents = dictionaryFrom(R"({"keys": ["e\u0301", "\u00e9"], "values": [1, 2]})");
  // The keys above are escapes that the JSON parser decodes, whereas this one is encoded by the
  // compiler. Both must end up as the same UTF-8 bytes for the lookup to reach the second entry.
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(accents, "\u00e9"), 2);
  KyrDictionary_KyrText_KyrReal_release(accents);

  KyrList_KyrText keys = KyrListCreate_KyrText();
  KyrList_KyrReal values = KyrListCreate_KyrReal();
  // The dictionary takes the given lists themselves, not copies, and does not count them: keys is
  // still at 0. The retain and release below then hold and free both, so they need no release of
  // their own.
  Dictionary over = KyrDictionaryCreateWithLists_KyrText_KyrReal(keys, values);
  EXPECT_EQ(over.keys, keys);
  EXPECT_EQ(KyrHeap_getReferenceCount(keys), 0);
  KyrDictionary_KyrText_KyrReal_retain(over);
  KyrDictionary_KyrText_KyrReal_release(over);
}

TEST(KyrDictionaryTest, Json) {
  // Lists missing from the JSON stay null and are written as null. A dictionary made by Create has
  // real, empty lists and writes [].
  Dictionary empty = dictionaryFrom("{}");
  EXPECT_EQ(take(KyrDictionary_KyrText_KyrReal_getString(empty)), R"({"keys":null,"values":null})");
  KyrDictionary_KyrText_KyrReal_release(empty);
  Dictionary made = KyrDictionaryCreate_KyrText_KyrReal();
  KyrDictionary_KyrText_KyrReal_retain(made);
  EXPECT_EQ(take(KyrDictionary_KyrText_KyrReal_getString(made)), R"({"keys":[],"values":[]})");
  KyrDictionarySetKeyValue_KyrText_KyrReal(made, KyrText_make("a/b"), 0.5);
  std::string written = take(KyrDictionary_KyrText_KyrReal_getString(made));
  EXPECT_EQ(written, R"({"keys":["a\/b"],"values":[0.5]})");
  KyrDictionary_KyrText_KyrReal_release(made);
  Dictionary back = dictionaryFrom(written.c_str());
  EXPECT_EQ(KyrDictionaryGetValueForKey_KyrText_KyrReal(back, "a/b"), 0.5);
  KyrDictionary_KyrText_KyrReal_release(back);
  // Valid JSON of the wrong kind, here an array, gives null lists as if there were no keys.
  Dictionary notAnObject = dictionaryFrom("[1]");
  EXPECT_EQ(notAnObject.keys, nullptr);
  EXPECT_EQ(notAnObject.values, nullptr);
}

TEST(KyrDictionaryTest, Summaries) {
  Dictionary empty = KyrDictionaryCreate_KyrText_KyrReal();
  KyrDictionary_KyrText_KyrReal_retain(empty);
  EXPECT_EQ(take(KyrDictionary_KyrText_KyrReal_getSummary(empty)), "Empty dictionary");
  // From here on the dictionary named empty holds one pair, which also tests the singular "1
  // item".
  KyrDictionarySetKeyValue_KyrText_KyrReal(empty, KyrText_make("a"), 1);
  EXPECT_EQ(take(KyrDictionary_KyrText_KyrReal_getSummary(empty)),
            "Dictionary containing 1 item: <table><tr><td><code>a</code></td><td> \u2192 "
            "1</td></tr></table>");
  KyrDictionary_KyrText_KyrReal_release(empty);
  EXPECT_EQ(take(KyrDictionary_KyrText_KyrReal_getSummary({nullptr, nullptr})), "Empty dictionary");

  // The row for b repeats the value 2: the summary falls back to the last value just as the lookup
  // does.
  Dictionary twoKeysOneValue = dictionaryFrom(R"({"keys": ["a", "b"], "values": [2]})");
  EXPECT_EQ(take(KyrDictionary_KyrText_KyrReal_getSummary(twoKeysOneValue)),
            "Dictionary containing 2 items: <table>"
            "<tr><td><code>a</code></td><td> \u2192 2</td></tr>"
            "<tr><td><code>b</code></td><td> \u2192 2</td></tr></table>");
  KyrDictionary_KyrText_KyrReal_release(twoKeysOneValue);

  // 25 pairs are more than a summary lists in full.
  Dictionary many = KyrDictionaryCreate_KyrText_KyrReal();
  KyrDictionary_KyrText_KyrReal_retain(many);
  for (int i = 0; i < 25; ++i)
    KyrDictionarySetKeyValue_KyrText_KyrReal(many, KyrText_make(std::to_string(i).c_str()), i);
  std::string summary = take(KyrDictionary_KyrText_KyrReal_getSummary(many));
  size_t rows = 0;
  // Counts the places where a row opens, going on one character past the last hit. The ellipsis
  // row opens with the same tag and is counted too.
  for (size_t at = summary.find("<tr>"); at != std::string::npos; at = summary.find("<tr>", at + 1))
    ++rows;
  EXPECT_EQ(rows, 21u);  // 20 entries and the ellipsis row
  // The ellipsis row has to be the last thing in the table.
  EXPECT_NE(summary.find("<tr><td colspan=\"2\">\u2026</td></tr></table>"), std::string::npos);
  KyrDictionary_KyrText_KyrReal_release(many);
}

}  // namespace
