// The window-property type: reading and writing each kind, summaries and selection by kind.

#include "type/KyrWindowProperty.h"

#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Converts a window property between JSON and a tagged record, and renders it as JSON text or a
// readable summary. The kind stored in `type` steers everything: makeFromJson picks it from the
// keys present, and getJson, getSummary, retain and release branch on it before touching the
// union, because the values of different kinds overlap there. A new kind therefore needs a branch
// in the reader, the writer and the summary, and in retain and release too if it holds counted
// text.
const char *KyrWindowProperty__moduleDetails =
    "{\"title\":\"Window Property\",\"description\":\"A window setting, such as its title, or "
    "whether it is full-screen.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrBoolean\",\"KyrCoordinateUnit\",\"KyrCursor\",\"KyrInteger\","
    "\"KyrInteraction\",\"KyrReal\",\"KyrScreen\",\"KyrText\"]}";

namespace {

// Gives a borrowed pointer: json-c adds no reference, so the result lives only as long as js holds
// it. A missing key, a JSON null and a NULL js all come back as nullptr.
json_object *member(json_object *js, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(js, key, &value);
  return value;
}

// Tests presence alone, so a key whose value is JSON null still counts, which member cannot tell
// from a missing key. {"title": null} therefore selects the title kind.
bool has(json_object *js, const char *key) { return json_object_object_get_ex(js, key, nullptr); }

/// A heap string taken over as a std::string (freed); none gives the empty string.
std::string take(char *text) {
  // The copy has to be made before the free; free accepts the NULL case as well.
  std::string taken = text ? text : "";
  free(text);
  return taken;
}

}  // namespace

KyrWindowProperty KyrWindowProperty_makeFromJson(json_object *js) {
  KyrWindowProperty property;
  // Zeroing the whole record, union included, is what makes an absent second key read as 0:
  // {"left": 10} gives left 10 and top 0.
  memset(static_cast<void *>(&property), 0, sizeof property);
  // Must follow the memset, since a zeroed type would equal KyrWindowProperty_Title and an
  // unrecognised object would pass for a title.
  property.type = static_cast<KyrWindowPropertyType>(-1);
  if (json_object *unit = member(js, "unit"))
    property.unit = KyrCoordinateUnit_makeFromJson(unit);
  // The first matching key wins and keys of later kinds are ignored: {"left": 10, "width": 640}
  // becomes a position at (10, 0), and the width is dropped.
  if (has(js, "title")) {
    property.type = KyrWindowProperty_Title;
    property.title = KyrText_makeFromJson(member(js, "title"));
  } else if (has(js, "fullScreen")) {
    property.type = KyrWindowProperty_FullScreen;
    property.fullScreen = KyrBoolean_makeFromJson(member(js, "fullScreen"));
    if (has(js, "screen"))
      property.screen = KyrScreen_makeFromJson(member(js, "screen"));
  } else if (has(js, "left")) {
    property.type = KyrWindowProperty_Position;
    property.left = KyrInteger_makeFromJson(member(js, "left"));
    if (has(js, "top"))
      property.top = KyrInteger_makeFromJson(member(js, "top"));
  } else if (has(js, "width")) {
    property.type = KyrWindowProperty_Size;
    property.width = KyrInteger_makeFromJson(member(js, "width"));
    if (has(js, "height"))
      property.height = KyrInteger_makeFromJson(member(js, "height"));
  } else if (has(js, "aspectRatio")) {
    property.type = KyrWindowProperty_AspectRatio;
    property.aspectRatio = KyrReal_makeFromJson(member(js, "aspectRatio"));
  } else if (has(js, "aspectRatioReset")) {
    // The presence of the key is the whole message; its value is not read and no union field is
    // set.
    property.type = KyrWindowProperty_AspectRatioReset;
  } else if (has(js, "resizable")) {
    property.type = KyrWindowProperty_Resizable;
    property.resizable = KyrBoolean_makeFromJson(member(js, "resizable"));
  } else if (has(js, "cursor")) {
    property.type = KyrWindowProperty_Cursor;
    property.cursor = KyrCursor_makeFromJson(member(js, "cursor"));
  } else if (has(js, "interaction")) {
    property.type = KyrWindowProperty_Interaction;
    property.interaction = KyrInteraction_makeFromJson(member(js, "interaction"));
  } else if (has(js, "level")) {
    property.type = KyrWindowProperty_Level;
    // The number is cast without a range check, so a value outside the enumeration stays in the
    // record and is labelled "Unknown" by KyrWindowLevel_getLabel.
    property.level = static_cast<KyrWindowLevel>(int32_t(KyrInteger_makeFromJson(member(js, "level"))));
  }
  return property;
}

