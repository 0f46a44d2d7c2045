// The rounded toggle theme.

#include "node/kyr.ui/KyrUiThemeToggleRounded.h"

#include "common/KyrLog.h"
#include "library/KyrImageText.h"
#include "library/KyrSceneText.h"
#include "node/kyr.ui/KyrUiThemeLayers.h"
#include "node/kyr.ui/KyrUiThemeRoundedMethods.h"
#include "platform/app/KyrApp.h"
#include "type/KyrTransform.h"

#include <cmath>
#include <cstring>

// Draws an on/off checkbox with a text label as a tree of layers, sized from the label font's line
// height and coloured by the hovered, pressed and toggled flags. One member table ties JSON keys
// to fields and defaults, and the factory function at the end fills a theme's values through that
// same table. Rendering picks the colours, measures the box, builds the layers around the origin,
// shifts them so that box and text are centred, and anchors the result last. It only reads the
// stored values and keeps nothing between calls.
const char *KyrUiThemeToggleRounded__moduleDetails =
    "{\"title\":\"UI Theme: Toggle, Rounded\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\",\"KyrLayer\",\"KyrSceneText\",\"KyrImageText\"]}";

namespace {

using Values = KyrUiThemeToggleRoundedValues;

}  // namespace

const auto &KyrUiThemeToggleRounded::members() {
  // Built once, on the first call, and shared by reference from then on. Its order is also the
  // order in which KyrUiTheme_makeToggleRounded passes its values, so a member added here needs
  // the same place there. Among the label's default colours only the alpha differs: 0.7 plain, 0.8
  // hovered or toggled, 0.9 pressed or toggled and hovered.
  static const auto table = std::make_tuple(
      KyrUiThemeMember_font("labelFont", &Values::labelFont,
                            KyrUiThemeMembers_defaultFont(KyrHorizontalAlignment_Center)),
      KyrUiThemeMember_color("labelColor", &Values::labelColor, KyrColor{0.7f, 0.7f, 0.7f, 0.7f}),
      KyrUiThemeMember_color("labelColorHovered", &Values::labelColorHovered,
                             KyrColor{0.7f, 0.7f, 0.7f, 0.8f}),
      KyrUiThemeMember_color("labelColorPressed", &Values::labelColorPressed,
                             KyrColor{0.7f, 0.7f, 0.7f, 0.9f}),
      KyrUiThemeMember_color("labelColorToggled", &Values::labelColorToggled,
                             KyrColor{0.7f, 0.7f, 0.7f, 0.8f}),
      KyrUiThemeMember_color("labelColorToggledAndHovered", &Values::labelColorToggledAndHovered,
                             KyrColor{0.7f, 0.7f, 0.7f, 0.9f}),
      KyrUiThemeMember_color("checkmarkColor", &Values::checkmarkColor, KyrColor{1, 1, 1, 0.9f}),
      KyrUiThemeMember_color("checkmarkColorHovered", &Values::checkmarkColorHovered,
                             KyrColor{1, 1, 1, 1}),
      KyrUiThemeMember_color("checkmarkColorPressed", &Values::checkmarkColorPressed,
                             KyrColor{1, 1, 1, 0.9f}),
      KyrUiThemeMember_color("checkmarkBorderColor", &Values::checkmarkBorderColor,
                             KyrColor{0, 0, 0, 0.5f}),
      KyrUiThemeMember_color("checkmarkBorderColorHovered", &Values::checkmarkBorderColorHovered,
                             KyrColor{0, 0, 0, 0.5f}),
      KyrUiThemeMember_color("checkmarkBorderColorPressed", &Values::checkmarkBorderColorPressed,
                             KyrColor{0, 0, 0, 1}),
      KyrUiThemeMember_color("checkboxBackgroundColor", &Values::checkboxBackgroundColor,
                             KyrColor{0.4f, 0.4f, 0.4f, 1}),
      KyrUiThemeMember_color("checkboxBackgroundColorHovered",
                             &Values::checkboxBackgroundColorHovered,
                             KyrColor{0.43f, 0.43f, 0.43f, 1}),
      KyrUiThemeMember_color("checkboxBackgroundColorPressed",
                             &Values::checkboxBackgroundColorPressed, KyrColor{0.4f, 0.5f, 0.6f, 1}),
      KyrUiThemeMember_color("checkboxBackgroundColorToggled",
                             &Values::checkboxBackgroundColorToggled, KyrColor{0.4f, 0.6f, 0.8f, 1}),
      KyrUiThemeMember_color("checkboxBackgroundColorToggledAndHovered",
                             &Values::checkboxBackgroundColorToggledAndHovered,
                             KyrColor{0.4f, 0.62f, 0.84f, 1}),
      KyrUiThemeMember_color("checkboxBorderColor", &Values::checkboxBorderColor,
                             KyrColor{0.46f, 0.46f, 0.46f, 1}),
      KyrUiThemeMember_color("checkboxBorderColorHovered", &Values::checkboxBorderColorHovered,
                             KyrColor{0.46f, 0.48f, 0.49f, 1}),
      KyrUiThemeMember_color("checkboxBorderColorPressed", &Values::checkboxBorderColorPressed,
                             KyrColor{0.46f, 0.55f, 0.64f, 1}),
      KyrUiThemeMember_color("checkboxBorderColorToggled", &Values::checkboxBorderColorToggled,
                             KyrColor{0.46f, 0.64f, 0.82f, 1}),
      KyrUiThemeMember_color("checkboxBorderColorToggledAndHovered",
                             &Values::checkboxBorderColorToggledAndHovered,
                             KyrColor{0.46f, 0.66f, 0.86f, 1}),
      KyrUiThemeMember_real("checkboxBorderThickness", &Values::checkboxBorderThickness, 0.005),
      KyrUiThemeMember_real("checkboxCornerRoundness", &Values::checkboxCornerRoundness, 0.5),
      KyrUiThemeMember_real("marginBetweenCheckboxAndLabel", &Values::marginBetweenCheckboxAndLabel,
                            0.025));
  return table;
}

