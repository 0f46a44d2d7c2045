/*
 * Declares, with C linkage, the description text and the event function through which a rounded
 * toggle theme is made.
 */
#pragma once
// Node class kyr.ui.make.theme.toggle.rounded: makes a rounded toggle theme from its inputs,
// the theme's twenty-five members in order, on every event.

#include "library/KyrUiTheme.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrReal.h"

extern "C" {

// The text is const but the pointer is not; its one definition is in the matching .cc file.
extern const char *kyr_ui_make_theme_toggle_rounded__moduleDetails;

// C linkage leaves the parameter types out of the symbol, so callers built against an older
// parameter list would still link: rebuild them whenever this list changes.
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
    KyrReal checkboxCornerRoundness, KyrReal marginBetweenCheckboxAndLabel, KyrUiTheme *theme);

}  // extern "C"