// Returns a new object that the caller owns. The switch has no default, so an unknown kind adds no
// keys, and reading that empty object back gives kind -1 again.
json_object *KyrWindowProperty_getJson(KyrWindowProperty property) {
  json_object *js = json_object_new_object();
  // json_object_object_add takes over the value's reference, so releasing js later frees the added
  // values too.
  auto add = [js](const char *key, json_object *value) { json_object_object_add(js, key, value); };
  switch (property.type) {
    case KyrWindowProperty_Title:
      add("title", KyrText_getJson(property.title));
      break;
    case KyrWindowProperty_FullScreen:
      add("fullScreen", KyrBoolean_getJson(property.fullScreen));
      add("screen", KyrScreen_getJson(property.screen));
      break;
    case KyrWindowProperty_Position:
      add("left", KyrInteger_getJson(property.left));
      add("top", KyrInteger_getJson(property.top));
      add("unit", KyrCoordinateUnit_getJson(property.unit));
      break;
    case KyrWindowProperty_Size:
      add("width", KyrInteger_getJson(property.width));
      add("height", KyrInteger_getJson(property.height));
      add("unit", KyrCoordinateUnit_getJson(property.unit));
      break;
    case KyrWindowProperty_AspectRatio:
      add("aspectRatio", KyrReal_getJson(property.aspectRatio));
      break;
    case KyrWindowProperty_AspectRatioReset:
      add("aspectRatioReset", json_object_new_boolean(true));
      break;
    case KyrWindowProperty_Resizable:
      add("resizable", KyrBoolean_getJson(property.resizable));
      break;
    case KyrWindowProperty_Cursor:
      add("cursor", KyrCursor_getJson(property.cursor));
      break;
    case KyrWindowProperty_Interaction:
      add("interaction", KyrInteraction_getJson(property.interaction));
      break;
    case KyrWindowProperty_Level:
      add("level", KyrInteger_getJson(uint32_t(property.level)));
      break;
  }
  return js;
}

char *KyrWindowProperty_getString(KyrWindowProperty property) {
  return KyrJsonText_take(KyrWindowProperty_getJson(property));
}

// The result is heap text for the caller to free, which is why constant sentences go through
// strdup. The std::string that take returns lives until the end of the full expression, so its
// c_str() stays valid while KyrText_format reads it.
char *KyrWindowProperty_getSummary(KyrWindowProperty property) {
  switch (property.type) {
    case KyrWindowProperty_Title:
      return KyrText_format("Change Window Title: \"%s\"", property.title ? property.title : "");
    case KyrWindowProperty_FullScreen:
      return KyrText_format("<div>Change to %s</div>\n<div>%s</div>",
                            property.fullScreen ? "Fullscreen" : "Windowed",
                            take(KyrScreen_getSummary(property.screen)).c_str());
    case KyrWindowProperty_Position:
      return KyrText_format("Change Window Position: (%lld, %lld) %s", (long long)property.left,
                            (long long)property.top,
                            take(KyrCoordinateUnit_getSummary(property.unit)).c_str());
    case KyrWindowProperty_Size:
      return KyrText_format("Change Window Size: %lldx%lld %s", (long long)property.width,
                            (long long)property.height,
                            take(KyrCoordinateUnit_getSummary(property.unit)).c_str());
    case KyrWindowProperty_AspectRatio:
      // %g keeps six significant digits, so a ratio of 16/9 shows as 1.77778.
      return KyrText_format("Change Window Aspect Ratio: %g", property.aspectRatio);
    case KyrWindowProperty_AspectRatioReset:
      return strdup("Reset Window Aspect Ratio");
    case KyrWindowProperty_Resizable:
      return strdup(property.resizable ? "Enable Window Resizing" : "Disable Window Resizing");
    case KyrWindowProperty_Cursor:
      return KyrText_format("Change mouse cursor to %s",
                            take(KyrCursor_getSummary(property.cursor)).c_str());
    case KyrWindowProperty_Interaction:
      return KyrInteraction_getSummary(property.interaction);
    case KyrWindowProperty_Level:
      // The label is a constant, so it is passed directly and not through take, which would free
      // it.
      return KyrText_format("Change Window Level: %s", KyrWindowLevel_getLabel(property.level));
  }
  return strdup("Unknown window property");
}

KyrList_KyrWindowProperty KyrWindowProperty_getPropertiesWithType(
    KyrList_KyrWindowProperty properties, KyrWindowPropertyType type) {
  KyrList_KyrWindowProperty selected = KyrListCreate_KyrWindowProperty();
  // List positions run from 1 to the count inclusive. For kinds Title, Size, Title and a request
  // for Title, items 1 and 3 are appended in that order.
  for (uint64_t i = 1; i <= KyrListGetCount_KyrWindowProperty(properties); ++i) {
    KyrWindowProperty property = KyrListGetValue_KyrWindowProperty(properties, i);
    if (property.type == type)
      KyrListAppendValue_KyrWindowProperty(selected, property);
  }
  return selected;
}

// The kind must be checked first: in a size property the bytes of title hold the width, so 640
// would be used as a text pointer.
void KyrWindowProperty_retain(KyrWindowProperty property) {
  if (property.type == KyrWindowProperty_Title)
    KyrText_retain(property.title);
  else if (property.type == KyrWindowProperty_FullScreen)
    KyrScreen_retain(property.screen);
}

// Mirrors retain, so the kind must not change between the two calls, or the count taken on the
// text is not given back.
void KyrWindowProperty_release(KyrWindowProperty property) {
  if (property.type == KyrWindowProperty_Title)
    KyrText_release(property.title);
  else if (property.type == KyrWindowProperty_FullScreen)
    KyrScreen_release(property.screen);
}

const char *KyrWindowLevel_getLabel(KyrWindowLevel level) {
  switch (level) {
    case KyrWindowLevel_Background:
      return "Background";
    case KyrWindowLevel_Normal:
      return "Normal";
    case KyrWindowLevel_Floating:
      return "Floating";
  }
  // Reached by numbers that match no enumerator, which the unchecked cast in makeFromJson lets
  // through.
  return "Unknown";
}
