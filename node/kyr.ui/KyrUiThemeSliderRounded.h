#pragma once
// KyrUiThemeSliderRounded: a slider drawn as a rounded track in a rounded border, filled with
// the active colour up to the handle and the inactive colour beyond, a rounded handle in its
// own border, a transparent spacer over the handle's whole travel, and an optional label
// below the track. It also tells how far the handle travels along a track and whether a point
// lies on the handle.
//
// JSON: {"type": "KyrUiThemeSliderRounded", then the twenty-five members below by name, in
// order}.

#include "library/KyrUiTheme.h"
#include "node/kyr.ui/KyrUiThemeRounded.h"
#include "type/KyrColor.h"
#include "type/KyrFont.h"
#include "type/KyrReal.h"

extern const char *KyrUiThemeSliderRounded__moduleDetails;

/// The members, in table order. Lengths are window units; handleWidth runs along the track
/// and handleHeight across it, whatever the orientation; trackDepth is the track's extent
/// across its length.
struct KyrUiThemeSliderRoundedValues {
  KyrFont labelFont;
  KyrColor labelColor, labelColorHovered;
  KyrReal handleWidth, handleHeight, handleBorderThickness, handleCornerRoundness;
  KyrColor handleColor, handleColorHovered, handleColorPressed;
  KyrColor handleBorderColor, handleBorderColorHovered, handleBorderColorPressed;
  KyrReal trackDepth, trackBorderThickness, trackCornerRoundness;
  KyrColor activeTrackColor, activeTrackColorHovered;
  KyrColor activeTrackBorderColor, activeTrackBorderColorHovered;
  KyrColor inactiveTrackColor, inactiveTrackColorHovered;
  KyrColor inactiveTrackBorderColor, inactiveTrackBorderColorHovered;
  KyrReal marginBetweenTrackAndLabel;
};

class KyrUiThemeSliderRounded
    : public KyrUiThemeRounded<KyrUiThemeSliderRounded, KyrUiThemeSlider, KyrUiThemeSliderRoundedValues> {
 public:
  static constexpr const char *type = "KyrUiThemeSliderRounded";

  /// Holds the label font's name.
  using KyrUiThemeRounded::KyrUiThemeRounded;
  /// The member table (node/kyr.ui/KyrUiThemeMembers.h).
  static const auto &members();

  char *getSummary() const override;

  /// trackDepth × trackCornerRoundness.
  double minimumTrackLength() const override;
  /// A group at the position (anchored) of "Slider Track Border", "Slider Track", "Spacer",
  /// "Slider Handle Border", "Slider Handle" and the label's text when there is a label.
  KyrLayer render(KyrRenderedLayers renderedLayers, KyrText label, double trackLength,
                  double progress, KyrPoint2d position, KyrAnchor anchor,
                  KyrOrientation orientation, bool isHovered, bool isPressed) const override;
  /// The track length less trackDepth × trackCornerRoundness.
  double handleMovementLength(double trackLength) const override;
  /// The handle with its border, as drawn for the progress; the rendered layers and the
  /// anchor are not used.
  bool isPointInsideSliderHandle(KyrRenderedLayers renderedLayers, double trackLength,
                                 double progress, KyrPoint2d position, KyrAnchor anchor,
                                 KyrOrientation orientation, KyrPoint2d point) const override;

  /// One track quad, filled with the active colour up to the progress along its axis.
  KyrLayer makeRoundedRectangleTrack(KyrText name, KyrColor backgroundColor, KyrColor activeColor,
                                     KyrPoint2d center, double rotation, double width,
                                     double height, double sharpness, double roundness,
                                     KyrOrientation orientation, double progress) const;
};

/// A new, unowned theme of the values as given, in member order.
KyrUiTheme KyrUiTheme_makeSliderRounded(
    KyrFont labelFont, KyrColor labelColor, KyrColor labelColorHovered, KyrReal handleWidth,
    KyrReal handleHeight, KyrReal handleBorderThickness, KyrReal handleCornerRoundness,
    KyrColor handleColor, KyrColor handleColorHovered, KyrColor handleColorPressed,
    KyrColor handleBorderColor, KyrColor handleBorderColorHovered,
    KyrColor handleBorderColorPressed, KyrReal trackDepth, KyrReal trackBorderThickness,
    KyrReal trackCornerRoundness, KyrColor activeTrackColor, KyrColor activeTrackColorHovered,
    KyrColor activeTrackBorderColor, KyrColor activeTrackBorderColorHovered,
    KyrColor inactiveTrackColor, KyrColor inactiveTrackColorHovered,
    KyrColor inactiveTrackBorderColor, KyrColor inactiveTrackBorderColorHovered,
    KyrReal marginBetweenTrackAndLabel);
