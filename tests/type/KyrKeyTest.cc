// The key type: names and codes, JSON, the key-position table, and the characters a key
// types on a US and a German layout (compiled by xkbcommon, no X server), dead keys included.

#include "platform/window/KyrKeyboardCodes.h"
#include "type/KyrKey.h"
#include "type/KyrKeyLayout.h"
#include "type/list/KyrList_KyrKey.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>

namespace {

std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

std::string nameOf(KyrKey key) {
  json_object *js = KyrKey_getJson(key);
  std::string name = json_object_get_string(js);
  json_object_put(js);
  return name;
}

constexpr uint64_t shift = 0x20000, control = 0x40000, capsLock = 0x10000;

/// What the key types with the flags and no pending dead key.
std::string typed(KyrKey key, uint64_t flags = 0) {
  uint32_t deadKeyState = 0;
  // The key's code: the code whose key is `key`.
  for (uint32_t code = 0; code < 128; ++code)
    if (KyrKey_makeFromMacVirtualKeyCode(uint16_t(code)) == key && key != KyrKey_Any)
      return take(KyrKey_getCharactersForMacVirtualKeyCode(uint16_t(code), flags, &deadKeyState));
  return "(no code)";
}

uint16_t codeOf(KyrKey key) {
  for (uint32_t code = 0; code < 128; ++code)
    if (KyrKey_makeFromMacVirtualKeyCode(uint16_t(code)) == key)
      return uint16_t(code);
  return 0xFFFF;
}

TEST(KyrKey, readsOnlyExactNames) {
  struct Case {
    json_object *js;
    KyrKey expected;
  } cases[] = {
      {json_object_new_string("A"), KyrKey_A},
      {json_object_new_string("a"), KyrKey_Any},
      {json_object_new_string(" A"), KyrKey_Any},
      {json_object_new_int(1), KyrKey_Any},
      {nullptr, KyrKey_Any},
      {json_object_new_string("KeypadComma"), KyrKey_KeypadComma},
      {json_object_new_string("Kana"), KyrKey_Kana},
      {json_object_new_string("5"), KyrKey_Digit5},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KyrKey_makeFromJson(c.js), c.expected) << json_object_to_json_string(c.js);
    json_object_put(c.js);
  }
}

TEST(KyrKey, everyValueRoundTripsThroughJsonAndItsCode) {
  for (int32_t value = 0; value < 118; ++value) {
    KyrKey key = static_cast<KyrKey>(value);
    json_object *js = KyrKey_getJson(key);
    EXPECT_EQ(KyrKey_makeFromJson(js), key) << value;
    json_object_put(js);
    if (value > 0) {
      EXPECT_EQ(KyrKey_makeFromMacVirtualKeyCode(codeOf(key)), key) << value;
    }
  }
  EXPECT_EQ(nameOf(static_cast<KyrKey>(118)), "");
  EXPECT_EQ(nameOf(static_cast<KyrKey>(-1)), "");
  EXPECT_EQ(take(KyrKey_getString(KyrKey_Space)), "\"Space\"");
  EXPECT_EQ(take(KyrKey_getSummary(static_cast<KyrKey>(118))), "");
}

TEST(KyrKey, allowedValuesAreAllInOrder) {
  KyrList_KyrKey list = KyrKey_getAllowedValues();
  KyrList_KyrKey_retain(list);
  ASSERT_EQ(KyrListGetCount_KyrKey(list), 118u);
  for (uint64_t i = 1; i <= 118; ++i)
    EXPECT_EQ(KyrListGetValue_KyrKey(list, i), static_cast<KyrKey>(i - 1));
  KyrList_KyrKey_release(list);
}

TEST(KyrKey, codesGiveTheirKeys) {
  struct Case {
    uint16_t code;
    KyrKey expected;
  } cases[] = {{0, KyrKey_A},     {36, KyrKey_Return}, {50, KyrKey_Grave}, {10, KyrKey_Any},
               {54, KyrKey_Any},  {127, KyrKey_Any},   {65535, KyrKey_Any}, {55, KyrKey_Command},
               {126, KyrKey_UpArrow}, {104, KyrKey_Kana}, {6, KyrKey_Z},   {16, KyrKey_Y}};
  for (const Case &c : cases)
    EXPECT_EQ(KyrKey_makeFromMacVirtualKeyCode(c.code), c.expected) << c.code;

  for (uint16_t code : {0, 54, 127, 65535})
    EXPECT_TRUE(KyrKey_doesMacVirtualKeyCodeMatch(code, KyrKey_Any)) << code;
  EXPECT_TRUE(KyrKey_doesMacVirtualKeyCodeMatch(55, KyrKey_Command));
  EXPECT_FALSE(KyrKey_doesMacVirtualKeyCodeMatch(54, KyrKey_Command));
  EXPECT_FALSE(KyrKey_doesMacVirtualKeyCodeMatch(1, KyrKey_A));
}

TEST(KyrKeyboardCodes, positionsReadBothWays) {
  // Every key of the type sits at one evdev position that reads back as its code.
  for (int32_t value = 1; value < 118; ++value) {
    uint16_t code = codeOf(static_cast<KyrKey>(value));
    uint16_t evdev = KyrKeyboardCodes_evdevOfVirtualKey(code);
    ASSERT_NE(evdev, 0) << nameOf(static_cast<KyrKey>(value));
    EXPECT_EQ(KyrKeyboardCodes_virtualKeyOfEvdev(evdev), code) << nameOf(static_cast<KyrKey>(value));
  }
  struct Case {
    uint32_t evdev;
    uint16_t virtualKey;
  } cases[] = {{KEY_Z, 6},     {KEY_Y, 16},         {KEY_X, 7},        {KEY_LEFTSHIFT, 56},
               {KEY_RIGHTMETA, 54}, {KEY_KPCOMMA, 95}, {KEY_INSERT, 114}, {KEY_NUMLOCK, 71},
               {KEY_PRINT, KyrKeyboardCodes_none}};
  for (const Case &c : cases)
    EXPECT_EQ(KyrKeyboardCodes_virtualKeyOfEvdev(c.evdev), c.virtualKey) << c.evdev;
}

