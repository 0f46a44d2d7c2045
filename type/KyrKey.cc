// The key type: names and virtual key codes of the 118 keys, their JSON forms, and the
// characters a key types on the current keyboard layout.

#include "type/KyrKey.h"

#include "type/KyrJsonText.h"
#include "type/KyrKeyLayout.h"
#include "type/list/KyrList_KyrKey.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

// Maps keys between their enum values, names and virtual key codes through one constant table, and
// asks the keyboard layout for the characters a key types. An enum value is itself the row index,
// so value to name or code is a direct lookup, while name or code to value is a linear scan that
// falls back to "any". Summaries combine both sources: the layout's text where it is printable,
// else the table's name. Nothing here keeps state between calls, and returned text is a heap copy
// that the caller owns.
const char *KyrKey__moduleDetails =
    "{\"title\":\"Key\",\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrText\",\"KyrList_KyrKey\",\"Carbon.framework\"],}";

namespace {

/// A code that no key reports.
constexpr int32_t noCode = -1;

struct KeyRow {
  const char *name;  ///< the JSON form
  // Signed and wider than the 16-bit codes of key events, so -1 stays distinct even from code
  // 65535.
  int32_t code;      ///< the virtual key code, or noCode
};

/// Row n is the key of value n.
constexpr KeyRow keys[] = {
    {"any", noCode}, {"A", 0}, {"S", 1}, {"D", 2}, {"F", 3}, {"H", 4}, {"G", 5}, {"Z", 6},
    {"X", 7}, {"C", 8}, {"V", 9}, {"B", 11}, {"Q", 12}, {"W", 13}, {"E", 14}, {"R", 15},
    {"Y", 16}, {"T", 17}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23},
    {"Equal", 24}, {"9", 25}, {"7", 26}, {"Minus", 27}, {"8", 28}, {"0", 29},
    {"RightBracket", 30}, {"O", 31}, {"U", 32}, {"LeftBracket", 33}, {"I", 34}, {"P", 35},
    {"L", 37}, {"J", 38}, {"Quote", 39}, {"K", 40}, {"Semicolon", 41}, {"Backslash", 42},
    {"Comma", 43}, {"Slash", 44}, {"N", 45}, {"M", 46}, {"Period", 47}, {"Grave", 50},
    {"KeypadDecimal", 65}, {"KeypadMultiply", 67}, {"KeypadPlus", 69}, {"KeypadClear", 71},
    {"KeypadDivide", 75}, {"KeypadEnter", 76}, {"KeypadMinus", 78}, {"KeypadEquals", 81},
    {"Keypad0", 82}, {"Keypad1", 83}, {"Keypad2", 84}, {"Keypad3", 85}, {"Keypad4", 86},
    {"Keypad5", 87}, {"Keypad6", 88}, {"Keypad7", 89}, {"Keypad8", 91}, {"Keypad9", 92},
    {"Return", 36}, {"Tab", 48}, {"Space", 49}, {"Delete", 51}, {"Escape", 53}, {"Command", 55},
    {"Shift", 56}, {"CapsLock", 57}, {"Option", 58}, {"Control", 59}, {"RightShift", 60},
    {"RightOption", 61}, {"RightControl", 62}, {"Function", 63}, {"F17", 64}, {"VolumeUp", 72},
    {"VolumeDown", 73}, {"Mute", 74}, {"F18", 79}, {"F19", 80}, {"F20", 90}, {"F5", 96},
    {"F6", 97}, {"F7", 98}, {"F3", 99}, {"F8", 100}, {"F9", 101}, {"F11", 103}, {"F13", 105},
    {"F16", 106}, {"F14", 107}, {"F10", 109}, {"F12", 111}, {"F15", 113}, {"Help", 114},
    {"Home", 115}, {"PageUp", 116}, {"ForwardDelete", 117}, {"F4", 118}, {"End", 119},
    {"F2", 120}, {"PageDown", 121}, {"F1", 122}, {"LeftArrow", 123}, {"RightArrow", 124},
    {"DownArrow", 125}, {"UpArrow", 126}, {"Yen", 93}, {"Underscore", 94}, {"KeypadComma", 95},
    {"Eisu", 102}, {"Kana", 104},
};
// Catches a missing or extra row but not two swapped ones; their order has to be kept in step with
// the enum by hand.
static_assert(std::size(keys) == 118);

bool isValue(int32_t value) { return value >= 0 && value < int32_t(std::size(keys)); }

