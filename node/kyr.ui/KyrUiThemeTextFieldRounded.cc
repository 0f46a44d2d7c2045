// The rounded text-field theme.

#include "node/kyr.ui/KyrUiThemeTextFieldRounded.h"

#include "common/KyrLog.h"
#include "library/KyrSceneText.h"
#include "node/kyr.ui/KyrUiThemeLayers.h"
#include "node/kyr.ui/KyrUiThemeRoundedMethods.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Lays out a text field from measured text and returns its layers. render() picks the string and
// colours to show, measures the text, builds the box, cursor and selection round a common origin,
// then shifts them by the field's and the text's anchors and groups them. The cursor and
// highlights are placed with the same layout that goes out through outTextData. Colours, padding
// and corners come from the value struct described by the table in members().
const char *KyrUiThemeTextFieldRounded__moduleDetails =
    "{\"title\":\"UI Theme: Text Field, Rounded\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrUiTheme\",\"KyrLayer\",\"KyrSceneText\",\"KyrImageText\"]}";

namespace {

using Values = KyrUiThemeTextFieldRoundedValues;

}  // namespace

// The order here is the argument order of KyrUiTheme_makeTextFieldRounded, so fields, entries and
// arguments change together. The deduced return type requires this body to come before the
// instantiation below.
const auto &KyrUiThemeTextFieldRounded::members() {
  static const auto table = std::make_tuple(
      KyrUiThemeMember_font("font", &Values::font,
                            KyrUiThemeMembers_defaultFont(KyrHorizontalAlignment_Left)),
      KyrUiThemeMember_anchor("textAnchor", &Values::textAnchor,
                              KyrAnchor_make(KyrHorizontalAlignment_Left, KyrVerticalAlignment_Top)),
      KyrUiThemeMember_point("textPadding", &Values::textPadding, KyrPoint2d{0.02f, 0.01f}),
      KyrUiThemeMember_color("textColor", &Values::textColor, KyrColor{0, 0, 0, 0.7f}),
      KyrUiThemeMember_color("textColorHovered", &Values::textColorHovered, KyrColor{0, 0, 0, 0.8f}),
      KyrUiThemeMember_color("textColorActive", &Values::textColorActive, KyrColor{0, 0, 0, 1}),
      KyrUiThemeMember_color("backgroundColor", &Values::backgroundColor, KyrColor{1, 1, 1, 0.5f}),
      KyrUiThemeMember_color("backgroundColorHovered", &Values::backgroundColorHovered,
                             KyrColor{1, 1, 1, 0.6f}),
      KyrUiThemeMember_color("backgroundColorActive", &Values::backgroundColorActive,
                             KyrColor{1, 1, 1, 1}),
      KyrUiThemeMember_color("borderColor", &Values::borderColor, KyrColor{0.46f, 0.46f, 0.46f, 1}),
      KyrUiThemeMember_color("borderColorHovered", &Values::borderColorHovered,
                             KyrColor{0.46f, 0.48f, 0.49f, 1}),
      KyrUiThemeMember_color("borderColorActive", &Values::borderColorActive,
                             KyrColor{0.46f, 0.48f, 1, 1}),
      KyrUiThemeMember_real("borderThickness", &Values::borderThickness, 0.005),
      KyrUiThemeMember_color("cursorColor", &Values::cursorColor, KyrColor{0, 0, 0, 1}),
      KyrUiThemeMember_color("selectionColor", &Values::selectionColor, KyrColor{0.7f, 0.84f, 1, 1}),
      KyrUiThemeMember_real("cornerRoundness", &Values::cornerRoundness, 0.5));
  return table;
}

template class KyrUiThemeRounded<KyrUiThemeTextFieldRounded, KyrUiThemeTextField, Values>;

namespace {

[[maybe_unused]] const bool registered = KyrSerializable::registerSubclass(
    KyrUiThemeTextFieldRounded::type, KyrUiThemeTextFieldRounded::makeFromJson);

// Active wins over hovered.
KyrColor stateColor(KyrColor plain, KyrColor hovered, KyrColor active, bool isHovered,
                    bool isActive) {
  return isActive ? active : isHovered ? hovered : plain;
}

// A text held for one call.
struct HeldText {
  KyrText text;
  // Retaining gives a text made on the spot, such as the empty one in render(), a holder until the
  // scope ends.
  explicit HeldText(KyrText t) : text(t) { KyrText_retain(text); }
  // A copy would release the text a second time without having retained it.
  HeldText(const HeldText &) = delete;
  HeldText &operator=(const HeldText &) = delete;
  ~HeldText() { KyrText_release(text); }
};

// Clamps before the conversion, as −1 would otherwise become 4294967295.
uint32_t characterIndex(int32_t index) { return uint32_t(std::max(index, 0)); }

}  // namespace

char *KyrUiThemeTextFieldRounded::getSummary() const {
  return strdup("Text Field Theme (Rounded)");
}

