// The rounded button theme.

#include "node/kyr.ui/KyrUiThemeButtonRounded.h"

#include "common/KyrLog.h"
#include "library/KyrSceneText.h"
#include "node/kyr.ui/KyrUiThemeLayers.h"
#include "node/kyr.ui/KyrUiThemeRoundedMethods.h"

#include <cmath>
#include <cstring>

// Draws a push button as a bordered rounded box with an optional label, and defines the table of
// members behind the theme's values. JSON, comparison and the maker go through that table, while
// render only reads the resulting values. render picks colours from the hover and press flags,
// sizes the box around the measured text, builds border, background and text around a common
// origin, shifts them by the anchor and groups them. The table is defined ahead of the template's
// instantiation and the maker because its return type is deduced from its body.
const char *KyrUiThemeButtonRounded__moduleDetails =
    "{\"title\":\"UI Theme: Button, Rounded\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\",\"KyrLayer\",\"KyrSceneText\"]}";

namespace {

using Values = KyrUiThemeButtonRoundedValues;

}  // namespace

// The maker assigns its arguments to these rows by position, and its static check only counts
// them. Swapping two colour rows would still compile, but each colour would then land in the
// other's field.
const auto &KyrUiThemeButtonRounded::members() {
  // Built on the first call and kept, so the default font's name is retained once rather than on
  // every call.
  static const auto table = std::make_tuple(
      KyrUiThemeMember_real("minimumWidth", &Values::minimumWidth, 0.25),
      KyrUiThemeMember_real("minimumHeight", &Values::minimumHeight, 0.08),
      KyrUiThemeMember_font("labelFont", &Values::labelFont,
                            KyrUiThemeMembers_defaultFont(KyrHorizontalAlignment_Center)),
      KyrUiThemeMember_anchor("labelPosition", &Values::labelPosition, KyrAnchor_makeCentered()),
      KyrUiThemeMember_point("labelPadding", &Values::labelPadding, KyrPoint2d{0.03f, 0}),
      KyrUiThemeMember_color("labelColor", &Values::labelColor, KyrColor{1, 1, 1, 0.7f}),
      KyrUiThemeMember_color("labelColorHovered", &Values::labelColorHovered, KyrColor{1, 1, 1, 1}),
      KyrUiThemeMember_color("labelColorPressed", &Values::labelColorPressed, KyrColor{1, 1, 1, 1}),
      KyrUiThemeMember_color("backgroundColor", &Values::backgroundColor,
                             KyrColor{0.4f, 0.4f, 0.4f, 1}),
      KyrUiThemeMember_color("backgroundColorHovered", &Values::backgroundColorHovered,
                             KyrColor{0.4f, 0.42f, 0.44f, 1}),
      KyrUiThemeMember_color("backgroundColorPressed", &Values::backgroundColorPressed,
                             KyrColor{0.4f, 0.5f, 0.6f, 1}),
      KyrUiThemeMember_color("borderColor", &Values::borderColor, KyrColor{0.46f, 0.46f, 0.46f, 1}),
      KyrUiThemeMember_color("borderColorHovered", &Values::borderColorHovered,
                             KyrColor{0.46f, 0.48f, 0.49f, 1}),
      KyrUiThemeMember_color("borderColorPressed", &Values::borderColorPressed,
                             KyrColor{0.46f, 0.55f, 0.64f, 1}),
      KyrUiThemeMember_real("borderThickness", &Values::borderThickness, 0.005),
      KyrUiThemeMember_real("cornerRoundness", &Values::cornerRoundness, 0.5));
  return table;
}

// Emits the shared base's methods for this theme here, since other sources see only their
// declarations.
template class KyrUiThemeRounded<KyrUiThemeButtonRounded, KyrUiThemeButton, Values>;

namespace {

// The variable exists for its initialiser, which ties the type name to makeFromJson during static
// initialisation; nothing reads its value.
[[maybe_unused]] const bool registered = KyrSerializable::registerSubclass(
    KyrUiThemeButtonRounded::type, KyrUiThemeButtonRounded::makeFromJson);

// The pressed variant when pressed, else the hovered one when hovered, else the plain one.
KyrColor stateColor(KyrColor plain, KyrColor hovered, KyrColor pressed, bool isHovered,
                    bool isPressed) {
  return isPressed ? pressed : isHovered ? hovered : plain;
}

}  // namespace

// strdup gives the caller a heap copy of its own to free.
char *KyrUiThemeButtonRounded::getSummary() const { return strdup("Action Button Theme (Rounded)"); }

