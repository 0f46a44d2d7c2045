// Node class kyr.ui.make.theme.toggle.rounded: a rounded toggle theme from its inputs.

#include "node/kyr.ui/kyr.ui.make.theme.toggle.rounded.h"

#include "common/KyrLog.h"
#include "node/kyr.ui/KyrUiThemeToggleRounded.h"

// Pairs the module's JSON description with an event function that passes its inputs straight to
// KyrUiTheme_makeToggleRounded and stores the theme made from them in the output. No state
// outlives a call, and no input is checked or altered on the way, so ranges and defaults are not
// settled here.
const char *kyr_ui_make_theme_toggle_rounded__moduleDetails =
    "{\"title\":\"Make Toggle Button Theme (Rounded)\","
    "\"description\":\"Creates a theme for toggle buttons drawn as a rounded checkbox with a "
    "checkmark and a label.\",\"keywords\":[\"gui\",\"user interface\",\"widget\",\"control\","
    "\"style\",\"appearance\",\"checkbox\",\"switch\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false}}";

// Twenty-one colours stand in a row between the font and the three closing reals, so the compiler
// can't catch two that change places. The label, the checkbox background and the checkbox border
// take five each: plain, hovered, pressed, toggled, toggled and hovered. The checkmark's fill and
// border take three, without toggled ones. A new colour must go in at the same place in the
// header, in this list and in the call below.
void kyr_ui_make_theme_toggle_rounded__nodeEvent(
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
    KyrReal checkboxCornerRoundness, KyrReal marginBetweenCheckboxAndLabel, KyrUiTheme *theme) {
  *theme = KyrUiTheme_makeToggleRounded(
      labelFont, labelColor, labelColorHovered, labelColorPressed, labelColorToggled,
      labelColorToggledAndHovered, checkmarkColor, checkmarkColorHovered, checkmarkColorPressed,
      checkmarkBorderColor, checkmarkBorderColorHovered, checkmarkBorderColorPressed,
      checkboxBackgroundColor, checkboxBackgroundColorHovered, checkboxBackgroundColorPressed,
      checkboxBackgroundColorToggled, checkboxBackgroundColorToggledAndHovered,
      checkboxBorderColor, checkboxBorderColorHovered, checkboxBorderColorPressed,
      checkboxBorderColorToggled, checkboxBorderColorToggledAndHovered, checkboxBorderThickness,
      checkboxCornerRoundness, marginBetweenCheckboxAndLabel);
}
