#pragma once
// Node class kyr.ui.make.theme.slider.rounded: makes a rounded slider theme from its inputs,
// the theme's twenty-five members in order, on every event.

#include "library/KyrUiTheme.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_ui_make_theme_slider_rounded__moduleDetails;

void kyr_ui_make_theme_slider_rounded__nodeEvent(
    KyrFont labelFont, KyrColor labelColor, KyrColor labelColorHovered, KyrReal handleWidth,
    KyrReal handleHeight, KyrReal handleBorderThickness, KyrReal handleCornerRoundness,
    KyrColor handleColor, KyrColor handleColorHovered, KyrColor handleColorPressed,
    KyrColor handleBorderColor, KyrColor handleBorderColorHovered,
    KyrColor handleBorderColorPressed, KyrReal trackDepth, KyrReal trackBorderThickness,
    KyrReal trackCornerRoundness, KyrColor activeTrackColor, KyrColor activeTrackColorHovered,
    KyrColor activeTrackBorderColor, KyrColor activeTrackBorderColorHovered,
    KyrColor inactiveTrackColor, KyrColor inactiveTrackColorHovered,
    KyrColor inactiveTrackBorderColor, KyrColor inactiveTrackBorderColorHovered,
    KyrReal marginBetweenTrackAndLabel, KyrUiTheme *theme);

}  // extern "C"
