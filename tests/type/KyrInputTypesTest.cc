// The mouse-button, modifier-key and video-optimization enumerations: every key and label,
// what unknown JSON and numbers give, the menu order, and the modifier match against event
// flags.

#include "type/KyrModifierKey.h"
#include "type/KyrMouseButton.h"
#include "type/KyrVideoOptimization.h"
#include "type/list/KyrList_KyrModifierKey.h"
#include "type/list/KyrList_KyrMouseButton.h"
#include "type/list/KyrList_KyrVideoOptimization.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Takes over a malloc'd string: the text is copied before the free. NULL turns into a visible
// marker, because building a std::string from a null pointer is undefined.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// Uses up the caller's reference on the JSON value. The string belongs to that value, so it must
// be copied before the put. A value of another JSON type gives a marker that no expected key
// equals.
std::string keyOf(json_object *js) {
  std::string s = json_object_get_type(js) == json_type_string ? json_object_get_string(js) : "(not a string)";
  json_object_put(js);
  return s;
}

// One expected member: its number, the string that stands for it in JSON, and the label its
// summary gives.
struct Member {
  int32_t value;
  const char *key, *label;
};

// One row of the table the tests loop over. The functions take and return plain int32_t, which
// lets three unrelated enum types share the same loops. `unmatched` is what unreadable JSON gives,
// `otherKey` and `otherLabel` are what a number outside the enumeration gives, and `menu` is the
// expected order of the allowed values.
struct Enumeration {
  const char *name;
  std::function<int32_t(json_object *)> read;
  std::function<std::string(int32_t)> key, summary, string;
  std::function<std::vector<int32_t>()> allowed;
  std::vector<Member> members;
  int32_t unmatched;
  const char *otherKey, *otherLabel;
  std::vector<int32_t> menu;
};

