#pragma once
// KyrUiThemeGroup: a theme that bundles other themes, one per control kind, so that one value
// can style several kinds of control (KyrUiTheme_getSpecificTheme picks from it).
//
// JSON: {"type": "KyrUiThemeGroup", "elements": [each element's JSON]}; a group without a
// list writes null.

#include "library/KyrUiTheme.h"
#include "type/list/KyrList_KyrUiTheme.h"

#include <string>

extern const char *KyrUiThemeGroup__moduleDetails;

class KyrUiThemeGroup : public KyrUiThemeBase {
 public:
  static constexpr const char *type = "KyrUiThemeGroup";
  static KyrSerializable *makeFromJson(struct json_object *js);

  /// Holds (retains) the list, which may be NULL.
  explicit KyrUiThemeGroup(KyrList_KyrUiTheme elements);
  ~KyrUiThemeGroup() override;

  struct json_object *getJson() const override;
  char *getSummary() const override;
  bool operator==(const KyrSerializable &other) const override;
  bool operator<(const KyrSerializable &other) const override;

  /// The first element (in list order, NULLs skipped) whose class name begins with `base`;
  /// NULL when none does. Nested groups are not searched.
  KyrUiTheme findElement(const std::string &base) const;

  KyrList_KyrUiTheme getElements() const { return elements; }

 private:
  KyrList_KyrUiTheme elements;
};

/// A new, unowned group holding the list (retained).
KyrUiTheme KyrUiTheme_makeGroup(KyrList_KyrUiTheme elements);
