// The widget theme type and the choice of a control's theme.

#include "library/KyrUiTheme.h"

#include "common/KyrLog.h"
#include "library/KyrUiThemeGroup.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"

#include <json-c/json.h>

#include <cstring>
#include <string>

// Chooses the theme a control draws with and gives opaque theme values their JSON, summary,
// comparison and counting functions. The JSON, summary and comparison functions read the value
// back as an object and pass the work to its virtual methods, answering for NULL themselves. The
// choice tries the theme, then a group's direct elements, then builds a default through the same
// JSON path that reads any other theme.
const char *KyrUiTheme__moduleDetails =
    "{\"title\":\"UI Theme\",\"description\":\"A visual style for UI widgets.\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrSerializable\"]}";

KyrUiTheme KyrUiTheme_getSpecificTheme(KyrUiTheme theme, const char *base) {
  std::string kind = base ? base : "";
  if (KyrUiThemeBase *object = KyrUiTheme_getObject(theme)) {
    // A prefix test lets an abstract kind match its concrete class: "KyrUiThemeButtonRounded"
    // begins with "KyrUiThemeButton".
    if (object->getType().starts_with(kind))
      return theme;
    if (auto *group = dynamic_cast<KyrUiThemeGroup *>(object))
      if (KyrUiTheme element = group->findElement(kind))
        return element;
  }
  // The rounded class of the kind reads every member with its default.
  json_object *js = json_object_new_object();
  // json-c hands the string over to `js`, so the single put below frees both.
  json_object_object_add(js, "type", json_object_new_string((kind + "Rounded").c_str()));
  KyrUiTheme fallback = KyrUiTheme_makeFromJson(js);
  json_object_put(js);
  return fallback;
}

KyrUiTheme KyrUiTheme_makeFromJson(json_object *js) {
  KyrSerializable *object = KyrSerializable::makeFromJson(js);
  // Every registered class is a theme; anything else is no theme.
  auto *theme = dynamic_cast<KyrUiThemeBase *>(object);
  // The fresh object has no holder, so the retain and release pair disposes of it; the result is
  // then NULL.
  if (object && !theme) {
    KyrRetain(object);
    KyrRelease(object);
  }
  return KyrUiTheme_make(theme);
}

json_object *KyrUiTheme_getJson(KyrUiTheme theme) {
  KyrUiThemeBase *object = KyrUiTheme_getObject(theme);
  return object ? object->getJson() : nullptr;
}

char *KyrUiTheme_getSummary(KyrUiTheme theme) {
  KyrUiThemeBase *object = KyrUiTheme_getObject(theme);
  return object ? object->getSummary() : strdup("No theme");
}

char *KyrUiTheme_getString(KyrUiTheme theme) { return KyrJsonText_take(KyrUiTheme_getJson(theme)); }

bool KyrUiTheme_areEqual(KyrUiTheme a, KyrUiTheme b) {
  KyrUiThemeBase *objectA = KyrUiTheme_getObject(a), *objectB = KyrUiTheme_getObject(b);
  if (!objectA || !objectB)
    return !objectA && !objectB;
  return *objectA == *objectB;
}

bool KyrUiTheme_isLessThan(KyrUiTheme a, KyrUiTheme b) {
  KyrUiThemeBase *objectA = KyrUiTheme_getObject(a), *objectB = KyrUiTheme_getObject(b);
  // Testing `a` first makes two NULLs compare false both ways, as a strict order needs.
  if (!objectA)
    return false;
  if (!objectB)
    return true;
  return *objectA < *objectB;
}

void KyrUiTheme_retain(KyrUiTheme theme) { KyrRetain(theme); }

void KyrUiTheme_release(KyrUiTheme theme) { KyrRelease(theme); }