// Fills the first six fields of Enumeration by position, from `name` to `allowed`, so the order
// here has to follow the struct. The last lambda holds a reference on the list while it copies the
// values out; list indices run from 1 to the count.
#define KYR_ENUMERATION(T)                                                                            \
  #T, [](json_object *js) { return int32_t(T##_makeFromJson(js)); },                                   \
      [](int32_t v) { return keyOf(T##_getJson(static_cast<T>(v))); },                                 \
      [](int32_t v) { return take(T##_getSummary(static_cast<T>(v))); },                                \
      [](int32_t v) { return take(T##_getString(static_cast<T>(v))); }, [] {                            \
        KyrList_##T list = T##_getAllowedValues();                                                    \
        KyrList_##T##_retain(list);                                                                   \
        std::vector<int32_t> values;                                                                  \
        for (uint64_t i = 1; i <= KyrListGetCount_##T(list); ++i)                                     \
          values.push_back(int32_t(KyrListGetValue_##T(list, i)));                                    \
        KyrList_##T##_release(list);                                                                  \
        return values;                                                                                \
      }

// The two fallbacks are separate columns because they can differ: for KyrVideoOptimization
// unreadable JSON gives Forward, while an unknown number is written as "auto". The modifier menu
// runs from Any down to None, the reverse of the member order.
const std::vector<Enumeration> &enumerations() {
  static const std::vector<Enumeration> all = {
      {KYR_ENUMERATION(KyrMouseButton),
       {{0, "left", "Left"}, {1, "middle", "Middle"}, {2, "right", "Right"}, {3, "any", "Any"}},
       KyrMouseButton_Left, "", "", {0, 1, 2, 3}},
      {KYR_ENUMERATION(KyrModifierKey),
       {{0, "none", "None"}, {2, "shift", "Shift"}, {4, "control", "Control"}, {8, "option", "Option"},
        {16, "command", "Command"}, {0xFFFF, "any", "Any"}},
       KyrModifierKey_Any, "", "", {0xFFFF, 16, 8, 4, 2, 0}},
      {KYR_ENUMERATION(KyrVideoOptimization),
       {{0, "auto", "Auto"}, {1, "forward", "Forward"}, {2, "random", "Random"}},
       KyrVideoOptimization_Forward, "auto", "Auto", {0, 1, 2}},
  };
  return all;
}

TEST(KyrInputTypes, EveryKeyAndLabelReadsBack) {
  for (const Enumeration &e : enumerations()) {
    for (const Member &m : e.members) {
      EXPECT_EQ(e.key(m.value), m.key) << e.name << " " << m.value;
      // The string form is JSON text, so the key comes with its quotes: 0 of KyrMouseButton gives
      // "left" including the quote characters.
      EXPECT_EQ(e.string(m.value), std::string("\"") + m.key + "\"") << e.name << " " << m.value;
      EXPECT_EQ(e.summary(m.value), m.label) << e.name << " " << m.value;
      json_object *js = json_object_new_string(m.key);
      EXPECT_EQ(e.read(js), m.value) << e.name << " " << m.key;
      json_object_put(js);
    }
    EXPECT_EQ(e.allowed(), e.menu) << e.name;
  }
}

TEST(KyrInputTypes, UnknownJsonAndNumbers) {
  for (const Enumeration &e : enumerations()) {
    // Near misses are built from the second member, for example "middle": a capital, a leading
    // space, the label and the bare number must all fail to match. For KyrMouseButton the number 1
    // therefore reads as Left, not as Middle.
    std::string capitalised = e.members[1].key;
    capitalised[0] = char(toupper(capitalised[0]));
    // json-c has no object for null, so the first two entries are both a null pointer, which its
    // print and put functions accept.
    std::vector<json_object *> unknown = {nullptr,
                                          json_object_new_null(),
                                          json_object_new_int(e.members[1].value),
                                          json_object_new_boolean(true),
                                          json_object_new_object(),
                                          json_object_new_string(""),
                                          json_object_new_string(capitalised.c_str()),
                                          json_object_new_string((std::string(" ") + e.members[1].key).c_str()),
                                          json_object_new_string(e.members[1].label)};
    for (json_object *js : unknown) {
      EXPECT_EQ(e.read(js), e.unmatched) << e.name << " " << json_object_to_json_string(js);
      json_object_put(js);
    }
    // The numbers lie outside all three enumerations. 7 contains the bits of Shift (2) and Control
    // (4), but a combination is not split into its members.
    for (int32_t outside : {7, -1, 1000000}) {
      EXPECT_EQ(e.key(outside), e.otherKey) << e.name << " " << outside;
      EXPECT_EQ(e.summary(outside), e.otherLabel) << e.name << " " << outside;
      EXPECT_EQ(e.string(outside), std::string("\"") + e.otherKey + "\"") << e.name << " " << outside;
    }
  }
  // A value between the modifier bits is none of them.
  EXPECT_EQ(take(KyrModifierKey_getString(static_cast<KyrModifierKey>(1))), "\"\"");
  EXPECT_EQ(take(KyrModifierKey_getSummary(static_cast<KyrModifierKey>(1))), "");
}

TEST(KyrInputTypes, ModifierKeyMatchesEventFlags) {
  // Modifier bits as macOS puts them in event flags. Each is a single bit, so a case can join them
  // with |.
  const uint64_t capsLock = 0x10000, shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000,
                 function = 0x800000;
  // `matching` is the complete list for these flags: a key from `keys` that is not in it must not
  // match. Caps Lock, Function and the low bits leave None matching, while a held Shift, Control,
  // Option or Command ends that. Further modifiers don't stop a match, so Shift with Command
  // matches both keys.
  struct Case {
    uint64_t flags;
    std::vector<KyrModifierKey> matching;
  };
  const std::vector<Case> cases = {
      {0, {KyrModifierKey_None, KyrModifierKey_Any}},
      {capsLock, {KyrModifierKey_None, KyrModifierKey_Any}},
      {function | capsLock | 0xff, {KyrModifierKey_None, KyrModifierKey_Any}},
      {shift, {KyrModifierKey_Shift, KyrModifierKey_Any}},
      {shift | command, {KyrModifierKey_Shift, KyrModifierKey_Command, KyrModifierKey_Any}},
      {control | option | capsLock, {KyrModifierKey_Control, KyrModifierKey_Option, KyrModifierKey_Any}},
      {shift | control | option | command,
       {KyrModifierKey_Shift, KyrModifierKey_Control, KyrModifierKey_Option, KyrModifierKey_Command,
        KyrModifierKey_Any}},
  };
  // The last two are not members. 6 is Shift and Control together (2 + 4), and it must match
  // nothing, even when both are held.
  const std::vector<KyrModifierKey> keys = {KyrModifierKey_None,    KyrModifierKey_Shift,
                                            KyrModifierKey_Control, KyrModifierKey_Option,
                                            KyrModifierKey_Command, KyrModifierKey_Any,
                                            static_cast<KyrModifierKey>(1), static_cast<KyrModifierKey>(6)};
  for (const Case &c : cases)
    for (KyrModifierKey key : keys) {
      bool expected = std::find(c.matching.begin(), c.matching.end(), key) != c.matching.end();
      EXPECT_EQ(KyrModifierKey_doMacEventFlagsMatch(c.flags, key), expected)
          << "flags 0x" << std::hex << c.flags << " key " << std::dec << int32_t(key);
    }
}

TEST(KyrInputTypes, ListsOfThePlainValues) {
  // Elements that can't be read keep their place and become Left. 2 is the number of Right, but
  // numbers aren't keys, so it becomes Left too.
  json_object *js = json_tokener_parse("[\"right\", \"Right\", 2, \"any\"]");
  KyrList_KyrMouseButton buttons = KyrList_KyrMouseButton_makeFromJson(js);
  json_object_put(js);
  KyrList_KyrMouseButton_retain(buttons);
  ASSERT_EQ(KyrListGetCount_KyrMouseButton(buttons), 4u);
  EXPECT_EQ(KyrListGetValue_KyrMouseButton(buttons, 1), KyrMouseButton_Right);
  EXPECT_EQ(KyrListGetValue_KyrMouseButton(buttons, 2), KyrMouseButton_Left);
  EXPECT_EQ(KyrListGetValue_KyrMouseButton(buttons, 3), KyrMouseButton_Left);
  // Writing gives the values the list holds, not the JSON it was read from, so the two replaced
  // elements come out as "left".
  EXPECT_EQ(take(KyrList_KyrMouseButton_getString(buttons)), "[\"right\",\"left\",\"left\",\"any\"]");
  EXPECT_EQ(take(KyrList_KyrMouseButton_getSummary(buttons)),
            "List containing 4 items: <ul>\n<li>Right</li>\n<li>Left</li>\n<li>Left</li>\n<li>Any</li></ul>");
  KyrList_KyrMouseButton_release(buttons);

  // An empty list gives each type's value for no JSON.
  EXPECT_EQ(KyrListGetValue_KyrModifierKey(nullptr, 1), KyrModifierKey_Any);
  EXPECT_EQ(KyrListGetValue_KyrVideoOptimization(nullptr, 1), KyrVideoOptimization_Forward);
  EXPECT_EQ(KyrListGetValue_KyrMouseButton(nullptr, 1), KyrMouseButton_Left);
}

}  // namespace
