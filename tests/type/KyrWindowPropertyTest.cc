// Window properties and descriptions: reading and writing every kind, summaries, the counted
// texts they hold, selecting by kind, and descriptions as lists of properties.

#include "type/KyrWindowDescription.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "type/list/KyrList_KyrWindowProperty.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

namespace {

// Copies and frees a caller-owned string. A null pointer becomes "(NULL)", which no test expects.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// Uses up the caller's reference to the object. The text belongs to the object, so it is copied
// before the put. Someone who merely borrowed the object must take a reference first.
std::string jsonText(json_object *js) {
  std::string r = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
  json_object_put(js);
  return r;
}

// The property comes back with its text uncounted, so whoever keeps it has to retain it.
KyrWindowProperty fromJson(const char *text) {
  json_object *js = json_tokener_parse(text);
  KyrWindowProperty property = KyrWindowProperty_makeFromJson(js);
  json_object_put(js);
  return property;
}

/// A property read from JSON, held (its counted text retained) for the scope.
struct Held {
  KyrWindowProperty property;
  // Retaining in the constructor and releasing in the destructor keep the count balanced even when
  // a fatal check leaves the test early.
  explicit Held(const char *json) : property(fromJson(json)) { KyrWindowProperty_retain(property); }
  explicit Held(KyrWindowProperty p) : property(p) { KyrWindowProperty_retain(property); }
  ~Held() { KyrWindowProperty_release(property); }
  // A copy would release the same text a second time, so copying is ruled out.
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
};

// Looks at the raw bytes, including padding and pointers, so the tested struct must have been
// cleared as a whole.
bool isAllZero(const void *bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (static_cast<const unsigned char *>(bytes)[i])
      return false;
  return true;
}

TEST(KyrWindowProperty, WithoutAKindNothingIsSet) {
  // The inputs cover null, an object without a known key, and valid JSON that is not an object. A
  // title inside an array or as a bare text does not count as a key.
  for (const char *json : {"null", "{}", "{\"unknown\": 1}", "[{\"title\": \"x\"}]", "\"title\"", "5"}) {
    KyrWindowProperty property = fromJson(json);
    // A type of -1 marks a property without a kind. It is written as an empty object, and the unit
    // still has its default.
    EXPECT_EQ(property.type, -1) << json;
    EXPECT_EQ(property.unit, KyrCoordinateUnit_Points) << json;
    EXPECT_TRUE(isAllZero(&property.screen, sizeof property.screen)) << json;
    EXPECT_TRUE(isAllZero(&property.interaction, sizeof property.interaction)) << json;
    EXPECT_EQ(jsonText(KyrWindowProperty_getJson(property)), "{}") << json;
    EXPECT_EQ(take(KyrWindowProperty_getString(property)), "{}") << json;
    EXPECT_EQ(take(KyrWindowProperty_getSummary(property)), "Unknown window property") << json;
  }
  KyrWindowProperty property = KyrWindowProperty_makeFromJson(nullptr);
  EXPECT_EQ(property.type, -1);
  // Tests the other end of the range: the kinds go up to 9, the level, so 10 must be handled like
  // -1.
  property.type = static_cast<KyrWindowPropertyType>(10);
  EXPECT_EQ(jsonText(KyrWindowProperty_getJson(property)), "{}");
  EXPECT_EQ(take(KyrWindowProperty_getSummary(property)), "Unknown window property");
}

TEST(KyrWindowProperty, EveryKindReadWrittenAndSummarized) {
  // Pairs an input with the kind it selects, the exact JSON written for it and its summary. The
  // interaction kind is checked in the next test instead.
  struct Case {
    const char *json;
    KyrWindowPropertyType type;
    const char *written;
    const char *summary;
  };
  // A key's presence selects the kind: "aspectRatioReset": false still resets and is written as
  // true, and a title wins over a width beside it. Missing partners become 0, a missing unit
  // becomes points, and a title that is not a text becomes null. Levels keep their low 32 bits: -1
  // is written as 4294967295, which is 2^32 - 1, and 4294967298, which is 2^32 + 2, becomes 2.
  const std::vector<Case> cases = {
      {"{\"title\": \"Dome Output\"}", KyrWindowProperty_Title, "{\"title\":\"Dome Output\"}",
       "Change Window Title: \"Dome Output\""},
      {"{\"title\": 7}", KyrWindowProperty_Title, "{\"title\":null}", "Change Window Title: \"\""},
      {"{\"title\": \"A\", \"width\": 640, \"unit\": \"pixels\"}", KyrWindowProperty_Title, "{\"title\":\"A\"}",
       "Change Window Title: \"A\""},
      {"{\"fullScreen\": true}", KyrWindowProperty_FullScreen,
       "{\"fullScreen\":true,\"screen\":{\"type\":\"active\"}}",
       "<div>Change to Fullscreen</div>\n<div>The screen with the active window.</div>"},
      {"{\"fullScreen\": false, \"screen\": {\"type\": \"match-name\", \"name\": \"DELL\"}}",
       KyrWindowProperty_FullScreen, "{\"fullScreen\":false,\"screen\":{\"type\":\"match-name\",\"name\":\"DELL\"}}",
       "<div>Change to Windowed</div>\n<div>The first screen whose name contains \"DELL\"</div>"},
      {"{\"left\": 100, \"top\": 50, \"unit\": \"pixels\"}", KyrWindowProperty_Position,
       "{\"left\":100,\"top\":50,\"unit\":\"pixels\"}", "Change Window Position: (100, 50) Pixels"},
      {"{\"unit\": \"kyr\", \"top\": 3, \"left\": -20}", KyrWindowProperty_Position,
       "{\"left\":-20,\"top\":3,\"unit\":\"kyr\"}", "Change Window Position: (-20, 3) Kyr Coordinates"},
      {"{\"left\": 7}", KyrWindowProperty_Position, "{\"left\":7,\"top\":0,\"unit\":\"points\"}",
       "Change Window Position: (7, 0) Points"},
      {"{\"width\": 640}", KyrWindowProperty_Size, "{\"width\":640,\"height\":0,\"unit\":\"points\"}",
       "Change Window Size: 640x0 Points"},
      {"{\"width\": 1920, \"height\": 1080, \"unit\": \"pixels\"}", KyrWindowProperty_Size,
       "{\"width\":1920,\"height\":1080,\"unit\":\"pixels\"}", "Change Window Size: 1920x1080 Pixels"},
      {"{\"aspectRatio\": 1.5}", KyrWindowProperty_AspectRatio, "{\"aspectRatio\":1.5}",
       "Change Window Aspect Ratio: 1.5"},
      {"{\"aspectRatioReset\": false}", KyrWindowProperty_AspectRatioReset, "{\"aspectRatioReset\":true}",
       "Reset Window Aspect Ratio"},
      {"{\"resizable\": true}", KyrWindowProperty_Resizable, "{\"resizable\":true}", "Enable Window Resizing"},
      {"{\"resizable\": false}", KyrWindowProperty_Resizable, "{\"resizable\":false}", "Disable Window Resizing"},
      {"{\"cursor\": \"crosshair\"}", KyrWindowProperty_Cursor, "{\"cursor\":\"crosshair\"}",
       "Change mouse cursor to Crosshair"},
      {"{\"level\": 0}", KyrWindowProperty_Level, "{\"level\":0}", "Change Window Level: Background"},
      {"{\"level\": 1}", KyrWindowProperty_Level, "{\"level\":1}", "Change Window Level: Normal"},
      {"{\"level\": 2}", KyrWindowProperty_Level, "{\"level\":2}", "Change Window Level: Floating"},
      {"{\"level\": 7}", KyrWindowProperty_Level, "{\"level\":7}", "Change Window Level: Unknown"},
      // Kept in 32 bits, written as unsigned.
      {"{\"level\": -1}", KyrWindowProperty_Level, "{\"level\":4294967295}", "Change Window Level: Unknown"},
      {"{\"level\": 4294967298}", KyrWindowProperty_Level, "{\"level\":2}", "Change Window Level: Floating"},
  };
  for (const Case &c : cases) {
    // Holds the property so that a title or screen name read from the JSON is released after each
    // case.
    Held held(c.json);
    EXPECT_EQ(held.property.type, c.type) << c.json;
    EXPECT_EQ(jsonText(KyrWindowProperty_getJson(held.property)), c.written) << c.json;
    EXPECT_EQ(take(KyrWindowProperty_getString(held.property)), c.written) << c.json;
    EXPECT_EQ(take(KyrWindowProperty_getSummary(held.property)), c.summary) << c.json;
    // What is written reads back as the same property.
    Held back(c.written);
    // The written form has to be stable. The level 4294967298 is written as 2, and reading 2 must
    // write 2 again.
    EXPECT_EQ(back.property.type, c.type) << c.written;
    EXPECT_EQ(take(KyrWindowProperty_getString(back.property)), c.written) << c.written;
  }
}

TEST(KyrWindowProperty, FieldsOfTheKinds) {
  Held title("{\"title\": \"A\", \"width\": 640, \"unit\": \"pixels\"}");
  EXPECT_STREQ(title.property.title, "A");
  // Although the unit is stored, the table above shows that it is not written for a title.
  EXPECT_EQ(title.property.unit, KyrCoordinateUnit_Pixels) << "the unit is read for every kind";

  Held fullScreen("{\"fullScreen\": true}");
  EXPECT_EQ(fullScreen.property.fullScreen, 1u);
  // With no screen in the JSON the struct stays zeroed, which means the active screen and no name.
  EXPECT_EQ(fullScreen.property.screen.type, KyrScreenType_Active);
  EXPECT_EQ(fullScreen.property.screen.id, 0) << "the all-zero screen";
  EXPECT_EQ(fullScreen.property.screen.name, nullptr);

  Held position("{\"left\": 100, \"top\": 50, \"unit\": \"pixels\"}");
  EXPECT_EQ(position.property.left, 100);
  EXPECT_EQ(position.property.top, 50);
  Held size("{\"width\": 640}");
  EXPECT_EQ(size.property.width, 640);
  // The height was not given, so it is 0 and not some default size.
  EXPECT_EQ(size.property.height, 0);
  EXPECT_EQ(size.property.unit, KyrCoordinateUnit_Points);

  Held interaction(
      "{\"interaction\": {\"position\": {\"x\": 0.25, \"y\": -0.5}, \"isPressed\": true, \"type\": \"press\", "
      "\"clickCount\": 2}}");
  // A fatal check, since the interaction fields below mean something only for this kind.
  ASSERT_EQ(interaction.property.type, KyrWindowProperty_Interaction);
  EXPECT_FLOAT_EQ(interaction.property.interaction.position.x, 0.25f);
  EXPECT_TRUE(interaction.property.interaction.isPressed);
  // The property adds nothing of its own: its summary is that of the interaction inside it.
  EXPECT_EQ(take(KyrWindowProperty_getSummary(interaction.property)),
            take(KyrInteraction_getSummary(interaction.property.interaction)));
  json_object *written = KyrWindowProperty_getJson(interaction.property);
  json_object *member = nullptr;
  EXPECT_TRUE(json_object_object_get_ex(written, "interaction", &member));
  // jsonText puts the object it receives, but member is borrowed from written. The extra reference
  // keeps the put below from releasing it twice.
  EXPECT_EQ(jsonText(json_object_get(member)), jsonText(KyrInteraction_getJson(interaction.property.interaction)));
  json_object_put(written);
}

TEST(KyrWindowProperty, HoldsItsTitleOrItsScreensName) {
  KyrWindowProperty title = fromJson("{\"title\": \"Controls\"}");
  // A freshly read text has a count of 0. Two retains bring it to 2, and it takes two releases to
  // free it.
  EXPECT_EQ(KyrHeap_getReferenceCount(title.title), 0);
  KyrWindowProperty_retain(title);
  KyrWindowProperty_retain(title);
  EXPECT_EQ(KyrHeap_getReferenceCount(title.title), 2);
  KyrWindowProperty_release(title);
  KyrWindowProperty_release(title);
  EXPECT_EQ(KyrHeap_getReferenceCount(title.title), -1) << "freed with the last release";

  KyrWindowProperty fullScreen = fromJson("{\"fullScreen\": true, \"screen\": {\"type\": \"primary\"}}");
  // The reader provides a name text even though the JSON gives none, so there is something to
  // count here.
  ASSERT_NE(fullScreen.screen.name, nullptr);
  KyrWindowProperty_retain(fullScreen);
  EXPECT_EQ(KyrHeap_getReferenceCount(fullScreen.screen.name), 1);
  KyrWindowProperty_release(fullScreen);
  EXPECT_EQ(KyrHeap_getReferenceCount(fullScreen.screen.name), -1);

  // Other kinds hold nothing: counting them never takes their numbers for a text, and a
  // full-screen property without a screen has no name to count.
  KyrTestLogCapture log;
  // Taken for a text pointer, a number such as the width 640 would be an address that the heap
  // does not count. The test expects a retain and release of these properties to log nothing.
  for (const char *json : {"{\"width\": 640, \"height\": 480}", "{\"left\": 64}", "{\"aspectRatio\": 1.5}",
                           "{\"fullScreen\": false}", "{}"}) {
    KyrWindowProperty property = fromJson(json);
    KyrWindowProperty_retain(property);
    KyrWindowProperty_release(property);
  }
  // Capturing ends before the log is examined.
  log.stop();
  EXPECT_EQ(log.size(), 0u) << log.all();
}

TEST(KyrWindowLevel, Labels) {
  EXPECT_STREQ(KyrWindowLevel_getLabel(KyrWindowLevel_Background), "Background");
  EXPECT_STREQ(KyrWindowLevel_getLabel(KyrWindowLevel_Normal), "Normal");
  EXPECT_STREQ(KyrWindowLevel_getLabel(KyrWindowLevel_Floating), "Floating");
  // The labels cover 0 to 2. Values just past either end must give "Unknown" and not read outside
  // the range.
  EXPECT_STREQ(KyrWindowLevel_getLabel(static_cast<KyrWindowLevel>(3)), "Unknown");
  EXPECT_STREQ(KyrWindowLevel_getLabel(static_cast<KyrWindowLevel>(-1)), "Unknown");
}

/// A description read from JSON and retained for the scope.
struct HeldDescription {
  KyrWindowDescription description;
  // Takes a list made elsewhere and adds one reference, which the destructor gives back.
  explicit HeldDescription(KyrWindowDescription d) : description(d) { KyrWindowDescription_retain(description); }
  explicit HeldDescription(const char *json) {
    json_object *js = json_tokener_parse(json);
    description = KyrWindowDescription_makeFromJson(js);
    json_object_put(js);
    // Retaining the list counts the texts in its properties too, and the matching release lets
    // them go.
    KyrWindowDescription_retain(description);
  }
  ~HeldDescription() { KyrWindowDescription_release(description); }
  HeldDescription(const HeldDescription &) = delete;
  HeldDescription &operator=(const HeldDescription &) = delete;
};

// Reduces a list to its type numbers so that kinds and order can be checked in one comparison.
// Entries count from 1, and an empty list gives an empty vector.
std::vector<int32_t> kindsOf(KyrList_KyrWindowProperty list) {
  std::vector<int32_t> kinds;
  for (uint64_t i = 1; i <= KyrListGetCount_KyrWindowProperty(list); ++i)
    kinds.push_back(KyrListGetValue_KyrWindowProperty(list, i).type);
  return kinds;
}

TEST(KyrWindowProperty, SelectsPropertiesOfOneKindInListOrder) {
  HeldDescription description(
      "[{\"left\": 1}, {\"interaction\": {\"clickCount\": 1}}, {\"title\": \"T\"}, "
      "{\"interaction\": {\"clickCount\": 2}}]");
  // The selection is a list of properties, the same type as a description, so the same holder can
  // keep it.
  HeldDescription interactions(
      KyrWindowProperty_getPropertiesWithType(description.description, KyrWindowProperty_Interaction));
  // 8 is the interaction kind. The click counts 1 and 2 below then show that the list order was
  // kept.
  ASSERT_EQ(kindsOf(interactions.description), (std::vector<int32_t>{8, 8}));
  EXPECT_EQ(KyrListGetValue_KyrWindowProperty(interactions.description, 1).interaction.clickCount, 1);
  EXPECT_EQ(KyrListGetValue_KyrWindowProperty(interactions.description, 2).interaction.clickCount, 2);

  // A selected title is held by both lists.
  HeldDescription titles(KyrWindowProperty_getPropertiesWithType(description.description, KyrWindowProperty_Title));
  ASSERT_EQ(KyrListGetCount_KyrWindowProperty(titles.description), 1u);
  // One reference comes from the original description and one from the selection.
  EXPECT_EQ(KyrHeap_getReferenceCount(KyrListGetValue_KyrWindowProperty(titles.description, 1).title), 2);

  // A null list and a kind that does not occur both give a new empty list, not null, and it has to
  // be held and released like any other.
  for (KyrList_KyrWindowProperty none :
       {KyrWindowProperty_getPropertiesWithType(nullptr, KyrWindowProperty_Title),
        KyrWindowProperty_getPropertiesWithType(description.description, KyrWindowProperty_Level)}) {
    HeldDescription empty(none);
    ASSERT_NE(empty.description, nullptr);
    EXPECT_EQ(KyrListGetCount_KyrWindowProperty(empty.description), 0u);
  }
}

TEST(KyrWindowDescription, JsonStringAndSummary) {
  // The text is already in the form the writer uses, compact and with its key order, so it can be
  // compared with its own output.
  const char *json = "[{\"title\":\"Dome\"},{\"width\":1920,\"height\":1080,\"unit\":\"pixels\"},{\"level\":2}]";
  HeldDescription description(json);
  // The numbers stand for title, size and level.
  EXPECT_EQ(kindsOf(description.description), (std::vector<int32_t>{0, 3, 9}));
  EXPECT_EQ(jsonText(KyrWindowDescription_getJson(description.description)), json);
  EXPECT_EQ(take(KyrWindowDescription_getString(description.description)), json);
  EXPECT_EQ(take(KyrWindowDescription_getSummary(description.description)),
            "List containing 3 items: <ul>\n<li>Change Window Title: \"Dome\"</li>\n"
            "<li>Change Window Size: 1920x1080 Pixels</li>\n<li>Change Window Level: Floating</li></ul>");
  // Gives back the list itself, not a copy.
  EXPECT_EQ(KyrWindowDescription_getWindowProperties(description.description), description.description);

  // Null stays null when read and is written as "null". An object where an array is expected gives
  // an empty list instead, as checked below.
  EXPECT_EQ(KyrWindowDescription_makeFromJson(nullptr), nullptr);
  EXPECT_EQ(take(KyrWindowDescription_getString(nullptr)), "null");
  HeldDescription notAnArray("{\"title\": \"x\"}");
  EXPECT_EQ(KyrListGetCount_KyrWindowProperty(notAnArray.description), 0u);
  EXPECT_EQ(take(KyrWindowDescription_getSummary(notAnArray.description)), "Empty list");
}

TEST(KyrWindowDescription, CopiesAndAppendsWithoutChangingTheOriginal) {
  // Copying nothing still gives a list that can be appended to.
  HeldDescription fromNothing(KyrWindowDescription_copy(nullptr));
  ASSERT_NE(fromNothing.description, nullptr);
  EXPECT_EQ(KyrListGetCount_KyrWindowProperty(fromNothing.description), 0u);

  HeldDescription original("[{\"title\": \"First\"}, {\"level\": 1}]");
  KyrText firstTitle = KyrListGetValue_KyrWindowProperty(original.description, 1).title;
  // The test holds the title itself, so its count can be followed while the lists come and go.
  KyrText_retain(firstTitle);
  {
    // The copy is a new list that shares the title text and adds a reference to it. It is released
    // at the end of this inner scope.
    HeldDescription copy(KyrWindowDescription_copy(original.description));
    EXPECT_NE(copy.description, original.description);
    EXPECT_EQ(KyrHeap_getReferenceCount(firstTitle), 3) << "the test, the original and the copy";

    KyrWindowProperty title = fromJson("{\"title\": \"Second\"}");
    // Despite its name this appends: the first title stays, and the new one goes to the end of the
    // copy, not into the original.
    KyrWindowDescription_setProperty(copy.description, title);
    EXPECT_EQ(KyrHeap_getReferenceCount(title.title), 1) << "appending retains";
    EXPECT_EQ(kindsOf(copy.description), (std::vector<int32_t>{0, 9, 0})) << "an earlier title stays";
    EXPECT_EQ(kindsOf(original.description), (std::vector<int32_t>{0, 9}));
  }
  // The test and the original still hold the title, hence 2.
  EXPECT_EQ(KyrHeap_getReferenceCount(firstTitle), 2) << "the copy's references went with it";
  KyrText_release(firstTitle);
}

TEST(KyrWindowDescription, ReleasingTheLastReferenceReleasesEveryText) {
  json_object *js = json_tokener_parse(
      "[{\"title\": \"A\"}, {\"fullScreen\": true, \"screen\": {\"type\": \"match-name\", \"name\": \"B\"}}]");
  KyrWindowDescription description = KyrWindowDescription_makeFromJson(js);
  json_object_put(js);
  KyrWindowDescription_retain(description);
  // Both pointers are taken while the list is alive, because its entries cannot be read after the
  // release. The count of 1 shows that the list is the sole holder of each text.
  KyrText title = KyrListGetValue_KyrWindowProperty(description, 1).title;
  KyrText screenName = KyrListGetValue_KyrWindowProperty(description, 2).screen.name;
  EXPECT_EQ(KyrHeap_getReferenceCount(title), 1);
  EXPECT_EQ(KyrHeap_getReferenceCount(screenName), 1);
  KyrWindowDescription_release(description);
  // One release of the description frees both the title and the name nested in the screen.
  EXPECT_EQ(KyrHeap_getReferenceCount(title), -1);
  EXPECT_EQ(KyrHeap_getReferenceCount(screenName), -1);
}

}  // namespace
