// The rounded slider theme.

#include "node/kyr.ui/KyrUiThemeSliderRounded.h"

#include "common/KyrLog.h"
#include "library/KyrSceneText.h"
#include "node/kyr.ui/KyrUiThemeLayers.h"
#include "node/kyr.ui/KyrUiThemeRoundedMethods.h"
#include "type/KyrRectangle.h"
#include "type/KyrShader.h"
#include "type/KyrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Draws a slider as layers laid out round a local origin, and answers how far its handle travels
// and whether a point hits it. render() and isPointInsideSliderHandle() both take the travel from
// handleMovementLength() and the handle's box from handleFor(), so the picture and the hit area
// move together. The table in members() ties each value to its JSON name and default, and its
// order is also the argument order of the factory at the end.
const char *KyrUiThemeSliderRounded__moduleDetails =
    "{\"title\":\"UI Theme: Slider (Rounded)\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\",\"KyrLayer\",\"KyrSceneText\",\"KyrShader\"]}";

namespace {

using Values = KyrUiThemeSliderRoundedValues;

}  // namespace

// Built once, on the first call. The factory's arguments are matched to the entries by position,
// so a new member needs a field, an entry here and an argument there. The definition must precede
// the explicit instantiation below, which needs the deduced return type.
const auto &KyrUiThemeSliderRounded::members() {
  static const auto table = std::make_tuple(
      KyrUiThemeMember_font("labelFont", &Values::labelFont,
                            KyrUiThemeMembers_defaultFont(KyrHorizontalAlignment_Center)),
      KyrUiThemeMember_color("labelColor", &Values::labelColor, KyrColor{0.7f, 0.7f, 0.7f, 0.7f}),
      KyrUiThemeMember_color("labelColorHovered", &Values::labelColorHovered,
                             KyrColor{0.7f, 0.7f, 0.7f, 0.8f}),
      KyrUiThemeMember_real("handleWidth", &Values::handleWidth, 0.06),
      KyrUiThemeMember_real("handleHeight", &Values::handleHeight, 0.06),
      KyrUiThemeMember_real("handleBorderThickness", &Values::handleBorderThickness, 0.005),
      KyrUiThemeMember_real("handleCornerRoundness", &Values::handleCornerRoundness, 1),
      KyrUiThemeMember_color("handleColor", &Values::handleColor, KyrColor{0.4f, 0.5f, 0.6f, 1}),
      KyrUiThemeMember_color("handleColorHovered", &Values::handleColorHovered,
                             KyrColor{0.4f, 0.52f, 0.64f, 1}),
      KyrUiThemeMember_color("handleColorPressed", &Values::handleColorPressed,
                             KyrColor{0.4f, 0.6f, 0.8f, 1}),
      KyrUiThemeMember_color("handleBorderColor", &Values::handleBorderColor,
                             KyrColor{0.2f, 0.3f, 0.4f, 1}),
      KyrUiThemeMember_color("handleBorderColorHovered", &Values::handleBorderColorHovered,
                             KyrColor{0.2f, 0.32f, 0.44f, 1}),
      KyrUiThemeMember_color("handleBorderColorPressed", &Values::handleBorderColorPressed,
                             KyrColor{0.2f, 0.4f, 0.6f, 1}),
      KyrUiThemeMember_real("trackDepth", &Values::trackDepth, 0.015),
      KyrUiThemeMember_real("trackBorderThickness", &Values::trackBorderThickness, 0.005),
      KyrUiThemeMember_real("trackCornerRoundness", &Values::trackCornerRoundness, 1),
      KyrUiThemeMember_color("activeTrackColor", &Values::activeTrackColor,
                             KyrColor{0.4f, 0.5f, 0.6f, 1}),
      KyrUiThemeMember_color("activeTrackColorHovered", &Values::activeTrackColorHovered,
                             KyrColor{0.4f, 0.52f, 0.64f, 1}),
      KyrUiThemeMember_color("activeTrackBorderColor", &Values::activeTrackBorderColor,
                             KyrColor{0.2f, 0.3f, 0.4f, 1}),
      KyrUiThemeMember_color("activeTrackBorderColorHovered",
                             &Values::activeTrackBorderColorHovered, KyrColor{0.2f, 0.32f, 0.44f, 1}),
      KyrUiThemeMember_color("inactiveTrackColor", &Values::inactiveTrackColor,
                             KyrColor{0.4f, 0.4f, 0.4f, 1}),
      KyrUiThemeMember_color("inactiveTrackColorHovered", &Values::inactiveTrackColorHovered,
                             KyrColor{0.4f, 0.42f, 0.44f, 1}),
      KyrUiThemeMember_color("inactiveTrackBorderColor", &Values::inactiveTrackBorderColor,
                             KyrColor{0.2f, 0.2f, 0.2f, 0.9f}),
      KyrUiThemeMember_color("inactiveTrackBorderColorHovered",
                             &Values::inactiveTrackBorderColorHovered,
                             KyrColor{0.24f, 0.24f, 0.24f, 1}),
      KyrUiThemeMember_real("marginBetweenTrackAndLabel", &Values::marginBetweenTrackAndLabel,
                            0.01));
  return table;
}