// The order of work is fixed: measuring decides the box, the box decides the offsets, and the
// layers are moved before they are grouped. outTextData must point to storage: it is written on
// each call, with null when there is no layout.
KyrLayer KyrUiThemeTextFieldRounded::render(KyrPoint2d renderingSize, double backingScaleFactor,
                                            KyrText text, KyrText placeholder, int32_t lineCount,
                                            int32_t cursorIndex, int32_t selectionStart,
                                            int32_t selectionEnd, KyrPoint2d position,
                                            double width, KyrAnchor anchor, bool isHovered,
                                            bool isActive, KyrImageTextData *outTextData) const {
  const Values &v = values;
  double bt = v.borderThickness, px = v.textPadding.x, py = v.textPadding.y;
  double n = std::max(lineCount, 1);

  // The text, else the placeholder unless the field is being edited.
  bool hasText = KyrText_length(text) != 0;
  bool hasPlaceholder = KyrText_length(placeholder) != 0;
  HeldText drawn(hasText ? text
                 : hasPlaceholder && !isActive ? placeholder
                                                : KyrText_make(""));
  KyrFont font = KyrUiThemeLayers_tint(
      v.font, stateColor(v.textColor, v.textColorHovered, v.textColorActive, isHovered, isActive));
  // Fades the local font only. With the default plain text colour the placeholder's alpha is 0.7 ×
  // 0.25 = 0.175.
  if (!hasText)
    font.color.a *= 0.25f;

  // The box fits the field's width and n lines, or the text when it is wider.
  KyrImageTextData data =
      KyrImage_getTextImageData(drawn.text, font, backingScaleFactor, 1, 0, true);
  KyrPoint2d textSize;
  double boxWidth, boxHeight;
  KyrSceneObject textLayer = nullptr;
  if (data) {
    // The text layer below gets the same anchor, so the layout handed out and the drawn text
    // agree.
    data->anchor = v.textAnchor;
    // Must come before the sizes are read, since the box is computed in converted units.
    KyrImageTextData_convertToKyrCoordinates(data, renderingSize.x, backingScaleFactor);
    textSize = KyrPoint2d{float(data->width), float(data->height)};
    boxWidth = std::max(width, double(textSize.x));
    // Follows the requested line count, not the lines in the text: with a line height of 0.04,
    // three lines give 0.12.
    boxHeight = data->lineHeight * n;
    textLayer = KyrSceneText_make(drawn.text, font, true, INFINITY, v.textAnchor);
    KyrSceneObject_setName(textLayer, KyrText_make("Text"));
  } else {
    // Without a layout the font alone supplies the line height, so the box still has room for n
    // lines.
    double lineHeight = KyrImageText_getLineHeight(font, renderingSize.x, backingScaleFactor);
    textSize = KyrPoint2d{0, float(lineHeight)};
    boxWidth = std::max(width, 0.001);
    boxHeight = lineHeight * n;
  }

  KyrLayer cursor = nullptr;
  KyrUiThemeLayerList highlights;
  if (isActive) {
    // The cursor takes its height from this character in the field's font, and its width from half
    // the character's.
    KyrText bar = KyrText_make("|");
    KyrText_retain(bar);
    KyrPoint2d barSize = KyrImageText_getTextSize(bar, font, renderingSize.x, backingScaleFactor);
    KyrText_release(bar);
    KyrPoint2d center = {0, 0};
    if (data) {
      center = KyrImageTextData_getPositionForCharIndex(data, characterIndex(cursorIndex), nullptr);
      // The colour layer is placed by its centre, hence the lift by half a line.
      center.y += float(data->lineHeight / 2);
    }
    cursor = KyrLayer_makeColor(KyrText_make("Text Cursor"), v.cursorColor, center, 0,
                                barSize.x / 2, barSize.y);

    uint32_t length = uint32_t(KyrText_length(drawn.text));
    // The ends may come in either order. With length 5, start 7 and end 3, s is 5, e is 3, first
    // is 3 and count is 2. Equal ends give count 0 and no highlight.
    uint32_t s = std::min(characterIndex(selectionStart), length);
    uint32_t e = std::min(characterIndex(selectionEnd), length);
    uint32_t first = std::min(s, e), count = std::max(s, e) - first;
    if (data && count > 0) {
      uint32_t rectangleCount = 0;
      KyrRectangle *rectangles = KyrImageTextData_getRectsForHighlight(data, first, count,
                                                                       &rectangleCount);
      for (uint32_t i = 0; i < rectangleCount; ++i)
        highlights.append(KyrLayer_makeColor(
            KyrText_makeWithoutCopying(KyrText_format("Text Highlight %i", int(i))),
            v.selectionColor, rectangles[i].center, 0, rectangles[i].size.x,
            rectangles[i].size.y));
      free(rectangles);
    }
  }
  *outTextData = data;

  // Border and padding count on both sides. By default, a width of 0.5 and one line of 0.04 give W
  // = 0.01 + 0.04 + 0.5 = 0.55 and H = 0.01 + 0.02 + 0.04 = 0.07.
  double W = 2 * bt + 2 * px + boxWidth, H = 2 * bt + 2 * py + boxHeight;
  // Divided by the line count to offset the taller box: the default 0.5 becomes 0.125 at four
  // lines.
  double roundness = v.cornerRoundness / n;
  KyrLayer background = KyrUiThemeLayers_makeRoundedRectangle(
      "Text Field Background",
      stateColor(v.backgroundColor, v.backgroundColorHovered, v.backgroundColorActive, isHovered,
                 isActive),
      KyrPoint2d{0, 0}, W - 2 * bt, H - 2 * bt,
      KyrUiThemeLayers_innerRoundness(H, bt, roundness));
  KyrLayer border = KyrUiThemeLayers_makeRoundedRectangle(
      "Text Field Border",
      stateColor(v.borderColor, v.borderColorHovered, v.borderColorActive, isHovered, isActive),
      KyrPoint2d{0, 0}, W, H, roundness);

  // The anchor's point of the field lies at the position; the text block's anchor point at
  // the matching point of the padded interior, and the cursor and highlights (placed from the
  // text block's centre) with it.
  KyrPoint2d anchorOffset = KyrAnchor_getOffset(anchor);
  KyrPoint3d offset = {float(anchorOffset.x * W), float(anchorOffset.y * H), 0};
  KyrPoint2d textAnchorOffset = KyrAnchor_getOffset(v.textAnchor);
  KyrPoint3d textOffset = {float(-textAnchorOffset.x * (W - 2 * px)),
                           float(-textAnchorOffset.y * (H - 2 * py)), 0};
  // Adding the anchor's share of the text size leads from the anchor point to the block's centre.
  // With a horizontal text anchor offset of 0.5, W 0.55, px 0.02 and a text 0.2 wide, textOffset.x
  // is −0.5 × 0.51 = −0.255 and caretOffset.x is −0.155.
  KyrPoint3d caretOffset = {textOffset.x + textAnchorOffset.x * textSize.x,
                            textOffset.y + textAnchorOffset.y * textSize.y, 0};
  KyrList_KyrLayer highlightLayers = highlights.list;
  uint64_t highlightCount = KyrListGetCount_KyrLayer(highlightLayers);
  for (KyrLayer layer : {background, border, textLayer, cursor})
    KyrSceneObject_translate(layer, offset);
  KyrSceneObject_translate(textLayer, textOffset);
  KyrSceneObject_translate(cursor, caretOffset);
  // List positions start at 1. Highlights get both shifts, as the cursor did above.
  for (uint64_t i = 1; i <= highlightCount; ++i) {
    KyrSceneObject_translate(KyrListGetValue_KyrLayer(highlightLayers, i), offset);
    KyrSceneObject_translate(KyrListGetValue_KyrLayer(highlightLayers, i), caretOffset);
  }

  KyrUiThemeLayerList layers;
  // The border is a filled shape of the full size, so it goes in first and the smaller background
  // leaves its rim uncovered.
  layers.append(border);
  layers.append(background);
  if (hasText || hasPlaceholder) {
    for (uint64_t i = 1; i <= highlightCount; ++i)
      layers.append(KyrListGetValue_KyrLayer(highlightLayers, i));
    if (textLayer)
      layers.append(textLayer);
    if (cursor)
      layers.append(cursor);
  } else {
    // No group takes these layers, so they are disposed of here. There are no highlights in this
    // case, because the drawn text is empty.
    KyrUiThemeLayers_discard(textLayer);
    KyrUiThemeLayers_discard(cursor);
  }
  // The anchor is already part of the layers' offsets, so the group needs the position alone.
  return KyrLayer_makeGroup(layers.list, KyrTransform2d_make(position, 0, KyrPoint2d{1, 1}));
}

// The arguments must follow the order of members(); many neighbours are colours, which the
// compiler can't tell apart.
KyrUiTheme KyrUiTheme_makeTextFieldRounded(
    KyrFont font, KyrAnchor textAnchor, KyrPoint2d textPadding, KyrColor textColor,
    KyrColor textColorHovered, KyrColor textColorActive, KyrColor backgroundColor,
    KyrColor backgroundColorHovered, KyrColor backgroundColorActive, KyrColor borderColor,
    KyrColor borderColorHovered, KyrColor borderColorActive, KyrReal borderThickness,
    KyrColor cursorColor, KyrColor selectionColor, KyrReal cornerRoundness) {
  return KyrUiTheme_make(new KyrUiThemeTextFieldRounded(KyrUiThemeMembers_make<Values>(
      KyrUiThemeTextFieldRounded::members(), font, textAnchor, textPadding, textColor,
      textColorHovered, textColorActive, backgroundColor, backgroundColorHovered,
      backgroundColorActive, borderColor, borderColorHovered, borderColorActive, borderThickness,
      cursorColor, selectionColor, cornerRoundness)));
}
