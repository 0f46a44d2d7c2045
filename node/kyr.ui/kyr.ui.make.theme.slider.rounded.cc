// Node class kyr.ui.make.theme.slider.rounded: a rounded slider theme from its inputs.

#include "node/kyr.ui/kyr.ui.make.theme.slider.rounded.h"

#include "common/KyrLog.h"
#include "node/kyr.ui/KyrUiThemeSliderRounded.h"

// Holds the module's JSON description and an event function that hands its inputs, unchanged and
// in the same order, to KyrUiTheme_makeSliderRounded, then writes the theme it gets through the
// output pointer. Nothing is kept from one event to the next, so each theme depends only on the
// inputs of its own event.
const char *kyr_ui_make_theme_slider_rounded__moduleDetails =
    "{\"title\":\"Make Slider Theme (Rounded)\","
    "\"description\":\"Creates a theme for sliders drawn as a rounded track with a rounded "
    "handle and a label.\",\"keywords\":[\"gui\",\"user interface\",\"widget\",\"control\","
    "\"style\",\"appearance\",\"slider\",\"track bar\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false}}";

// The order here must match both the header and the maker's parameters. Neighbours often share a
// type (four reals for the handle, then six colours, later eight track colours), so a swapped pair
// compiles without complaint. The handle's colours come in threes, plain, hovered and pressed,
// while the track's come in pairs without a pressed one. The theme pointer is written without a
// test, so it must be valid.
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
    KyrReal marginBetweenTrackAndLabel, KyrUiTheme *theme) {
  *theme = KyrUiTheme_makeSliderRounded(
      labelFont, labelColor, labelColorHovered, handleWidth, handleHeight, handleBorderThickness,
      handleCornerRoundness, handleColor, handleColorHovered, handleColorPressed,
      handleBorderColor, handleBorderColorHovered, handleBorderColorPressed, trackDepth,
      trackBorderThickness, trackCornerRoundness, activeTrackColor, activeTrackColorHovered,
      activeTrackBorderColor, activeTrackBorderColorHovered, inactiveTrackColor,
      inactiveTrackColorHovered, inactiveTrackBorderColor, inactiveTrackBorderColorHovered,
      marginBetweenTrackAndLabel);
}
