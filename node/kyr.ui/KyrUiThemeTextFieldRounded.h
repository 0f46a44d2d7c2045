#pragma once
// KyrUiThemeTextFieldRounded: a single- or multi-line text field drawn as a rounded box in a
// rounded border holding the text (or a faded placeholder), and while it is being edited a
// text cursor and selection highlights. It hands the text's layout back with the layer, so
// that an editing control can map pointer positions to characters in the same layout.
//
// JSON: {"type": "KyrUiThemeTextFieldRounded", then the sixteen members below by name, in
// order}.

#include "library/KyrUiTheme.h"
#include "node/kyr.ui/KyrUiThemeRounded.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrReal.h"

extern const char *KyrUiThemeTextFieldRounded__moduleDetails;

/// The members, in table order. Lengths are window units. Hovered colours apply while the
/// pointer is over the field, Active ones while it is edited (Active wins).
struct KyrUiThemeTextFieldRoundedValues {
  KyrFont font;
  KyrAnchor textAnchor;     ///< which point of the text block sits at the field's matching point
  KyrPoint2d textPadding;   ///< inside the field's outer edge
  KyrColor textColor, textColorHovered, textColorActive;
  KyrColor backgroundColor, backgroundColorHovered, backgroundColorActive;
  KyrColor borderColor, borderColorHovered, borderColorActive;
  KyrReal borderThickness;
  KyrColor cursorColor;
  KyrColor selectionColor;
  KyrReal cornerRoundness;
};

class KyrUiThemeTextFieldRounded
    : public KyrUiThemeRounded<KyrUiThemeTextFieldRounded, KyrUiThemeTextField,
                               KyrUiThemeTextFieldRoundedValues> {
 public:
  static constexpr const char *type = "KyrUiThemeTextFieldRounded";

  /// Holds the font's name.
  using KyrUiThemeRounded::KyrUiThemeRounded;
  /// The member table (node/kyr.ui/KyrUiThemeMembers.h).
  static const auto &members();

  char *getSummary() const override;

  /// A group at the position of the border, the background and, when there is a text or a
  /// placeholder, the highlights, the text and the cursor. The field is at least `width` wide
  /// and `lineCount` lines high (a count below 1 counts as 1); indices below 0 count as 0 and
  /// those past the text's end as its end.
  KyrLayer render(KyrPoint2d renderingSize, double backingScaleFactor, KyrText text,
                  KyrText placeholder, int32_t lineCount, int32_t cursorIndex,
                  int32_t selectionStart, int32_t selectionEnd, KyrPoint2d position, double width,
                  KyrAnchor anchor, bool isHovered, bool isActive,
                  KyrImageTextData *outTextData) const override;
};

/// A new, unowned theme of the values as given, in member order.
KyrUiTheme KyrUiTheme_makeTextFieldRounded(
    KyrFont font, KyrAnchor textAnchor, KyrPoint2d textPadding, KyrColor textColor,
    KyrColor textColorHovered, KyrColor textColorActive, KyrColor backgroundColor,
    KyrColor backgroundColorHovered, KyrColor backgroundColorActive, KyrColor borderColor,
    KyrColor borderColorHovered, KyrColor borderColorActive, KyrReal borderThickness,
    KyrColor cursorColor, KyrColor selectionColor, KyrReal cornerRoundness);
