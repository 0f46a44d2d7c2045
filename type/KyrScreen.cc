// The screen type: JSON, summaries, comparisons and reference counting.

#include "type/KyrScreen.h"

#include "type/KyrInteger.h"
#include "type/KyrJsonText.h"

#include <json-c/json.h>

#include <cstring>
#include <iterator>

// Turns a screen description into JSON and back, words it for people, and compares and counts
// references on it. Reading starts from an unrealized description and fills in what the JSON
// holds; writing keeps just the kind and the one field that kind looks up by. No display is
// queried here, so a description stays unresolved until KyrScreen_realize is called. The name is
// the single counted member, and a freshly read screen has not had it retained.
const char *KyrScreen__moduleDetails =
    "{\"title\":\"Screen\",\"description\":\"Information about a display screen.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrInteger\",\"KyrText\"]}";

namespace {

// Indexed by the enum's values, so the order must follow KyrScreenType: "match-id" at index 3 is
// KyrScreenType_MatchId.
const char *const typeTexts[] = {"active", "primary", "secondary", "match-id", "match-name"};

/// The kind a JSON text names; any other text, and none, gives active.
KyrScreenType KyrScreen_typeFromCString(const char *text) {
  if (!text)
    return KyrScreenType_Active;
  for (size_t i = 0; i < std::size(typeTexts); ++i)
    if (!strcmp(text, typeTexts[i]))
      return static_cast<KyrScreenType>(i);
  return KyrScreenType_Active;
}

/// The JSON text of a kind; a kind outside the table writes "active", which reads back as
/// the kind an unknown text gives.
const char *KyrScreen_cStringForType(KyrScreenType type) {
  // The sign is tested before the cast, since a negative kind would become a huge size_t.
  if (type >= 0 && size_t(type) < std::size(typeTexts))
    return typeTexts[type];
  return typeTexts[KyrScreenType_Active];
}

/// A text for a %s: the empty text in place of none.
const char *orEmpty(KyrText text) { return text ? text : ""; }

}  // namespace

KyrScreen KyrScreen_makeFromJson(json_object *js) {
  KyrScreen screen = {};
  screen.type = KyrScreenType_Active;
  screen.id = -1;
  screen.displayMask = -1;
  json_object *value;
  if (json_object_object_get_ex(js, "type", &value))
    screen.type = KyrScreen_typeFromCString(json_object_get_string(value));
  if (json_object_object_get_ex(js, "id", &value))
    screen.id = KyrInteger_makeFromJson(value);
  // An empty name and none differ later: for match-name, empty matches the first display, while
  // none makes realizing fail.
  if (json_object_object_get_ex(js, "name", &value))
    screen.name = KyrText_makeFromJson(value);
  else
    screen.name = KyrText_make("");
  return screen;
}

// An id or name set on another kind is dropped, so active with id 7 reads back with id -1.
json_object *KyrScreen_getJson(KyrScreen screen) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "type", json_object_new_string(KyrScreen_cStringForType(screen.type)));
  if (screen.type == KyrScreenType_MatchName)
    json_object_object_add(js, "name", KyrText_getJson(screen.name));
  else if (screen.type == KyrScreenType_MatchId)
    json_object_object_add(js, "id", KyrInteger_getJson(screen.id));
  return js;
}

char *KyrScreen_getString(KyrScreen screen) { return KyrJsonText_take(KyrScreen_getJson(screen)); }

char *KyrScreen_getSummary(KyrScreen screen) {
  // Tested before the kind, because a realized screen is also of kind match-id and would otherwise
  // be summarized by its number alone.
  if (screen.isRealized)
    return KyrText_format(
        "<div>Screen \"%s\"</div>\n<div>%lld x %lld points</div>\n<div>%lld x %lld DPI</div>",
        orEmpty(screen.name), (long long)screen.width, (long long)screen.height,
        (long long)screen.dpiHorizontal, (long long)screen.dpiVertical);
  switch (screen.type) {
    case KyrScreenType_Active:
      return strdup("The screen with the active window.");
    case KyrScreenType_Primary:
      return strdup("The primary screen (with the menu bar).");
    case KyrScreenType_Secondary:
      return strdup("A secondary screen.");
    case KyrScreenType_MatchName:
      return KyrText_format("The first screen whose name contains \"%s\"", orEmpty(screen.name));
    case KyrScreenType_MatchId:
      return KyrText_format("Screen #%lld", (long long)screen.id);
  }
  return strdup("Unknown");
}

// Descriptions read from {"type":"active"} and {"type":"primary"} compare equal: both have id -1,
// an empty name and zero sizes.
bool KyrScreen_areEqual(KyrScreen a, KyrScreen b) {
  return a.id == b.id && KyrText_areEqual(a.name, b.name) && a.isRealized == b.isRealized &&
         KyrPoint2d_areEqual(a.topLeft, b.topLeft) && a.width == b.width && a.height == b.height &&
         a.dpiHorizontal == b.dpiHorizontal && a.dpiVertical == b.dpiVertical;
}

// Screens sharing an id, such as descriptions left at -1, have no order between them even when
// their names differ.
bool KyrScreen_isLessThan(KyrScreen a, KyrScreen b) { return a.id < b.id; }

// Passing the screen by value works because the count belongs to the text that the copy also
// points to.
void KyrScreen_retain(KyrScreen screen) { KyrText_retain(screen.name); }

void KyrScreen_release(KyrScreen screen) { KyrText_release(screen.name); }
