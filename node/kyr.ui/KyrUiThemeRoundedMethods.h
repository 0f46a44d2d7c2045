/*
 * Implements a rounded theme's construction, JSON exchange and comparison by passing the table
 * from Theme::members() to helpers that walk it, so nothing here names a single member. That
 * function's return type is deduced, so a theme's source must define members() before it
 * instantiates this template. The constructor's retain is paired with the destructor's release.
 */
#pragma once
// The methods of KyrUiThemeRounded (node/kyr.ui/KyrUiThemeRounded.h), for the source of one
// rounded theme to instantiate once its member table is defined.

#include "node/kyr.ui/KyrUiThemeMembers.h"
#include "node/kyr.ui/KyrUiThemeRounded.h"

#include <json-c/json.h>

template <typename Theme, typename Kind, typename Values>
KyrSerializable *KyrUiThemeRounded<Theme, Kind, Values>::makeFromJson(json_object *js) {
  Values read;
  KyrUiThemeMembers_read(Theme::members(), read, js);
  return new Theme(read);
}

template <typename Theme, typename Kind, typename Values>
KyrUiThemeRounded<Theme, Kind, Values>::KyrUiThemeRounded(const Values &values) : values(values) {
  // The parameter hides the member here; both hold the same references, as the member was just
  // copied from it.
  KyrUiThemeMembers_retain(Theme::members(), values);
}

template <typename Theme, typename Kind, typename Values>
KyrUiThemeRounded<Theme, Kind, Values>::~KyrUiThemeRounded() {
  KyrUiThemeMembers_release(Theme::members(), values);
}

template <typename Theme, typename Kind, typename Values>
json_object *KyrUiThemeRounded<Theme, Kind, Values>::getJson() const {
  json_object *js = KyrSerializable::getJson();
  KyrUiThemeMembers_write(Theme::members(), values, js);
  return js;
}

template <typename Theme, typename Kind, typename Values>
bool KyrUiThemeRounded<Theme, Kind, Values>::operator==(const KyrSerializable &other) const {
  auto *theme = dynamic_cast<const Theme *>(&other);
  return theme && KyrUiThemeMembers_areEqual(Theme::members(), values, theme->values);
}

template <typename Theme, typename Kind, typename Values>
bool KyrUiThemeRounded<Theme, Kind, Values>::operator<(const KyrSerializable &other) const {
  if (auto *theme = dynamic_cast<const Theme *>(&other))
    return KyrUiThemeMembers_isLessThan(Theme::members(), values, theme->values);
  // Member values compare only within one theme type, so across types getType() decides the order.
  return this->getType() < other.getType();
}