/// Keys whose summary is what they type: the layout-dependent main keys, the keypad and the
/// Japanese keys.
bool typesCharacters(int32_t value) {
  // Both ranges lie inside the table and leave out 0, so a value that passes can index a row and
  // has a real code.
  return (value >= KyrKey_A && value <= KyrKey_Keypad9) || (value >= KyrKey_Yen && value <= KyrKey_Kana);
}

bool isKeypad(int32_t value) {
  // The keypad comma is value 115, among the Japanese keys, so the range 48-65 misses it.
  return (value >= KyrKey_KeypadDecimal && value <= KyrKey_Keypad9) || value == KyrKey_KeypadComma;
}

}  // namespace

KyrKey KyrKey_makeFromJson(json_object *js) {
  // NULL counts as JSON null in json-c, so it also ends here as "any".
  if (json_object_get_type(js) != json_type_string)
    return KyrKey_Any;
  // The text belongs to the JSON object and must not be freed here.
  const char *name = json_object_get_string(js);
  for (size_t value = 0; value < std::size(keys); ++value)
    if (!strcmp(name, keys[value].name))
      return static_cast<KyrKey>(value);
  return KyrKey_Any;
}

json_object *KyrKey_getJson(KyrKey value) {
  // No row has an empty name, so the text of an out-of-range value reads back as "any".
  return json_object_new_string(isValue(value) ? keys[value].name : "");
}

char *KyrKey_getString(KyrKey value) { return KyrJsonText_take(KyrKey_getJson(value)); }

char *KyrKey_getSummary(KyrKey value) {
  if (typesCharacters(value)) {
    // Starts at zero on each call, so an accent pending in the user's typing can't compose into
    // the summary. A dead key then yields empty text and is shown by its name.
    uint32_t deadKeyState = 0;
    char *characters = KyrKey_getCharactersForMacVirtualKeyCode(uint16_t(keys[value].code), 0,
                                                                &deadKeyState);
    // Nothing typed, or a single control character or space: the name says more.
    bool kept = characters && characters[0] &&
                !(characters[1] == 0 && (unsigned char)characters[0] <= 32);
    if (kept) {
      // The layout's buffer goes straight to the caller here; the keypad branch below builds a new
      // string and has to free it.
      if (!isKeypad(value))
        return characters;
      std::string summary = std::string("Keypad ") + characters;
      free(characters);
      return strdup(summary.c_str());
    }
    free(characters);
  }
  // Reached by keys outside the typing ranges and by typing keys whose text was missing or
  // rejected: a lone carriage return, byte 13, leads to "Keypad Enter".
  switch (value) {
    case KyrKey_KeypadClear:
      return strdup("Keypad Clear");
    case KyrKey_KeypadEnter:
      return strdup("Keypad Enter");
    case KyrKey_KeypadComma:
      return strdup("Keypad ,");
    default:
      return strdup(isValue(value) ? keys[value].name : "");
  }
}

KyrList_KyrKey KyrKey_getAllowedValues(void) {
  KyrList_KyrKey list = KyrListCreate_KyrKey();
  for (size_t value = 0; value < std::size(keys); ++value)
    KyrListAppendValue_KyrKey(list, static_cast<KyrKey>(value));
  return list;
}

char *KyrKey_getCharactersForMacVirtualKeyCode(uint16_t keyCode, uint64_t modifierFlags,
                                               uint32_t *deadKeyState) {
  std::string characters;
  // NULL means no layout could be read; a dead key or an unknown position gives an empty string
  // instead, so callers can tell the two apart.
  if (!KyrKeyLayout_translate(keyCode, modifierFlags, deadKeyState, &characters))
    return nullptr;
  return strdup(characters.c_str());
}

KyrKey KyrKey_makeFromMacVirtualKeyCode(uint16_t keyCode) {
  // Starts after "any", which has no code. The codes aren't sorted over the whole table, so a
  // binary search would miss keys.
  for (size_t value = 1; value < std::size(keys); ++value)
    if (keys[value].code == keyCode)
      return static_cast<KyrKey>(value);
  return KyrKey_Any;
}

bool KyrKey_doesMacVirtualKeyCodeMatch(uint16_t keyCode, KyrKey key) {
  // A code without a key converts to "any", so it matches only a listener for "any", never a
  // specific key.
  return key == KyrKey_Any || KyrKey_makeFromMacVirtualKeyCode(keyCode) == key;
}

void KyrKey_retain(KyrKey) {}

void KyrKey_release(KyrKey) {}
