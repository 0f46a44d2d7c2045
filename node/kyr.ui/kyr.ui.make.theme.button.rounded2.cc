// Node class kyr.ui.make.theme.button.rounded2: a rounded button theme from its inputs.

#include "node/kyr.ui/kyr.ui.make.theme.button.rounded2.h"

#include "common/KyrLog.h"
#include "node/kyr.ui/KyrUiThemeButtonRounded.h"

// Supplies a JSON description of the module and a stateless event function: each event makes one
// KyrUiTheme_makeButtonRounded call from the inputs alone and stores the result through the output
// pointer. The description is a run of adjacent literals that the compiler joins, so a lost comma
// or escaped quote inside them can spoil the JSON and still compile.
const char *kyr_ui_make_theme_button_rounded2__moduleDetails =
    "{\"title\":\"Make Action Button Theme (Rounded)\","
    "\"description\":\"Creates a theme for action buttons drawn as rounded rectangles with a "
    "border and a label.\",\"keywords\":[\"gui\",\"user interface\",\"widget\",\"control\","
    "\"style\",\"appearance\",\"button\"],\"version\":\"2.0.0\","
    "\"dependencies\":[\"KyrUiTheme\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false}}";

// Nine colours follow each other by position, so two swapped ones compile and only show in the
// look. Padding is doubled to cover both sides: an input of (10, 4) is passed on as (20, 8).
void kyr_ui_make_theme_button_rounded2__nodeEvent(
    KyrReal minimumWidth, KyrReal minimumHeight, KyrFont labelFont, KyrAnchor labelAnchor,
    KyrPoint2d labelPadding, KyrColor labelColor, KyrColor labelColorHovered,
    KyrColor labelColorPressed, KyrColor backgroundColor, KyrColor backgroundColorHovered,
    KyrColor backgroundColorPressed, KyrColor borderColor, KyrColor borderColorHovered,
    KyrColor borderColorPressed, KyrReal borderThickness, KyrReal cornerRoundness,
    KyrUiTheme *theme) {
  *theme = KyrUiTheme_makeButtonRounded(
      minimumWidth, minimumHeight, labelFont, labelAnchor,
      KyrPoint2d{labelPadding.x * 2, labelPadding.y * 2}, labelColor, labelColorHovered,
      labelColorPressed, backgroundColor, backgroundColorHovered, backgroundColorPressed,
      borderColor, borderColorHovered, borderColorPressed, borderThickness, cornerRoundness);
}
