#pragma once
// The side that every rounded theme shares: its value record, made from and written to JSON,
// compared and held through the theme's member table (node/kyr.ui/KyrUiThemeMembers.h).
//
//   class KyrUiThemeButtonRounded
//       : public KyrUiThemeRounded<KyrUiThemeButtonRounded, KyrUiThemeButton,
//                                  KyrUiThemeButtonRoundedValues> {
//    public:
//     using KyrUiThemeRounded::KyrUiThemeRounded;
//     /// The member table, defined in the theme's source.
//     static const auto &members();
//     ... getSummary and the kind's drawing ...
//   };
//
// The theme's source defines members(), then includes KyrUiThemeRoundedMethods.h and
// instantiates the template for its class; other sources see only the declarations here.

#include "library/KyrSerializable.h"

struct json_object;

template <typename Theme, typename Kind, typename Values>
class KyrUiThemeRounded : public Kind {
 public:
  /// A new theme of the JSON's members; a missing member takes its default.
  static KyrSerializable *makeFromJson(struct json_object *js);

  /// Holds the counted members (the fonts' names).
  explicit KyrUiThemeRounded(const Values &values);
  ~KyrUiThemeRounded() override;

  /// {"type": the class name, then every member by name, in table order}.
  struct json_object *getJson() const override;
  /// Equal: a theme of the same class with every member equal.
  bool operator==(const KyrSerializable &other) const override;
  /// Themes of the same class by their members in table order; others by class name.
  bool operator<(const KyrSerializable &other) const override;

  const Values values;
};