// Has to stay below members(): that function's return type is deduced, so it can't be used before
// its body has been seen.
template class KyrUiThemeRounded<KyrUiThemeToggleRounded, KyrUiThemeToggle, Values>;

namespace {

// The registration is a side effect of initialising this constant. Nothing reads the result, hence
// maybe_unused.
[[maybe_unused]] const bool registered = KyrSerializable::registerSubclass(
    KyrUiThemeToggleRounded::type, KyrUiThemeToggleRounded::makeFromJson);

// The colour of a member with all five state variants: pressed wins, then toggled and
// hovered, toggled, hovered.
struct StateColors {
  // The braced lists in render fill these by position. All five have the same type, so another
  // order here would still compile and swap colours silently.
  KyrColor plain, hovered, pressed, toggled, toggledAndHovered;
};

KyrColor stateColor(const StateColors &c, bool isHovered, bool isPressed, bool isToggled) {
  // Pressed hides the toggle state: while held down, a box that is on and one that is off get the
  // same colours, and only the checkmark tells them apart.
  if (isPressed)
    return c.pressed;
  if (isToggled)
    return isHovered ? c.toggledAndHovered : c.toggled;
  return isHovered ? c.hovered : c.plain;
}

// The checkmark's colours have no toggled variants.
KyrColor checkmarkStateColor(KyrColor plain, KyrColor hovered, KyrColor pressed, bool isHovered,
                             bool isPressed) {
  // No toggled flag is needed here, as render makes a checkmark only while toggled. One that is
  // both pressed and hovered takes the pressed colour.
  return isPressed ? pressed : isHovered ? hovered : plain;
}

}  // namespace

// strdup allocates the copy with malloc, so whoever receives it has to free it.
char *KyrUiThemeToggleRounded::getSummary() const { return strdup("Toggle Button Theme (Rounded)"); }

