#pragma once
// KyrUiThemeToggleRounded: an on/off control drawn as a rounded checkbox, with a checkmark
// while on and a text label to its right; its colours follow the hovered, pressed and toggled
// states. Checkbox, margin and label are centred together on the position before the anchor
// places the whole.
//
// JSON: {"type": "KyrUiThemeToggleRounded", then the twenty-five members below by name, in
// order}.

#include "library/KyrUiTheme.h"
#include "node/kyr.ui/KyrUiThemeRounded.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrReal.h"

extern const char *KyrUiThemeToggleRounded__moduleDetails;

/// The members, in table order. Sizes are window units.
struct KyrUiThemeToggleRoundedValues {
  KyrFont labelFont;
  KyrColor labelColor, labelColorHovered, labelColorPressed, labelColorToggled,
      labelColorToggledAndHovered;
  KyrColor checkmarkColor, checkmarkColorHovered, checkmarkColorPressed;
  KyrColor checkmarkBorderColor, checkmarkBorderColorHovered, checkmarkBorderColorPressed;
  KyrColor checkboxBackgroundColor, checkboxBackgroundColorHovered,
      checkboxBackgroundColorPressed, checkboxBackgroundColorToggled,
      checkboxBackgroundColorToggledAndHovered;
  KyrColor checkboxBorderColor, checkboxBorderColorHovered, checkboxBorderColorPressed,
      checkboxBorderColorToggled, checkboxBorderColorToggledAndHovered;
  KyrReal checkboxBorderThickness;
  KyrReal checkboxCornerRoundness;
  KyrReal marginBetweenCheckboxAndLabel;
};

class KyrUiThemeToggleRounded
    : public KyrUiThemeRounded<KyrUiThemeToggleRounded, KyrUiThemeToggle, KyrUiThemeToggleRoundedValues> {
 public:
  static constexpr const char *type = "KyrUiThemeToggleRounded";

  /// Holds the label font's name.
  using KyrUiThemeRounded::KyrUiThemeRounded;
  /// The member table (node/kyr.ui/KyrUiThemeMembers.h).
  static const auto &members();

  char *getSummary() const override;

  /// A group holding the anchored inner group of a transparent spacer, the checkbox's border
  /// and background, the checkmark (while toggled) and the label's text (when there is one);
  /// NULL while the rendered layers don't know the window's size.
  KyrLayer render(KyrRenderedLayers renderedLayers, KyrText label, KyrPoint2d position,
                  KyrAnchor anchor, bool isHovered, bool isPressed,
                  bool isToggled) const override;
};

/// A new, unowned theme of the values as given, in member order.
KyrUiTheme KyrUiTheme_makeToggleRounded(
    KyrFont labelFont, KyrColor labelColor, KyrColor labelColorHovered,
    KyrColor labelColorPressed, KyrColor labelColorToggled, KyrColor labelColorToggledAndHovered,
    KyrColor checkmarkColor, KyrColor checkmarkColorHovered, KyrColor checkmarkColorPressed,
    KyrColor checkmarkBorderColor, KyrColor checkmarkBorderColorHovered,
    KyrColor checkmarkBorderColorPressed, KyrColor checkboxBackgroundColor,
    KyrColor checkboxBackgroundColorHovered, KyrColor checkboxBackgroundColorPressed,
    KyrColor checkboxBackgroundColorToggled, KyrColor checkboxBackgroundColorToggledAndHovered,
    KyrColor checkboxBorderColor, KyrColor checkboxBorderColorHovered,
    KyrColor checkboxBorderColorPressed, KyrColor checkboxBorderColorToggled,
    KyrColor checkboxBorderColorToggledAndHovered, KyrReal checkboxBorderThickness,
    KyrReal checkboxCornerRoundness, KyrReal marginBetweenCheckboxAndLabel);