template class KyrUiThemeRounded<KyrUiThemeSliderRounded, KyrUiThemeSlider, Values>;

namespace {

// The initialiser runs for its side effect, registering makeFromJson under the type name; the bool
// itself is not read.
[[maybe_unused]] const bool registered = KyrSerializable::registerSubclass(
    KyrUiThemeSliderRounded::type, KyrUiThemeSliderRounded::makeFromJson);

// The handle as drawn for a progress: its size without border across and along the axes
// (x, y), and its centre relative to the slider's.
struct Handle {
  // Already turned to the x and y axes: on a vertical slider width holds handleHeight and height
  // holds handleWidth.
  float width, height;
  KyrPoint2d center;
};

// Progress 0.5 centres the handle; 0 and 1 put it half the movement length to either side. With a
// movement length of 0.485, progress 0.75 gives an offset of 0.25 × 0.485 = 0.12125, along x or y
// by orientation.
Handle handleFor(const Values &v, bool isHorizontal, double handleMovementLength,
                 double progress) {
  Handle handle;
  handle.width = float(isHorizontal ? v.handleWidth : v.handleHeight);
  handle.height = float(isHorizontal ? v.handleHeight : v.handleWidth);
  float offset = float((progress - 0.5) * handleMovementLength);
  handle.center = isHorizontal ? KyrPoint2d{offset, 0} : KyrPoint2d{0, offset};
  return handle;
}

}  // namespace

char *KyrUiThemeSliderRounded::getSummary() const { return strdup("Slider Theme (Rounded)"); }

// At this length handleMovementLength() returns 0; a shorter track would make the travel negative.
// The defaults give 0.015 × 1 = 0.015.
double KyrUiThemeSliderRounded::minimumTrackLength() const {
  return values.trackDepth * values.trackCornerRoundness;
}

// The travel is centred, so half of the subtracted length stays at each end: by default a track of
// 0.5 leaves 0.485, with 0.0075 at either end.
double KyrUiThemeSliderRounded::handleMovementLength(double trackLength) const {
  return trackLength - values.trackDepth * values.trackCornerRoundness;
}

