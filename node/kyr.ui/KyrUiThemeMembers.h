#pragma once
// The member table of a rounded theme: one row per member (JSON key, field of the theme's
// value record, default for a missing key, and the member type's functions), in the order of
// the JSON members, of the maker's arguments and of comparison. Reading and writing JSON,
// equality, ordering, holding the counted members and the makers all walk the one table.
//
//   const auto &members() {
//     static const auto table = std::make_tuple(
//         KyrUiThemeMember_real("minimumWidth", &Values::minimumWidth, 0.25), ...);
//     return table;
//   }

#include "type/KyrAnchor.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"

#include <json-c/json.h>

#include <tuple>
#include <utility>

template <typename Values, typename T>
struct KyrUiThemeMember {
  const char *key;
  T Values::*field;
  T defaultValue;
  T (*makeFromJson)(json_object *js);
  json_object *(*getJson)(T value);
  bool (*areEqual)(T a, T b);
  bool (*isLessThan)(T a, T b);
  void (*retain)(T value);   ///< NULL for plain values
  void (*release)(T value);  ///< NULL for plain values
};

template <typename Values>
KyrUiThemeMember<Values, KyrReal> KyrUiThemeMember_real(const char *key, KyrReal Values::*field,
                                                       KyrReal defaultValue) {
  return {key, field, defaultValue, KyrReal_makeFromJson, KyrReal_getJson, KyrReal_areEqual,
          KyrReal_isLessThan, nullptr, nullptr};
}

template <typename Values>
KyrUiThemeMember<Values, KyrColor> KyrUiThemeMember_color(const char *key,
                                                         KyrColor Values::*field,
                                                         KyrColor defaultValue) {
  return {key, field, defaultValue, KyrColor_makeFromJson, KyrColor_getJson, KyrColor_areEqual,
          KyrColor_isLessThan, nullptr, nullptr};
}

template <typename Values>
KyrUiThemeMember<Values, KyrAnchor> KyrUiThemeMember_anchor(const char *key,
                                                           KyrAnchor Values::*field,
                                                           KyrAnchor defaultValue) {
  return {key, field, defaultValue, KyrAnchor_makeFromJson, KyrAnchor_getJson,
          KyrAnchor_areEqual, KyrAnchor_isLessThan, nullptr, nullptr};
}

template <typename Values>
KyrUiThemeMember<Values, KyrPoint2d> KyrUiThemeMember_point(const char *key,
                                                           KyrPoint2d Values::*field,
                                                           KyrPoint2d defaultValue) {
  return {key, field, defaultValue, KyrPoint2d_makeFromJson, KyrPoint2d_getJson,
          KyrPoint2d_areEqual, KyrPoint2d_isLessThan, nullptr, nullptr};
}

/// A font member; its default's name is held for the whole process.
template <typename Values>
KyrUiThemeMember<Values, KyrFont> KyrUiThemeMember_font(const char *key, KyrFont Values::*field,
                                                       KyrFont defaultValue) {
  KyrFont_retain(defaultValue);
  return {key, field, defaultValue, KyrFont_makeFromJson, KyrFont_getJson, KyrFont_areEqual,
          KyrFont_isLessThan, KyrFont_retain, KyrFont_release};
}

/// Reads every member from its key, a missing key giving the default. Counted members are
/// not retained here (KyrUiThemeMembers_retain does that for the theme that keeps them).
template <typename Table, typename Values>
void KyrUiThemeMembers_read(const Table &table, Values &values, json_object *js) {
  std::apply(
      [&](const auto &...member) {
        ((values.*member.field = [&] {
           json_object *memberJs;
           return json_object_object_get_ex(js, member.key, &memberJs)
                      ? member.makeFromJson(memberJs)
                      : member.defaultValue;
         }()),
         ...);
      },
      table);
}

/// Appends every member to the JSON object in table order.
template <typename Table, typename Values>
void KyrUiThemeMembers_write(const Table &table, const Values &values, json_object *js) {
  std::apply(
      [&](const auto &...member) {
        (json_object_object_add(js, member.key, member.getJson(values.*member.field)), ...);
      },
      table);
}

/// Every member equal by its type's equality.
template <typename Table, typename Values>
bool KyrUiThemeMembers_areEqual(const Table &table, const Values &a, const Values &b) {
  return std::apply(
      [&](const auto &...member) { return (member.areEqual(a.*member.field, b.*member.field) && ...); },
      table);
}

/// Lexicographic in table order: the first member that is less one way or the other decides.
template <typename Table, typename Values>
bool KyrUiThemeMembers_isLessThan(const Table &table, const Values &a, const Values &b) {
  int decision = 0;  // -1: a first, 1: b first
  std::apply(
      [&](const auto &...member) {
        ((decision == 0 && (member.isLessThan(a.*member.field, b.*member.field)   ? decision = -1
                            : member.isLessThan(b.*member.field, a.*member.field) ? decision = 1
                                                                                  : 0)),
         ...);
      },
      table);
  return decision < 0;
}

/// Takes one reference to every counted member (the theme's own).
template <typename Table, typename Values>
void KyrUiThemeMembers_retain(const Table &table, const Values &values) {
  std::apply(
      [&](const auto &...member) {
        ((member.retain ? member.retain(values.*member.field) : void()), ...);
      },
      table);
}

template <typename Table, typename Values>
void KyrUiThemeMembers_release(const Table &table, const Values &values) {
  std::apply(
      [&](const auto &...member) {
        ((member.release ? member.release(values.*member.field) : void()), ...);
      },
      table);
}

/// The value record of the arguments, given in table order.
template <typename Values, typename Table, typename... Arguments>
Values KyrUiThemeMembers_make(const Table &table, Arguments... arguments) {
  static_assert(sizeof...(Arguments) == std::tuple_size_v<Table>,
                "one argument per member, in table order");
  Values values{};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((values.*std::get<I>(table).field = arguments), ...);
  }(std::index_sequence_for<Arguments...>{});
  return values;
}

/// The theme fonts' default: "Avenir-Medium", 24 points, white, spacings 1, with the given
/// alignment.
KyrFont KyrUiThemeMembers_defaultFont(KyrHorizontalAlignment alignment);
