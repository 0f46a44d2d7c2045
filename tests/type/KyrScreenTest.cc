// The screen type: JSON forms, summaries, comparisons, counting of the name, and realizing
// descriptions against a fixed set of displays (the screen library is replaced by the fakes
// below); and the display manufacturer names.

#include "type/KyrScreen.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrPnpId.h"
#include "type/list/KyrList_KyrScreen.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies a text from malloc and frees it. Null becomes "(NULL)", which no expected text here
// equals.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// Uses up the caller's reference on the JSON value, so the value must not be touched afterwards.
// The plain flag writes no blanks, which is why the expected texts have none.
std::string jsonText(json_object *js) {
  std::string r = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
  json_object_put(js);
  return r;
}

// The JSON is put back before the screen is used, so the name must be a copy of its own. That name
// comes back uncounted: hold the screen or add it to a list to own it.
KyrScreen fromJson(const char *text) {
  json_object *js = json_tokener_parse(text);
  KyrScreen screen = KyrScreen_makeFromJson(js);
  json_object_put(js);
  return screen;
}

/// A realized display record with its own retained name.
KyrScreen display(int64_t id, const char *name, float x, int64_t width, int64_t height, int64_t dpi) {
  // The display mask is made from the id, 3 for id 1 and 5 for id 2, so that the two fields never
  // agree and a mix-up shows. The caller owns the one reference on the name and has to release it.
  KyrScreen screen = {KyrScreenType_MatchId, id, id * 2 + 1, KyrText_make(name), true, {x, 0}, width, height, dpi, dpi};
  KyrScreen_retain(screen);
  return screen;
}

/// The displays the fake screen library reports.
struct Displays {
  std::vector<KyrScreen> online;
  KyrScreen active{}, primary{}, secondary{};
  // Counts the calls for the list of displays, which tells a search from an answer found without
  // one.
  int listsMade = 0;
};
// The faked functions take no argument that could carry the state, so they reach it through this
// pointer. It is set only while a KyrScreenRealize test runs, and they must not be called outside
// one.
Displays *displays = nullptr;

/// Holds a description read from JSON (or made) for one test, releasing its name at the end.
struct Held {
  KyrScreen screen;
  // A screen is a plain value, so what is counted is its name and not the record.
  explicit Held(KyrScreen s) : screen(s) { KyrScreen_retain(screen); }
  ~Held() { KyrScreen_release(screen); }
};

}  // namespace

// The fakes stand outside the unnamed namespace because the code under test is linked against
// these very names.
KyrList_KyrScreen KyrScreen_getList(void) {
  ++displays->listsMade;
  KyrList_KyrScreen list = KyrListCreate_KyrScreen();
  for (const KyrScreen &screen : displays->online)
    KyrListAppendValue_KyrScreen(list, screen);
  // The list comes back uncounted with one reference on each name, so the code that asked for it
  // must retain and release it. TearDown finds out if it does not.
  return list;
}
// The record is handed out as it is, sharing its name with the list of displays and adding no
// reference.
KyrScreen KyrScreen_getActive(void) { return displays->active; }
KyrScreen KyrScreen_getPrimary(void) { return displays->primary; }
KyrScreen KyrScreen_getSecondary(void) { return displays->secondary; }

