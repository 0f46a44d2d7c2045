#pragma once
// Node class kyr.ui.make.theme.button.rounded2: makes a rounded button theme from its inputs
// on every event. The labelAnchor input becomes the theme's labelPosition, and the theme's
// labelPadding is twice the input's (the padding is given per side).

#include "library/KyrUiTheme.h"
#include "type/KyrAnchor.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"

extern "C" {

extern const char *kyr_ui_make_theme_button_rounded2__moduleDetails;

void kyr_ui_make_theme_button_rounded2__nodeEvent(
    KyrReal minimumWidth, KyrReal minimumHeight, KyrFont labelFont, KyrAnchor labelAnchor,
    KyrPoint2d labelPadding, KyrColor labelColor, KyrColor labelColorHovered,
    KyrColor labelColorPressed, KyrColor backgroundColor, KyrColor backgroundColorHovered,
    KyrColor backgroundColorPressed, KyrColor borderColor, KyrColor borderColorHovered,
    KyrColor borderColorPressed, KyrReal borderThickness, KyrReal cornerRoundness,
    KyrUiTheme *theme);

}  // extern "C"