KyrLayer KyrUiThemeButtonRounded::render(KyrRenderedLayers renderedLayers, KyrText label,
                                         KyrPoint2d position, KyrAnchor anchor, bool isHovered,
                                         bool isPressed) const {
  const Values &v = values;
  bool hasLabel = KyrText_length(label) != 0;
  // A press can outlast the hover when the pointer is dragged off the control, so pressed must win
  // over plain as well as over hovered. All three colours are chosen from the same flags and
  // change together.
  KyrColor labelColor = stateColor(v.labelColor, v.labelColorHovered, v.labelColorPressed,
                                   isHovered, isPressed);
  KyrColor backgroundColor = stateColor(v.backgroundColor, v.backgroundColorHovered,
                                        v.backgroundColorPressed, isHovered, isPressed);
  KyrColor borderColor =
      stateColor(v.borderColor, v.borderColorHovered, v.borderColorPressed, isHovered, isPressed);

  // The box fits the text (as it scales with the scene, its size doesn't follow the window's)
  // and the minimum size, then the text with its padding on both sides.
  KyrPoint2d size = {0, 0};
  // Without a label, size stays zero and text stays null; the minimum size and the padding alone
  // then decide the box.
  float width = float(v.minimumWidth), height = float(v.minimumHeight);
  KyrSceneObject text = nullptr;
  if (hasLabel) {
    size = KyrRenderedLayers_getTextSize(renderedLayers, label, v.labelFont, true, true, 1, 0,
                                         INFINITY);
    // Taking the larger of minimum and text here keeps the box at least as big as the text even if
    // the padding is negative.
    width = fmaxf(float(v.minimumWidth), size.x);
    height = fmaxf(float(v.minimumHeight), size.y);
    // The tint goes onto a copy of the font and changes only its colour, so the size measured
    // above still holds. The text is anchored at its own labelPosition point, which the placement
    // further down relies on.
    text = KyrSceneText_make(label, KyrUiThemeLayers_tint(v.labelFont, labelColor), true, INFINITY,
                             v.labelPosition);
  }
  // With the default minimum 0.25 and padding 0.03, a text 0.24 wide needs 0.24 + 2 * 0.03 = 0.30
  // and widens the box, while one 0.10 wide needs 0.16 and the minimum stands.
  width = fmaxf(width, size.x + 2 * v.labelPadding.x);
  height = fmaxf(height, size.y + 2 * v.labelPadding.y);
  float outerWidth = float(2 * v.borderThickness + width);
  float outerHeight = float(2 * v.borderThickness + height);
  // A zero minimum height with no label, vertical padding or border ends here, for example. The
  // test comes before the rectangles are made, so the text is the only layer to free.
  if (KyrReal_areEqual(outerWidth, 0) || KyrReal_areEqual(outerHeight, 0)) {
    KyrUiThemeLayers_discard(text);
    return nullptr;
  }

  double bt = v.borderThickness;
  // With the defaults and no label the outer box is 0.26 by 0.09, so the background is 0.25 by
  // 0.08 and its roundness drops from 0.5 to 0.4375 to follow the border's corners.
  KyrLayer background = KyrUiThemeLayers_makeRoundedRectangle(
      "Button Background", backgroundColor, KyrPoint2d{0, 0}, outerWidth - 2 * bt,
      outerHeight - 2 * bt, KyrUiThemeLayers_innerRoundness(outerHeight, bt, v.cornerRoundness));
  KyrLayer border = KyrUiThemeLayers_makeRoundedRectangle(
      "Button Border", borderColor, KyrPoint2d{0, 0}, outerWidth, outerHeight, v.cornerRoundness);

  // The anchor's point of the button lies at the group's origin.
  KyrPoint2d anchorOffset = KyrAnchor_getOffset(anchor);
  // Both rectangles are centred on the origin, so one offset scaled by the outer size moves them
  // together; the text gets it too, or it would stay behind.
  KyrPoint3d offset = {anchorOffset.x * outerWidth, anchorOffset.y * outerHeight, 0};
  KyrSceneObject_translate(background, offset);
  KyrSceneObject_translate(border, offset);

  KyrUiThemeLayerList layers;
  // The border is a full rectangle, not a frame, so it goes in first and the smaller background
  // leaves just its rim showing.
  layers.append(border);
  layers.append(background);
  if (text) {
    // The label's anchor point sits at the matching point of the box, inset by half the padding.
    KyrPoint2d labelOffset = KyrAnchor_getOffset(v.labelPosition);
    KyrSceneObject_translate(text, offset);
    // The offset is negated because it leads from the box's centre out to the anchor point, the
    // reverse of the shift above.
    KyrSceneObject_translate(text, KyrPoint3d{-labelOffset.x * (outerWidth - v.labelPadding.x),
                                              -labelOffset.y * (outerHeight - v.labelPadding.y),
                                              0});
    layers.append(text);
  }
  // As the layers are already shifted, the position places the button's anchor point rather than
  // its centre.
  return KyrLayer_makeGroup(layers.list,
                            KyrTransform2d_make(position, 0, KyrPoint2d{1, 1}));
}

KyrUiTheme KyrUiTheme_makeButtonRounded(KyrReal minimumWidth, KyrReal minimumHeight,
                                        KyrFont labelFont, KyrAnchor labelPosition,
                                        KyrPoint2d labelPadding, KyrColor labelColor,
                                        KyrColor labelColorHovered, KyrColor labelColorPressed,
                                        KyrColor backgroundColor, KyrColor backgroundColorHovered,
                                        KyrColor backgroundColorPressed, KyrColor borderColor,
                                        KyrColor borderColorHovered, KyrColor borderColorPressed,
                                        KyrReal borderThickness, KyrReal cornerRoundness) {
  // The values are stored as given, without range checks; the theme's constructor then retains the
  // font's name.
  return KyrUiTheme_make(new KyrUiThemeButtonRounded(KyrUiThemeMembers_make<Values>(
      KyrUiThemeButtonRounded::members(), minimumWidth, minimumHeight, labelFont, labelPosition,
      labelPadding, labelColor, labelColorHovered, labelColorPressed, backgroundColor,
      backgroundColorHovered, backgroundColorPressed, borderColor, borderColorHovered,
      borderColorPressed, borderThickness, cornerRoundness)));
}
