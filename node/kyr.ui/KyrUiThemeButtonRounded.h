#pragma once
// KyrUiThemeButtonRounded: a push button drawn as a rounded rectangle in a rounded border with
// a text label, whose colours follow the hovered and pressed states (pressed wins).
//
// JSON: {"type": "KyrUiThemeButtonRounded", then the sixteen members below by name, in order}.

#include "library/KyrUiTheme.h"
#include "node/kyr.ui/KyrUiThemeRounded.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrReal.h"

extern const char *KyrUiThemeButtonRounded__moduleDetails;

/// The members, in table order. Sizes are window units (the window is 2 wide).
struct KyrUiThemeButtonRoundedValues {
  KyrReal minimumWidth;
  KyrReal minimumHeight;
  KyrFont labelFont;
  KyrAnchor labelPosition;  ///< where the label sits in the button
  KyrPoint2d labelPadding;  ///< between the label and the button's outer edge, on both sides
  KyrColor labelColor, labelColorHovered, labelColorPressed;
  KyrColor backgroundColor, backgroundColorHovered, backgroundColorPressed;
  KyrColor borderColor, borderColorHovered, borderColorPressed;
  KyrReal borderThickness;
  KyrReal cornerRoundness;  ///< 0 square to 1 round ends
};

class KyrUiThemeButtonRounded
    : public KyrUiThemeRounded<KyrUiThemeButtonRounded, KyrUiThemeButton, KyrUiThemeButtonRoundedValues> {
 public:
  static constexpr const char *type = "KyrUiThemeButtonRounded";

  /// Holds the label font's name.
  using KyrUiThemeRounded::KyrUiThemeRounded;
  /// The member table (node/kyr.ui/KyrUiThemeMembers.h).
  static const auto &members();

  char *getSummary() const override;

  /// A group at the position holding the border, the background and the label's text (when
  /// there is a label), placed by the anchor; NULL when the button's outer width or height is 0.
  KyrLayer render(KyrRenderedLayers renderedLayers, KyrText label, KyrPoint2d position,
                  KyrAnchor anchor, bool isHovered, bool isPressed) const override;
};

/// A new, unowned theme of the values as given.
KyrUiTheme KyrUiTheme_makeButtonRounded(KyrReal minimumWidth, KyrReal minimumHeight,
                                        KyrFont labelFont, KyrAnchor labelPosition,
                                        KyrPoint2d labelPadding, KyrColor labelColor,
                                        KyrColor labelColorHovered, KyrColor labelColorPressed,
                                        KyrColor backgroundColor, KyrColor backgroundColorHovered,
                                        KyrColor backgroundColorPressed, KyrColor borderColor,
                                        KyrColor borderColorHovered, KyrColor borderColorPressed,
                                        KyrReal borderThickness, KyrReal cornerRoundness);
