// The audio input and output device types, which differ only in one word of their summaries:
// JSON forms, summaries, comparisons, and counting of their two texts alone and in lists.

#include "type/KyrAudioInputDevice.h"
#include "type/KyrAudioOutputDevice.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrAudioInputDevice.h"
#include "type/list/KyrList_KyrAudioOutputDevice.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

namespace {

// Copies a heap string into a std::string and frees the original, so a result can be compared
// inline without a leak. A null result becomes "(NULL)", which shows up in a failed comparison
// instead of crashing.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// Takes over the caller's reference to js. The serialised text belongs to the JSON object, so it
// has to be copied before the put frees it.
std::string jsonText(json_object *js) {
  std::string r = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
  json_object_put(js);
  return r;
}

/// Each device type's functions under one name, and the word its summaries use.
template <typename Device>
struct Functions;

// Defines one specialisation of Functions per device type. Token pasting builds the C function
// names, so F::getJson for the input device calls KyrAudioInputDevice_getJson. The typed tests can
// then be written once against F. A function that a new test needs for both types has to be added
// here.
#define KYR_DEVICE_FUNCTIONS(T, word)                                                                       \
  template <>                                                                                              \
  struct Functions<T> {                                                                                    \
    static constexpr const char *direction = word;                                                        \
    static T makeFromJson(json_object *js) { return T##_makeFromJson(js); }                                \
    static json_object *getJson(T d) { return T##_getJson(d); }                                            \
    static char *getString(T d) { return T##_getString(d); }                                               \
    static char *getSummary(T d) { return T##_getSummary(d); }                                             \
    static char *getShortSummary(T d) { return T##_getShortSummary(d); }                                   \
    static bool areEqual(T a, T b) { return T##_areEqual(a, b); }                                          \
    static bool isLessThan(T a, T b) { return T##_isLessThan(a, b); }                                      \
    static void retain(T d) { T##_retain(d); }                                                             \
    static void release(T d) { T##_release(d); }                                                           \
    typedef KyrList_##T List;                                                                              \
    static List listFromJson(json_object *js) { return KyrList_##T##_makeFromJson(js); }                   \
    static void retainList(List l) { KyrList_##T##_retain(l); }                                            \
    static void releaseList(List l) { KyrList_##T##_release(l); }                                          \
    static uint64_t count(List l) { return KyrListGetCount_##T(l); }                                       \
    static T get(List l, uint64_t i) { return KyrListGetValue_##T(l, i); }                                 \
    static void sort(List l) { KyrListSort_##T(l); }                                                       \
    static List removeDuplicates(List l) { return KyrListRemoveDuplicates_##T(l); }                        \
  };

KYR_DEVICE_FUNCTIONS(KyrAudioInputDevice, "input")
KYR_DEVICE_FUNCTIONS(KyrAudioOutputDevice, "output")

template <typename Device>
class KyrAudioDevice : public testing::Test {
 protected:
  using F = Functions<Device>;

  /// A device read from JSON, held (its texts retained) until the test ends.
  Device read(const char *json) {
    // The JSON tree is put before the texts are retained, so the device must not depend on the
    // tree for its texts.
    json_object *js = json_tokener_parse(json);
    Device device = F::makeFromJson(js);
    json_object_put(js);
    F::retain(device);
    held.push_back(device);
    return device;
  }
  // Balances the single retain that read() makes for each device, which is why test bodies do not
  // release what they read. A device made directly with makeFromJson is not in the list and has to
  // be balanced by the test itself.
  void TearDown() override {
    for (Device &device : held)
      F::release(device);
  }

  /// The text with "%d" standing for the type's word.
  static std::string worded(std::string text) {
    // Replaces every marker, since some summaries have two, as in "Audio %d device #2" followed by
    // "2 %d channels". The loop ends because neither "input" nor "output" contains the marker.
    for (size_t at; (at = text.find("%d")) != std::string::npos;)
      text.replace(at, 2, F::direction);
    return text;
  }

  // One entry per call of read(), so reading the same JSON twice gives two entries and two
  // releases.
  std::vector<Device> held;
};

using DeviceTypes = testing::Types<KyrAudioInputDevice, KyrAudioOutputDevice>;
// Each TYPED_TEST below runs once for the input type and once for the output type.
TYPED_TEST_SUITE(KyrAudioDevice, DeviceTypes);

TYPED_TEST(KyrAudioDevice, JsonHoldsWhatIsSet) {
  using F = Functions<TypeParam>;
  // One JSON input, the fields it must give and the JSON the device must write back. A field is
  // left out of the written form when it holds its default: id -1, no text, or channel count 0.
  struct Case {
    const char *json;
    int64_t id;
    const char *modelUid, *name;  // NULL: none
    int64_t channelCount;
    const char *written;
  };
  // Null and values that are not objects give the default device. A name of the wrong type, such
  // as 5, counts as no name, whereas an empty string is kept and written out again. Id 0 is a real
  // id and is written, and a negative channel count passes through unchanged.
  const std::vector<Case> cases = {
      {"null", -1, nullptr, nullptr, 0, "{}"},
      {"{}", -1, nullptr, nullptr, 0, "{}"},
      {"[1, 2]", -1, nullptr, nullptr, 0, "{}"},
      {"\"Built-in\"", -1, nullptr, nullptr, 0, "{}"},
      {"{\"id\": 2, \"modelUid\": \"AppleHDA:8\", \"name\": \"Speakers\", \"channelCount\": 2}", 2, "AppleHDA:8",
       "Speakers", 2, "{\"id\":2,\"modelUid\":\"AppleHDA:8\",\"name\":\"Speakers\",\"channelCount\":2}"},
      {"{\"name\": \"USB\"}", -1, nullptr, "USB", 0, "{\"name\":\"USB\"}"},
      {"{\"id\": -1, \"channelCount\": 0, \"name\": 5}", -1, nullptr, nullptr, 0, "{}"},
      {"{\"id\": 0, \"name\": \"\"}", 0, nullptr, "", 0, "{\"id\":0,\"name\":\"\"}"},
      {"{\"channelCount\": -2}", -1, nullptr, nullptr, -2, "{\"channelCount\":-2}"},
  };
  for (const Case &c : cases) {
    // The fixture is a template, so its members are only found through this->.
    TypeParam device = this->read(c.json);
    EXPECT_EQ(device.id, c.id) << c.json;
    EXPECT_EQ(device.channelCount, c.channelCount) << c.json;
    for (auto [text, expected] : {std::pair(device.modelUid, c.modelUid), std::pair(device.name, c.name)}) {
      // EXPECT_STREQ compares contents. For a missing text the pointer itself has to be null,
      // because an empty string is a different value here.
      if (expected)
        EXPECT_STREQ(text, expected) << c.json;
      else
        EXPECT_EQ(text, nullptr) << c.json;
    }
    EXPECT_EQ(jsonText(F::getJson(device)), c.written) << c.json;
    EXPECT_EQ(take(F::getString(device)), c.written) << c.json;
    // The written form must lose nothing that equality looks at. For instance, the input with id
    // -1, count 0 and name 5 is written as {} and must still read back as an equal device.
    TypeParam back = this->read(c.written);
    EXPECT_TRUE(F::areEqual(device, back)) << c.written;
  }
}

TYPED_TEST(KyrAudioDevice, Summaries) {
  using F = Functions<TypeParam>;
  // The short summary has no marker, so it is compared as it stands and is the same for both
  // types.
  struct Case {
    const char *json;
    const char *summary, *shortSummary;  // "%d": the type's word
  };
  // The rows cover which fields decide the wording. With an id, a name brings the full details,
  // while a model alone adds nothing to "#3". Without an id, name and model together ask for the
  // same model, either one alone asks for a match on that text, and empty texts count as absent.
  // An id of -7 is shown as a number, so only -1 stands for no id.
  const std::vector<Case> cases = {
      {"{}", "The default audio %d device", "Default"},
      {"{\"name\": \"\", \"modelUid\": \"\"}", "The default audio %d device", "Default"},
      {"{\"name\": \"USB\"}", "The first audio %d device whose name contains \"USB\"", "USB"},
      {"{\"modelUid\": \"AppleUSB:1\"}", "The first audio %d device whose model contains \"AppleUSB:1\"",
       "AppleUSB:1"},
      {"{\"modelUid\": \"AppleUSB:1\", \"name\": \"USB\"}", "The first audio %d device of the same model as \"USB\"",
       "USB"},
      {"{\"id\": 3}", "Audio %d device #3", "Device #3"},
      {"{\"id\": 3, \"modelUid\": \"AppleUSB:1\"}", "Audio %d device #3", "Device #3"},
      {"{\"id\": 2, \"name\": \"Speakers\", \"channelCount\": 2}",
       "Audio %d device #2<br>Name: \"Speakers\"<br>Model: \"\"<br>2 %d channels", "Speakers"},
      {"{\"id\": 0, \"name\": \"Speakers\", \"modelUid\": \"AppleHDA:8\", \"channelCount\": 6}",
       "Audio %d device #0<br>Name: \"Speakers\"<br>Model: \"AppleHDA:8\"<br>6 %d channels", "Speakers"},
      {"{\"id\": -7}", "Audio %d device #-7", "Device #-7"},
  };
  for (const Case &c : cases) {
    TypeParam device = this->read(c.json);
    EXPECT_EQ(take(F::getSummary(device)), this->worded(c.summary)) << c.json;
    EXPECT_EQ(take(F::getShortSummary(device)), c.shortSummary) << c.json;
  }
}

TYPED_TEST(KyrAudioDevice, EqualityAndOrder) {
  using F = Functions<TypeParam>;
  TypeParam speakers = this->read("{\"id\": 1, \"modelUid\": \"HDA\", \"name\": \"Speakers\", \"channelCount\": 2}");
  TypeParam same = this->read("{\"id\": 1, \"modelUid\": \"HDA\", \"name\": \"Speakers\", \"channelCount\": 2}");
  EXPECT_TRUE(F::areEqual(speakers, same)) << "texts compare by content";
  // Each variant departs from speakers in one field: id, model, name, a missing name, then channel
  // count. Checking both directions shows that equality is symmetric, also when only one side has
  // a name.
  for (const char *other : {"{\"id\": 2, \"modelUid\": \"HDA\", \"name\": \"Speakers\", \"channelCount\": 2}",
                            "{\"id\": 1, \"modelUid\": \"USB\", \"name\": \"Speakers\", \"channelCount\": 2}",
                            "{\"id\": 1, \"modelUid\": \"HDA\", \"name\": \"Phones\", \"channelCount\": 2}",
                            "{\"id\": 1, \"modelUid\": \"HDA\", \"channelCount\": 2}",
                            "{\"id\": 1, \"modelUid\": \"HDA\", \"name\": \"Speakers\", \"channelCount\": 8}"}) {
    TypeParam device = this->read(other);
    EXPECT_FALSE(F::areEqual(speakers, device)) << other;
    EXPECT_FALSE(F::areEqual(device, speakers)) << other;
  }
  // An empty name and no name are both empty for the summaries, but not equal.
  TypeParam emptyName = this->read("{\"name\": \"\"}");
  TypeParam noName = this->read("{}");
  EXPECT_FALSE(F::areEqual(emptyName, noName));
  EXPECT_EQ(take(F::getSummary(emptyName)), take(F::getSummary(noName)));

  // Order by id alone.
  TypeParam phones = this->read("{\"id\": 1, \"name\": \"Phones\"}");
  // Both have id 1, so neither comes before the other although their names, models and channel
  // counts differ. Not being less in either direction therefore does not imply areEqual.
  EXPECT_FALSE(F::isLessThan(speakers, phones));
  EXPECT_FALSE(F::isLessThan(phones, speakers));
  EXPECT_TRUE(F::isLessThan(noName, speakers)) << "-1 before 1";
  TypeParam second = this->read("{\"id\": 2}");
  EXPECT_TRUE(F::isLessThan(speakers, second));
  EXPECT_FALSE(F::isLessThan(second, speakers));
}

TYPED_TEST(KyrAudioDevice, CountsItsTwoTexts) {
  using F = Functions<TypeParam>;
  // Calls makeFromJson directly because read() would add a retain of its own and shift the counts.
  json_object *js = json_tokener_parse("{\"id\": 1, \"modelUid\": \"HDA\", \"name\": \"Speakers\"}");
  TypeParam device = F::makeFromJson(js);
  json_object_put(js);
  // Freshly made texts start at 0, so whoever makes a device has to retain it and release it
  // later.
  EXPECT_EQ(KyrHeap_getReferenceCount(device.modelUid), 0);
  EXPECT_EQ(KyrHeap_getReferenceCount(device.name), 0);
  F::retain(device);
  F::retain(device);
  EXPECT_EQ(KyrHeap_getReferenceCount(device.modelUid), 2);
  EXPECT_EQ(KyrHeap_getReferenceCount(device.name), 2);
  F::release(device);
  F::release(device);
  // The count is -1 after the last release, which distinguishes a released text from a fresh one
  // at 0. The device still holds the old pointers, and they are used here only for this lookup.
  EXPECT_EQ(KyrHeap_getReferenceCount(device.modelUid), -1);
  EXPECT_EQ(KyrHeap_getReferenceCount(device.name), -1);

  // Retain and release must both accept a device whose two texts are null.
  TypeParam nothing = F::makeFromJson(nullptr);
  F::retain(nothing);  // no texts: nothing to count
  F::release(nothing);
}

TYPED_TEST(KyrAudioDevice, ListsSortByIdAndHoldTheTexts) {
  using F = Functions<TypeParam>;
  // The first and third items are identical, and the last has no id, so it gets -1 and sorts
  // first.
  json_object *js = json_tokener_parse(
      "[{\"id\": 2, \"name\": \"B\"}, {\"id\": 0, \"name\": \"A\"}, {\"id\": 2, \"name\": \"B\"}, {\"name\": \"C\"}]");
  typename F::List list = F::listFromJson(js);
  json_object_put(js);
  F::retainList(list);
  // List positions start at 1, so this is the name of the first item before sorting. Its count of
  // 1 is the list's own hold: reading an item adds none.
  KyrText b = F::get(list, 1).name;
  EXPECT_EQ(KyrHeap_getReferenceCount(b), 1);
  F::sort(list);
  std::vector<int64_t> ids;
  for (uint64_t i = 1; i <= F::count(list); ++i)
    ids.push_back(F::get(list, i).id);
  // Sorting reorders but drops nothing, so both items with id 2 remain.
  EXPECT_EQ(ids, (std::vector<int64_t>{-1, 0, 2, 2}));
  // The result is a list with its own hold, retained and released apart from the source. One of
  // the two equal items goes, leaving 3 of 4.
  typename F::List unique = F::removeDuplicates(list);
  F::retainList(unique);
  EXPECT_EQ(F::count(unique), 3u);
  F::releaseList(unique);
  F::releaseList(list);

  // An empty list gives the value of no JSON: the default device.
  TypeParam none = F::get(nullptr, 1);
  EXPECT_EQ(none.id, -1);
  EXPECT_EQ(none.name, nullptr);
  EXPECT_EQ(none.channelCount, 0);
}

}  // namespace
