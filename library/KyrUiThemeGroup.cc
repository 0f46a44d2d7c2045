// The theme group: a list of themes as one theme.

#include "library/KyrUiThemeGroup.h"

#include "common/KyrLog.h"

#include <json-c/json.h>

#include <cstring>

// Keeps a counted list of themes behind the interface of a single theme, and searches it by
// class-name prefix. Reading JSON reaches this class through the creator registered at load; the
// elements' JSON, equality and order are delegated to the list. The list is retained on
// construction and released on destruction, so it lives at least as long as the group.
const char *KyrUiThemeGroup__moduleDetails =
    "{\"title\":\"UI Theme Group\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\",\"KyrList_KyrUiTheme\"]}";

namespace {
[[maybe_unused]] const bool registered =
    KyrSerializable::registerSubclass(KyrUiThemeGroup::type, KyrUiThemeGroup::makeFromJson);
}  // namespace

KyrSerializable *KyrUiThemeGroup::makeFromJson(json_object *js) {
  json_object *elements = nullptr;
  // A missing key and a JSON null both leave `elements` NULL, and the list reader is called with
  // that.
  json_object_object_get_ex(js, "elements", &elements);
  return new KyrUiThemeGroup(KyrList_KyrUiTheme_makeFromJson(elements));
}

KyrUiThemeGroup::KyrUiThemeGroup(KyrList_KyrUiTheme elements) : elements(elements) {
  KyrList_KyrUiTheme_retain(elements);
}

KyrUiThemeGroup::~KyrUiThemeGroup() { KyrList_KyrUiTheme_release(elements); }

json_object *KyrUiThemeGroup::getJson() const {
  json_object *js = KyrSerializable::getJson();
  json_object_object_add(js, "elements", KyrList_KyrUiTheme_getJson(elements));
  return js;
}

char *KyrUiThemeGroup::getSummary() const { return strdup("Widget Theme Group"); }

bool KyrUiThemeGroup::operator==(const KyrSerializable &other) const {
  auto *group = dynamic_cast<const KyrUiThemeGroup *>(&other);
  return group && KyrList_KyrUiTheme_areEqual(elements, group->elements);
}

bool KyrUiThemeGroup::operator<(const KyrSerializable &other) const {
  if (auto *group = dynamic_cast<const KyrUiThemeGroup *>(&other))
    return KyrList_KyrUiTheme_isLessThan(elements, group->elements);
  // Objects of different classes sort by class name, so mixed themes still have an order.
  return getType() < other.getType();
}

KyrUiTheme KyrUiThemeGroup::findElement(const std::string &base) const {
  uint64_t count = KyrListGetCount_KyrUiTheme(elements);
  // List positions count from 1, so `count` itself is the last valid index.
  for (uint64_t i = 1; i <= count; ++i) {
    KyrUiTheme element = KyrListGetValue_KyrUiTheme(elements, i);
    if (element && KyrUiTheme_getObject(element)->getType().starts_with(base))
      return element;
  }
  return nullptr;
}

KyrUiTheme KyrUiTheme_makeGroup(KyrList_KyrUiTheme elements) {
  return KyrUiTheme_make(new KyrUiThemeGroup(elements));
}