// Progress here is a fraction of the shape's whole length, not of the handle's travel, so render()
// converts it before calling. The shader gets the shape as width / height, so height must not be
// 0.
KyrLayer KyrUiThemeSliderRounded::makeRoundedRectangleTrack(
    KyrText name, KyrColor backgroundColor, KyrColor activeColor, KyrPoint2d center,
    double rotation, double width, double height, double sharpness, double roundness,
    KyrOrientation orientation, double progress) const {
  KyrShader shader = KyrShader_makeUnlitRoundedRectangleTrackShader(
      backgroundColor, activeColor, sharpness, roundness, width / height,
      orientation == KyrOrientation_Horizontal, progress);
  // The track shader draws its shape in the central half of the quad.
  KyrSceneObject quad = KyrSceneObject_makeQuad(shader, KyrPoint3d{center.x, center.y, 0},
                                                KyrPoint3d{0, 0, float(rotation)}, width * 2,
                                                height * 2);
  KyrSceneObject_setName(quad, name);
  return quad;
}

// Builds the layers round the track's centre, so the sizes below don't depend on position or
// anchor. Being pressed changes the handle's colours only; the track and the label know just plain
// and hovered.
KyrLayer KyrUiThemeSliderRounded::render(KyrRenderedLayers renderedLayers, KyrText label,
                                         double trackLength, double progress,
                                         KyrPoint2d position, KyrAnchor anchor,
                                         KyrOrientation orientation, bool isHovered,
                                         bool isPressed) const {
  const Values &v = values;
  bool isHorizontal = orientation == KyrOrientation_Horizontal;
  double L = trackLength, D = v.trackDepth, bt = v.trackBorderThickness;
  double bh = v.handleBorderThickness, m = v.marginBetweenTrackAndLabel;
  double hm = handleMovementLength(L);

  // Track and border, both filled up to the handle's centre.
  float w = float(isHorizontal ? L : D), h = float(isHorizontal ? D : L);
  // The border is a larger filled shape under the track, so it exceeds the track by bt on both
  // sides.
  float W = float(w + 2 * bt), H = float(h + 2 * bt);
  double e = (L - hm) / 2;
  // The handle's centre as a fraction of the whole track. For L 0.5, hm 0.485 and progress 0.75, e
  // is 0.0075 and p1 is (0.0075 + 0.36375) / 0.5 = 0.7425. L must not be 0.
  float p1 = float((e + (L - 2 * e) * progress) / L);
  // The same point measured on the border, which starts bt earlier: (0.37125 + 0.005) / 0.51,
  // about 0.738. With p1 instead, the two colour changes would not line up.
  float p2 = float((p1 * L + bt) / (L + 2 * bt));
  KyrUiThemeLayerList layers;
  layers.append(makeRoundedRectangleTrack(
      KyrText_make("Slider Track Border"),
      isHovered ? v.inactiveTrackBorderColorHovered : v.inactiveTrackBorderColor,
      isHovered ? v.activeTrackBorderColorHovered : v.activeTrackBorderColor, KyrPoint2d{0, 0}, 0,
      W, H, 1, v.trackCornerRoundness, orientation, p2));
  layers.append(makeRoundedRectangleTrack(
      KyrText_make("Slider Track"), isHovered ? v.inactiveTrackColorHovered : v.inactiveTrackColor,
      isHovered ? v.activeTrackColorHovered : v.activeTrackColor, KyrPoint2d{0, 0}, 0, w, h, 1,
      KyrUiThemeLayers_innerRoundness(H, bt, v.trackCornerRoundness), orientation, p1));

  // The handle, and a transparent spacer over its whole travel and the label's margin.
  Handle handle = handleFor(v, isHorizontal, hm, progress);
  float HX = float(handle.width + 2 * bh), HY = float(handle.height + 2 * bh);
  KyrColor handleColor = isPressed ? v.handleColorPressed
                         : isHovered ? v.handleColorHovered
                                     : v.handleColor;
  KyrColor handleBorderColor = isPressed ? v.handleBorderColorPressed
                               : isHovered ? v.handleBorderColorHovered
                                           : v.handleBorderColor;
  // Its size doesn't depend on progress, so the group's extent stays steady while the handle
  // moves. Dropping the centre by m / 2 puts the added margin wholly below: with the horizontal
  // defaults it is 0.08 high, from the handle's top edge at 0.035 down to −0.045.
  layers.append(KyrLayer_makeColor(KyrText_make("Spacer"), KyrColor{0, 0, 0, 0},
                                   KyrPoint2d{0, float(-m / 2)}, 0,
                                   isHorizontal ? float(HX + hm) : HX,
                                   isHorizontal ? float(HY + m) : float(HY + hm + m)));
  KyrUiThemeLayers_appendBorderedRectangle(layers, "Slider Handle Border", handleBorderColor,
                                           "Slider Handle", handleColor, handle.center,
                                           handle.width, handle.height, bh,
                                           v.handleCornerRoundness);

  // An empty label adds no layer, but the spacer keeps the margin either way.
  if (!KyrText_isEmpty(label)) {
    KyrFont font = KyrUiThemeLayers_tint(v.labelFont, isHovered ? v.labelColorHovered : v.labelColor);
    double a = isHorizontal ? D + bt : bt + L;
    // The vertical case takes the full travel rather than the handle's current place, so the label
    // stays put as progress changes.
    double b = isHorizontal ? v.handleHeight : hm + v.handleWidth;
    // The larger extent of track and handle decides. With the horizontal defaults a is 0.02 and b
    // + bh is 0.065, so y is −0.01 − 0.0325 = −0.0425.
    float y = float(-m - std::max(a, b + bh) / 2);
    layers.append(KyrUiThemeLayers_makeLabel(
        label, font, KyrAnchor_make(KyrHorizontalAlignment_Center, KyrVerticalAlignment_Top),
        KyrPoint3d{0, y, 0}));
  }

  // The position enters only here, through the group's transform; anchoring comes last because it
  // works on the finished group.
  KyrLayer group = KyrLayer_makeGroup(layers.list, KyrTransform2d_make(position, 0, KyrPoint2d{1, 1}));
  return KyrUiThemeLayers_anchor(group, renderedLayers, anchor);
}