class KyrKeyLayoutTest : public ::testing::Test {
 protected:
  void TearDown() override { KyrKeyLayout_pin(nullptr, nullptr); }
};

TEST_F(KyrKeyLayoutTest, usLayoutTypesAndSummarises) {
  ASSERT_TRUE(KyrKeyLayout_pin("us", ""));
  struct Case {
    KyrKey key;
    uint64_t flags;
    const char *expected;
  } typedCases[] = {
      {KyrKey_A, 0, "a"},           {KyrKey_A, shift, "A"},         {KyrKey_A, capsLock, "A"},
      {KyrKey_A, control, "\x01"},  {KyrKey_Digit5, shift, "%"},    {KyrKey_Quote, 0, "'"},
      {KyrKey_Z, 0, "z"},           {KyrKey_Keypad5, 0, "5"},       {KyrKey_Return, 0, "\r"},
      {KyrKey_Delete, 0, "\b"},     {KyrKey_Space, 0, " "},         {KyrKey_LeftArrow, 0, ""},
  };
  for (const Case &c : typedCases)
    EXPECT_EQ(typed(c.key, c.flags), c.expected) << nameOf(c.key) << " flags " << c.flags;

  struct Summary {
    KyrKey key;
    const char *expected;
  } summaries[] = {
      {KyrKey_A, "a"},         {KyrKey_Quote, "'"},           {KyrKey_Keypad5, "Keypad 5"},
      {KyrKey_KeypadClear, "Keypad Clear"},  {KyrKey_KeypadEnter, "Keypad Enter"},
      {KyrKey_Space, "Space"}, {KyrKey_Return, "Return"},    {KyrKey_Any, "any"},
      {KyrKey_Equal, "="},     {KyrKey_UpArrow, "UpArrow"},  {KyrKey_KeypadDivide, "Keypad /"},
  };
  for (const Summary &s : summaries)
    EXPECT_EQ(take(KyrKey_getSummary(s.key)), s.expected) << nameOf(s.key);
}

TEST_F(KyrKeyLayoutTest, keymapsOfTheOlderRulesFindKeysByName) {
  // The "base" rules number keys as XFree86 did (Right Control is 109, not 105): the keys are
  // found by their names.
  ASSERT_TRUE(KyrKeyLayout_pinWithRules("base", "us", ""));
  EXPECT_EQ(typed(KyrKey_A), "a");
  EXPECT_EQ(typed(KyrKey_Keypad5), "5");
  EXPECT_EQ(typed(KyrKey_KeypadDivide), "/");
  EXPECT_EQ(typed(KyrKey_ForwardDelete), "\x7f");
}

TEST_F(KyrKeyLayoutTest, germanLayoutSwapsCharactersNotPositions) {
  ASSERT_TRUE(KyrKeyLayout_pin("de", ""));
  EXPECT_EQ(typed(KyrKey_Z), "y");
  EXPECT_EQ(typed(KyrKey_Y), "z");
  EXPECT_EQ(take(KyrKey_getSummary(KyrKey_Z)), "y");
  EXPECT_EQ(take(KyrKey_getSummary(KyrKey_Semicolon)), "ö");
  // The positions themselves do not move: code 6 is still the key "Z".
  EXPECT_EQ(KyrKey_makeFromMacVirtualKeyCode(6), KyrKey_Z);
  // A layout that cannot be compiled changes nothing.
  EXPECT_FALSE(KyrKeyLayout_pin("no-such-layout", ""));
  EXPECT_EQ(typed(KyrKey_Z), "y");
}

TEST_F(KyrKeyLayoutTest, deadKeysComposeThroughTheCallersState) {
  ASSERT_TRUE(KyrKeyLayout_pin("de", ""));
  // On the German layout the key right of ß is the dead acute accent.
  uint32_t state = 0;
  EXPECT_EQ(take(KyrKey_getCharactersForMacVirtualKeyCode(codeOf(KyrKey_Equal), 0, &state)), "");
  EXPECT_NE(state, 0u);
  EXPECT_EQ(take(KyrKey_getCharactersForMacVirtualKeyCode(codeOf(KyrKey_E), 0, &state)), "é");
  EXPECT_EQ(state, 0u);

  // Shift on the second key: the capital.
  EXPECT_EQ(take(KyrKey_getCharactersForMacVirtualKeyCode(codeOf(KyrKey_Equal), 0, &state)), "");
  EXPECT_EQ(take(KyrKey_getCharactersForMacVirtualKeyCode(codeOf(KyrKey_E), shift, &state)), "É");

  // A key the accent does not go with: the accent on its own, then the key.
  EXPECT_EQ(take(KyrKey_getCharactersForMacVirtualKeyCode(codeOf(KyrKey_Equal), 0, &state)), "");
  std::string both = take(KyrKey_getCharactersForMacVirtualKeyCode(codeOf(KyrKey_Q), 0, &state));
  EXPECT_EQ(state, 0u);
  ASSERT_GE(both.size(), 2u);
  EXPECT_EQ(both.back(), 'q');
  EXPECT_NE(both, "q");

  // A dead key is summarised by its name (it types nothing alone).
  EXPECT_EQ(take(KyrKey_getSummary(KyrKey_Equal)), "Equal");
  EXPECT_EQ(take(KyrKey_getSummary(KyrKey_Grave)), "Grave");
}

}  // namespace