// Lays everything out with the checkbox centred on 0,0 and moves the finished group afterwards, so
// the offsets below are relative to the middle of the box and not to the position.
KyrLayer KyrUiThemeToggleRounded::render(KyrRenderedLayers renderedLayers, KyrText label,
                                         KyrPoint2d position, KyrAnchor anchor, bool isHovered,
                                         bool isPressed, bool isToggled) const {
  const Values &v = values;
  // Decides only whether a text layer is added. The spacer and the centring count the margin with
  // or without a label.
  bool hasLabel = KyrText_length(label) != 0;
  KyrColor labelColor =
      stateColor({v.labelColor, v.labelColorHovered, v.labelColorPressed, v.labelColorToggled,
                  v.labelColorToggledAndHovered},
                 isHovered, isPressed, isToggled);
  KyrColor backgroundColor = stateColor(
      {v.checkboxBackgroundColor, v.checkboxBackgroundColorHovered,
       v.checkboxBackgroundColorPressed, v.checkboxBackgroundColorToggled,
       v.checkboxBackgroundColorToggledAndHovered},
      isHovered, isPressed, isToggled);
  KyrColor borderColor =
      stateColor({v.checkboxBorderColor, v.checkboxBorderColorHovered, v.checkboxBorderColorPressed,
                  v.checkboxBorderColorToggled, v.checkboxBorderColorToggledAndHovered},
                 isHovered, isPressed, isToggled);

  // The checkbox is a square 0.6 of the label's line height, measured against the default
  // window so that it doesn't follow the window's size, as the label's text doesn't.
  double bt = v.checkboxBorderThickness, margin = v.marginBetweenCheckboxAndLabel;
  double lineHeight = KyrImageText_getLineHeight(v.labelFont, KyrGraphicsWindowDefaultWidth, 1);
  // With a line height of 0.05 and a border of 0.005, side is 0.03 and outer, which adds the
  // border on both sides, is 0.04.
  float side = float(0.6 * lineHeight);
  float outer = float(2 * bt + side);

  // The checkmark reaches out of the box to the top right; the spacer covers it and the margin.
  float c = 0.15f * outer;
  // For outer 0.04 and margin 0.025, c is 0.006 and the spacer is 0.071 wide around x 0.0185, so
  // it runs from -0.017 to 0.054. The checkmark, 0.046 wide around 0.006, runs from -0.017 to
  // 0.029, so the spacer ends exactly one margin further right. It is added whether toggled or
  // not, which keeps the space taken up from changing with the state.
  KyrLayer spacer = KyrLayer_makeColor(KyrText_make("Spacer"), KyrColor{0, 0, 0, 0},
                                       KyrPoint2d{float(c + 0.5 * margin), c}, 0,
                                       1.15 * outer + margin, 1.15 * outer);
  KyrLayer checkmark = nullptr;
  if (isToggled)
    checkmark = KyrLayer_makeCheckmark(
        KyrText_make("Checkmark"),
        checkmarkStateColor(v.checkmarkColor, v.checkmarkColorHovered, v.checkmarkColorPressed,
                            isHovered, isPressed),
        checkmarkStateColor(v.checkmarkBorderColor, v.checkmarkBorderColorHovered,
                            v.checkmarkBorderColorPressed, isHovered, isPressed),
        0.01, KyrPoint2d{c, c}, 0, 1.15 * outer, 1.15 * outer);

  KyrUiThemeLayerList layers;
  layers.append(spacer);
  // The size passed is the box without its border, whose thickness goes in separately: 0.04 - 2 *
  // 0.005 gives the side of 0.03 again.
  KyrUiThemeLayers_appendBorderedRectangle(layers, "Checkbox Border", borderColor,
                                           "Checkbox Background", backgroundColor,
                                           KyrPoint2d{0, 0}, outer - 2 * bt, outer - 2 * bt, bt,
                                           v.checkboxCornerRoundness);
  // A checkmark that isn't populated stays out of the list, so the group never gets it and it goes
  // to discard instead.
  if (KyrLayer_isPopulated(checkmark))
    layers.append(checkmark);
  else
    KyrUiThemeLayers_discard(checkmark);
  // The text starts one margin past the box's right edge, at 0.5 * 0.04 + 0.025 = 0.045 in the
  // example above. The y offset lowers it slightly and grows with the font: a point size of 18
  // gives -0.0018.
  if (hasLabel)
    layers.append(KyrUiThemeLayers_makeLabel(
        label, KyrUiThemeLayers_tint(v.labelFont, labelColor),
        KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Center),
        KyrPoint3d{float(0.5 * outer + margin), float(-0.0001 * v.labelFont.pointSize), 0}));
  KyrLayer inner = KyrLayer_makeGroup(layers.list, KyrTransform2d_make(position, 0, KyrPoint2d{1, 1}));

  // Checkbox, margin and text centred together on the position.
  float textWidth = KyrRenderedLayers_getTextSize(renderedLayers, label, v.labelFont, true, true,
                                                  1, 0, INFINITY)
                        .x;
  // Before this shift the content runs from -0.5 * outer to 0.5 * outer + margin + textWidth, so
  // its middle lies right of the position by half of margin plus textWidth. With outer 0.04,
  // margin 0.025 and a text 0.1 wide, the shift is 0.02 - 0.0825 = -0.0625.
  KyrSceneObject_translate(
      inner, KyrPoint3d{float(0.5 * outer - 0.5 * (textWidth + outer + margin)), 0, 0});

  // Anchoring follows the centring because it has to work on the group where it finally lies, text
  // included.
  KyrLayer anchored = KyrUiThemeLayers_anchor(inner, renderedLayers, anchor);
  if (!anchored)
    return nullptr;
  // The position and the centring shift stay on the inner group, while the group returned has an
  // identity transform of its own.
  KyrUiThemeLayerList outerLayers;
  outerLayers.append(anchored);
  return KyrLayer_makeGroup(outerLayers.list, KyrTransform2d_makeIdentity());
}

// The values reach KyrUiThemeMembers_make by position, so this signature, the call below and the
// member table must keep one order. Twenty-one neighbouring parameters are all KyrColor, so two
// swapped ones would still compile.
KyrUiTheme KyrUiTheme_makeToggleRounded(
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
    KyrReal checkboxCornerRoundness, KyrReal marginBetweenCheckboxAndLabel) {
  return KyrUiTheme_make(new KyrUiThemeToggleRounded(KyrUiThemeMembers_make<Values>(
      KyrUiThemeToggleRounded::members(), labelFont, labelColor, labelColorHovered,
      labelColorPressed, labelColorToggled, labelColorToggledAndHovered, checkmarkColor,
      checkmarkColorHovered, checkmarkColorPressed, checkmarkBorderColor,
      checkmarkBorderColorHovered, checkmarkBorderColorPressed, checkboxBackgroundColor,
      checkboxBackgroundColorHovered, checkboxBackgroundColorPressed,
      checkboxBackgroundColorToggled, checkboxBackgroundColorToggledAndHovered, checkboxBorderColor,
      checkboxBorderColorHovered, checkboxBorderColorPressed, checkboxBorderColorToggled,
      checkboxBorderColorToggledAndHovered, checkboxBorderThickness, checkboxCornerRoundness,
      marginBetweenCheckboxAndLabel)));
}