// The point is taken relative to position, which stands for the slider's centre, and tested
// against the full rectangle, so the rounded-off corners count as inside. With a track of 0.5,
// progress 0.75, position x 0.2 and default sizes, the box spans x from 0.28625 to 0.35625.
bool KyrUiThemeSliderRounded::isPointInsideSliderHandle(KyrRenderedLayers, double trackLength,
                                                        double progress, KyrPoint2d position,
                                                        KyrAnchor, KyrOrientation orientation,
                                                        KyrPoint2d point) const {
  Handle handle = handleFor(values, orientation == KyrOrientation_Horizontal,
                            handleMovementLength(trackLength), progress);
  double bh = values.handleBorderThickness;
  KyrRectangle box = {handle.center,
                      KyrPoint2d{float(handle.width + 2 * bh), float(handle.height + 2 * bh)}};
  return KyrRectangle_isPointInside(box, KyrPoint2d{point.x - position.x, point.y - position.y});
}

// The arguments reach the member table by position, and neighbours often share a type, so a
// swapped pair would still compile and land in the wrong members.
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
    KyrReal marginBetweenTrackAndLabel) {
  return KyrUiTheme_make(new KyrUiThemeSliderRounded(KyrUiThemeMembers_make<Values>(
      KyrUiThemeSliderRounded::members(), labelFont, labelColor, labelColorHovered, handleWidth,
      handleHeight, handleBorderThickness, handleCornerRoundness, handleColor, handleColorHovered,
      handleColorPressed, handleBorderColor, handleBorderColorHovered, handleBorderColorPressed,
      trackDepth, trackBorderThickness, trackCornerRoundness, activeTrackColor,
      activeTrackColorHovered, activeTrackBorderColor, activeTrackBorderColorHovered,
      inactiveTrackColor, inactiveTrackColorHovered, inactiveTrackBorderColor,
      inactiveTrackBorderColorHovered, marginBetweenTrackAndLabel)));
}