namespace {

TEST(KyrScreen, ReadsDescriptionsFromJson) {
  struct Case {
    const char *json;
    KyrScreenType type;
    int64_t id;
    const char *name;  // NULL: no name
  };
  // A missing id reads as -1 and a missing name as the empty text, but a name that is present and
  // not a text gives null. Types are matched by exact case, and an unknown one becomes active
  // while the id beside it is still read. An id written as the text "12" is converted to 12. The
  // text null parses to a null pointer, so that case also covers reading from nothing.
  const std::vector<Case> cases = {
      {"{}", KyrScreenType_Active, -1, ""},
      {"null", KyrScreenType_Active, -1, ""},
      {"[1, 2]", KyrScreenType_Active, -1, ""},
      {"{\"type\": \"primary\"}", KyrScreenType_Primary, -1, ""},
      {"{\"type\": \"secondary\"}", KyrScreenType_Secondary, -1, ""},
      {"{\"type\": \"match-id\"}", KyrScreenType_MatchId, -1, ""},
      {"{\"type\": \"match-id\", \"id\": 69733248}", KyrScreenType_MatchId, 69733248, ""},
      {"{\"type\": \"match-name\", \"name\": \"DELL\"}", KyrScreenType_MatchName, -1, "DELL"},
      {"{\"type\": \"match-name\", \"name\": 5}", KyrScreenType_MatchName, -1, nullptr},
      {"{\"type\": \"Primary\"}", KyrScreenType_Active, -1, ""},
      {"{\"type\": \"sideways\", \"id\": 3}", KyrScreenType_Active, 3, ""},
      {"{\"type\": null, \"name\": null}", KyrScreenType_Active, -1, nullptr},
      {"{\"type\": 1}", KyrScreenType_Active, -1, ""},
      {"{\"type\": \"match-id\", \"id\": \"12\"}", KyrScreenType_MatchId, 12, ""},
  };
  for (const Case &c : cases) {
    Held held(fromJson(c.json));
    const KyrScreen &s = held.screen;
    EXPECT_EQ(s.type, c.type) << c.json;
    EXPECT_EQ(s.id, c.id) << c.json;
    // The mask, the size and the resolution belong to a real display and are not read from a
    // description, so they keep their starting values.
    EXPECT_EQ(s.displayMask, -1) << c.json;
    EXPECT_FALSE(s.isRealized) << c.json;
    EXPECT_EQ(s.width, 0) << c.json;
    EXPECT_EQ(s.dpiVertical, 0) << c.json;
    // The difference matters when realizing: the empty name matches the first display, a null name
    // matches none.
    if (c.name)
      EXPECT_STREQ(s.name, c.name) << c.json;
    else
      EXPECT_EQ(s.name, nullptr) << c.json;
  }
}

TEST(KyrScreen, WritesTheKeysOfItsKind) {
  struct Case {
    KyrScreen screen;
    const char *json;
  };
  KyrText name = KyrText_make("Built-in");
  // The records below share this name without counting it, so the test's reference has to last
  // until both loops are done.
  KyrText_retain(name);
  // Nearly all records carry the same id and name, so the keys in the result depend on the kind
  // alone. The value 9 is no kind and is written as active.
  const std::vector<Case> cases = {
      {{KyrScreenType_Active, 4, 0, name, false, {}, 0, 0, 0, 0}, "{\"type\":\"active\"}"},
      {{KyrScreenType_Primary, 4, 0, name, false, {}, 0, 0, 0, 0}, "{\"type\":\"primary\"}"},
      {{KyrScreenType_Secondary, 4, 0, name, false, {}, 0, 0, 0, 0}, "{\"type\":\"secondary\"}"},
      {{KyrScreenType_MatchId, 4, 0, name, false, {}, 0, 0, 0, 0}, "{\"type\":\"match-id\",\"id\":4}"},
      {{KyrScreenType_MatchName, 4, 0, name, false, {}, 0, 0, 0, 0},
       "{\"type\":\"match-name\",\"name\":\"Built-in\"}"},
      {{KyrScreenType_MatchName, 4, 0, nullptr, false, {}, 0, 0, 0, 0}, "{\"type\":\"match-name\",\"name\":null}"},
      {{static_cast<KyrScreenType>(9), 4, 0, name, false, {}, 0, 0, 0, 0}, "{\"type\":\"active\"}"},
      // A realized screen names its display by id alone.
      {{KyrScreenType_MatchId, 69733248, 1, name, true, {1920, 0}, 2560, 1440, 144, 144},
       "{\"type\":\"match-id\",\"id\":69733248}"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(jsonText(KyrScreen_getJson(c.screen)), c.json);
    EXPECT_EQ(take(KyrScreen_getString(c.screen)), c.json);
  }
  // Written and read back: the same description, unrealized.
  Held back(fromJson(cases.back().json));
  // The last case is the realized display. Only its id was written, so its place and size are gone
  // and have to be found again by realizing the description.
  EXPECT_EQ(back.screen.type, KyrScreenType_MatchId);
  EXPECT_EQ(back.screen.id, 69733248);
  EXPECT_FALSE(back.screen.isRealized);
  KyrText_release(name);
}

TEST(KyrScreen, Summaries) {
  KyrText name = KyrText_make("DELL U2720Q");
  KyrText_retain(name);
  struct Case {
    KyrScreen screen;
    const char *summary;
  };
  // Descriptions give one sentence, with a null name shown as empty quotes. A realized record
  // gives the lines about the display instead, although its kind alone would say "Screen #2". The
  // value -3 gives "Unknown" here, whereas the JSON for a value that is no kind says active.
  const std::vector<Case> cases = {
      {{KyrScreenType_Active, -1, -1, nullptr, false, {}, 0, 0, 0, 0}, "The screen with the active window."},
      {{KyrScreenType_Primary, -1, -1, nullptr, false, {}, 0, 0, 0, 0}, "The primary screen (with the menu bar)."},
      {{KyrScreenType_Secondary, -1, -1, nullptr, false, {}, 0, 0, 0, 0}, "A secondary screen."},
      {{KyrScreenType_MatchId, 5, -1, nullptr, false, {}, 0, 0, 0, 0}, "Screen #5"},
      {{KyrScreenType_MatchName, -1, -1, name, false, {}, 0, 0, 0, 0},
       "The first screen whose name contains \"DELL U2720Q\""},
      {{KyrScreenType_MatchName, -1, -1, nullptr, false, {}, 0, 0, 0, 0}, "The first screen whose name contains \"\""},
      {{static_cast<KyrScreenType>(-3), -1, -1, nullptr, false, {}, 0, 0, 0, 0}, "Unknown"},
      {{KyrScreenType_MatchId, 2, 4, name, true, {1920, 0}, 2560, 1440, 144, 144},
       "<div>Screen \"DELL U2720Q\"</div>\n<div>2560 x 1440 points</div>\n<div>144 x 144 DPI</div>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(take(KyrScreen_getSummary(c.screen)), c.summary);
  KyrText_release(name);
}

TEST(KyrScreen, EqualityAndOrder) {
  Held a(display(2, "Left", 0, 1920, 1080, 72));
  // The copy shares the name without a reference of its own, and is valid only as long as the held
  // screen.
  KyrScreen b = a.screen;
  b.type = KyrScreenType_MatchName;
  b.displayMask = 99;
  EXPECT_TRUE(KyrScreen_areEqual(a.screen, b)) << "kind and display mask take no part";
  // The corner starts at 0 because a float can hold so small a step there; added to 1920 it would
  // be rounded away and the check would prove nothing.
  b.topLeft.x += 5e-6f;
  EXPECT_TRUE(KyrScreen_areEqual(a.screen, b)) << "corners within 1e-5";

  Held renamed(display(2, "Right", 0, 1920, 1080, 72));
  EXPECT_FALSE(KyrScreen_areEqual(a.screen, renamed.screen));
  Held sameText(display(2, "Left", 0, 1920, 1080, 72));
  EXPECT_TRUE(KyrScreen_areEqual(a.screen, sameText.screen)) << "names compare as texts";

  // Each change starts from a fresh copy, so one field differs at a time, and both orders of the
  // arguments are tried because equality has to be symmetric.
  auto differs = [&](auto change) {
    KyrScreen c = a.screen;
    change(c);
    return !KyrScreen_areEqual(a.screen, c) && !KyrScreen_areEqual(c, a.screen);
  };
  EXPECT_TRUE(differs([](KyrScreen &c) { c.id = 3; }));
  EXPECT_TRUE(differs([](KyrScreen &c) { c.isRealized = false; }));
  EXPECT_TRUE(differs([](KyrScreen &c) { c.topLeft.y = 1; }));
  EXPECT_TRUE(differs([](KyrScreen &c) { c.width = 1; }));
  EXPECT_TRUE(differs([](KyrScreen &c) { c.height = 1; }));
  EXPECT_TRUE(differs([](KyrScreen &c) { c.dpiHorizontal = 144; }));
  EXPECT_TRUE(differs([](KyrScreen &c) { c.dpiVertical = 144; }));
  // A null name has to be told from a real one on either side without being read.
  EXPECT_TRUE(differs([](KyrScreen &c) { c.name = nullptr; }));

  Held one(display(1, "Z", 0, 10, 10, 72));
  // Id 1 comes before id 2 although the name "Z" would sort after "Left".
  EXPECT_TRUE(KyrScreen_isLessThan(one.screen, a.screen));
  EXPECT_FALSE(KyrScreen_isLessThan(a.screen, one.screen));
  // With equal ids neither screen is less, yet the two are not equal: the order says nothing about
  // the other fields.
  EXPECT_FALSE(KyrScreen_isLessThan(a.screen, renamed.screen)) << "by id alone";
  EXPECT_FALSE(KyrScreen_isLessThan(renamed.screen, a.screen));
  KyrScreen none = a.screen;
  // Read as unsigned, -1 would be the largest id of all and sort last.
  none.id = -1;
  EXPECT_TRUE(KyrScreen_isLessThan(none, one.screen)) << "signed ids";
}

TEST(KyrScreen, ListsHoldOneReferenceOnEachName) {
  KyrScreen screen = fromJson("{\"type\": \"match-name\", \"name\": \"Projector\"}");
  EXPECT_EQ(KyrHeap_getReferenceCount(screen.name), 0);
  KyrList_KyrScreen list = KyrListCreate_KyrScreen();
  KyrList_KyrScreen_retain(list);
  KyrListAppendValue_KyrScreen(list, screen);
  KyrListAppendValue_KyrScreen(list, screen);
  // The same record was added twice, and each entry holds a reference.
  EXPECT_EQ(KyrHeap_getReferenceCount(screen.name), 2);
  KyrListRemoveFirstValue_KyrScreen(list);
  EXPECT_EQ(KyrHeap_getReferenceCount(screen.name), 1);

  // The test's own reference takes the count to 2. Freeing the list with its last entry brings it
  // back to 1, and the release after that frees the name.
  KyrScreen_retain(screen);
  KyrList_KyrScreen_release(list);
  EXPECT_EQ(KyrHeap_getReferenceCount(screen.name), 1);
  KyrScreen_release(screen);
  EXPECT_EQ(KyrHeap_getReferenceCount(screen.name), -1) << "freed with the last release";

  // A list read from JSON holds its elements' names; an empty list gives the default screen.
  json_object *js = json_tokener_parse("[{\"type\": \"secondary\"}, {\"type\": \"match-id\", \"id\": 7}]");
  list = KyrList_KyrScreen_makeFromJson(js);
  json_object_put(js);
  KyrList_KyrScreen_retain(list);
  ASSERT_EQ(KyrListGetCount_KyrScreen(list), 2u);
  KyrScreen second = KyrListGetValue_KyrScreen(list, 2);
  EXPECT_EQ(second.id, 7);
  // The one reference is the list's: getting a value from the list adds none, so the name is valid
  // only while the list is.
  EXPECT_EQ(KyrHeap_getReferenceCount(second.name), 1);
  KyrList_KyrScreen_release(list);
  // Asking a null list for a value gives the default description, active with id -1.
  KyrScreen empty = KyrListGetValue_KyrScreen(nullptr, 1);
  EXPECT_EQ(empty.type, KyrScreenType_Active);
  EXPECT_EQ(empty.id, -1);
}

class KyrScreenRealize : public testing::Test {
 protected:
  void SetUp() override {
    fake.online = {display(1, "Built-in Retina Display", 0, 1512, 982, 144),
                   display(69733248, "DELL U2720Q (2019-W07)", 1512, 2560, 1440, 72)};
    // These are copies that share the names in the list of displays and count nothing, so only the
    // online records are released. The active and the secondary screen are the same display, the
    // one that is not primary.
    fake.primary = fake.online[0];
    fake.active = fake.online[1];
    fake.secondary = fake.online[1];
    displays = &fake;
  }
  void TearDown() override {
    // The results have names of their own, so releasing them does not change the counts checked
    // next.
    results.clear();
    for (KyrScreen &screen : fake.online) {
      // A list that was not released would still hold each name, and the count would be above 1.
      EXPECT_EQ(KyrHeap_getReferenceCount(screen.name), 1) << "every list made was released";
      KyrScreen_release(screen);
    }
    displays = nullptr;
  }

  /// Realizes a description; the result's name is held until the test ends.
  bool realize(KyrScreen description, KyrScreen *result) {
    bool found = KyrScreen_realize(description, result);
    // A failed call writes nothing, so the result may still be filled with arbitrary bytes;
    // holding it would retain a name pointer that is no pointer.
    if (found)
      results.emplace_back(new Held(*result));
    return found;
  }

  Displays fake;
  // Kept by pointer because a growing vector would copy Held values and destroy the old ones,
  // releasing each name once too often.
  std::vector<std::unique_ptr<Held>> results;
};

TEST_F(KyrScreenRealize, FindsDisplaysByIdAndName) {
  struct Case {
    const char *json;
    int64_t id;  // 0: none found
  };
  // "Display" is part of the first name only and "DELL" of the second only. The empty text is part
  // of any name, so it finds the first display, and a missing name reads as empty. Case counts, so
  // "dell" finds none, and a missing id reads as -1, which no display has.
  const std::vector<Case> cases = {
      {"{\"type\": \"match-id\", \"id\": 69733248}", 69733248},
      {"{\"type\": \"match-id\", \"id\": 1}", 1},
      {"{\"type\": \"match-id\", \"id\": 2}", 0},
      {"{\"type\": \"match-id\"}", 0},
      {"{\"type\": \"match-name\", \"name\": \"DELL\"}", 69733248},
      {"{\"type\": \"match-name\", \"name\": \"Display\"}", 1},
      {"{\"type\": \"match-name\", \"name\": \"\"}", 1},
      {"{\"type\": \"match-name\"}", 1},
      {"{\"type\": \"match-name\", \"name\": \"dell\"}", 0},
      {"{\"type\": \"match-name\", \"name\": \"Projector\"}", 0},
      {"{\"type\": \"match-name\", \"name\": false}", 0},
  };
  for (const Case &c : cases) {
    Held description(fromJson(c.json));
    KyrScreen result;
    // A fixed byte pattern makes any write to the result visible when the search fails.
    memset(&result, 0x5a, sizeof result);
    KyrScreen untouched = result;
    bool found = realize(description.screen, &result);
    EXPECT_EQ(found, c.id != 0) << c.json;
    if (!found) {
      EXPECT_EQ(memcmp(&result, &untouched, sizeof result), 0) << c.json << ": nothing written";
      continue;
    }
    const KyrScreen &expected = c.id == 1 ? fake.online[0] : fake.online[1];
    // Searches by name also give a record of the kind match-id. The kind and the mask are checked
    // on their own because equality leaves them out.
    EXPECT_EQ(result.type, KyrScreenType_MatchId) << c.json;
    EXPECT_TRUE(KyrScreen_areEqual(result, expected)) << c.json;
    EXPECT_EQ(result.displayMask, expected.displayMask) << c.json;
    EXPECT_NE(result.name, expected.name) << c.json << ": a copy of the name";
  }
  // Of the 11 cases the last has a null name and is turned down before any list is made.
  EXPECT_EQ(fake.listsMade, 10) << "one list per search, none without a name to look for";
}

TEST_F(KyrScreenRealize, DescriptionsOfTheScreenLibraryAndRealizedRecords) {
  Held primary(fromJson("{\"type\": \"primary\"}"));
  Held active(fromJson("{\"type\": \"active\"}"));
  Held secondary(fromJson("{\"type\": \"secondary\"}"));
  KyrScreen result;
  ASSERT_TRUE(realize(primary.screen, &result));
  EXPECT_EQ(result.id, 1);
  ASSERT_TRUE(realize(active.screen, &result));
  EXPECT_EQ(result.id, 69733248);
  ASSERT_TRUE(realize(secondary.screen, &result));
  EXPECT_EQ(result.id, 69733248);

  // With one display there is no secondary screen: realizing it fails and writes nothing.
  fake.secondary = KyrScreen{KyrScreenType_MatchName, -1, -1, nullptr, false, {}, 0, 0, 0, 0};
  EXPECT_FALSE(realize(secondary.screen, &result));
  // Still the id from the call before, which shows that the failure left the result alone.
  EXPECT_EQ(result.id, 69733248);
  // The record the screen library gives then finds nothing either: it has no name to look for.
  EXPECT_FALSE(realize(fake.secondary, &result));

  // A realized record gives a copy with a new name, not yet retained.
  ASSERT_TRUE(realize(fake.online[1], &result));
  EXPECT_TRUE(KyrScreen_areEqual(result, fake.online[1]));
  EXPECT_NE(result.name, fake.online[1].name);
  // Primary, active and secondary screens are asked for directly and realized records are copied,
  // so none of this needed a search.
  EXPECT_EQ(fake.listsMade, 0);

  KyrScreen unknown = fake.online[0];
  // The flag is cleared because a realized record would be answered with a copy; only then does
  // the kind 5, which does not exist, make the call fail.
  unknown.isRealized = false;
  unknown.type = static_cast<KyrScreenType>(5);
  EXPECT_FALSE(realize(unknown, &result));
}

TEST_F(KyrScreenRealize, TheRealizedNameIsNewAndUncounted) {
  KyrScreen description = fromJson("{\"type\": \"match-id\", \"id\": 1}");
  KyrScreen_retain(description);
  KyrScreen result;
  // Called directly, because the fixture's own helper would retain the name and hide the count of
  // 0.
  ASSERT_TRUE(KyrScreen_realize(description, &result));
  EXPECT_EQ(KyrHeap_getReferenceCount(result.name), 0);
  KyrScreen_retain(result);
  // The release takes the count from 1 to 0 and frees the name, and the displays' own names are
  // not affected.
  KyrScreen_release(result);
  EXPECT_EQ(KyrHeap_getReferenceCount(result.name), -1);
  KyrScreen_release(description);
}

/// The 16-bit EDID manufacturer id of three letter values (1 = A).
uint16_t manufacturerId(int a, int b, int c) { return uint16_t(a << 10 | b << 5 | c); }
// Capital letters start at 0x41, so taking away 0x40 gives 1 for A. "DEL" is 4, 5 and 12, which
// makes 4096 + 160 + 12 = 0x10ac. Small letters would give values above 31 and spill into the
// neighbouring five bits.
uint16_t manufacturerId(const char *letters) {
  return manufacturerId(letters[0] - 0x40, letters[1] - 0x40, letters[2] - 0x40);
}

TEST(KyrPnpId, NamesManufacturers) {
  // The values are 1, 16 and 16: 1024 + 512 + 16 = 0x0610.
  EXPECT_EQ(manufacturerId("APP"), 0x0610);
  std::string apple = take(KyrPnpId_getString(0x0610));
  EXPECT_EQ(apple.rfind("Apple", 0), 0u) << apple;
  EXPECT_EQ(take(KyrPnpId_getString(0x8610)), apple) << "bit 15 is not read";
  EXPECT_EQ(take(KyrPnpId_getString(manufacturerId("DEL"))), "Dell Inc.");
  EXPECT_EQ(take(KyrPnpId_getString(manufacturerId("DIP"))), "Duet Display");
  EXPECT_EQ(take(KyrPnpId_getString(manufacturerId("HOP"))), "HP Compaq");
}

TEST(KyrPnpId, CodesWithoutARowComeBackAsTheirLetters) {
  // Each five-bit value is turned into a character by adding 0x40, whether or not it is a letter:
  // 0 gives @, 27 gives [ and 31 gives an underscore. In 0xffff all three values are 31 and the
  // top bit is ignored.
  EXPECT_EQ(take(KyrPnpId_getString(0x0000)), "@@@");
  EXPECT_EQ(take(KyrPnpId_getString(manufacturerId("XYQ"))), "XYQ");
  EXPECT_EQ(take(KyrPnpId_getString(manufacturerId(27, 28, 29))), "[\\]");
  EXPECT_EQ(take(KyrPnpId_getString(manufacturerId(30, 31, 1))), "^_A");
  EXPECT_EQ(take(KyrPnpId_getString(0xffff)), "___");
}

TEST(KyrPnpId, EveryResultIsAFreshString) {
  char *first = KyrPnpId_getString(manufacturerId("DIP"));
  // Writing into the result must not reach the stored names, or the second call would return the
  // changed text. The caller frees each result.
  first[0] = 'X';
  free(first);
  char *second = KyrPnpId_getString(manufacturerId("DIP"));
  EXPECT_STREQ(second, "Duet Display");
  free(second);
}

}  // namespace
