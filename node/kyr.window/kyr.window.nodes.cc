// The window-setting node classes.

#include "node/kyr.window/kyr.window.nodes.h"

#include "node/kyr.window/KyrWindowSetting.h"

#include <cmath>
#include <cstdint>

// Builds changed window descriptions, one setting at a time, beside the JSON texts that describe
// the nodes. Each event function starts from a zeroed property of its kind, fills in only the
// fields that kind uses, and has it appended to a copy, so the incoming description keeps its
// contents and can feed several nodes. Nothing is kept between calls; chaining the nodes is what
// gathers several settings in one description.
const char *kyr_window_aspectRatio2__moduleDetails = R"json({
  "title": "Lock Window Aspect Ratio",
  "description": "Keeps the window's content at a width-to-height ratio when it is resized.",
  "keywords": ["size", "proportion", "ratio", "resize", "constrain"],
  "version": "2.0.0",
  "dependencies": ["KyrWindowDescription"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

const char *kyr_window_position2__moduleDetails = R"json({
  "title": "Change Window Position",
  "description": "Places the window's content, its top-left corner measured from the top left of the primary screen.",
  "keywords": ["move", "place", "location", "origin", "coordinates"],
  "version": "2.0.0",
  "dependencies": ["KyrWindowDescription"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

const char *kyr_window_size2__moduleDetails = R"json({
  "title": "Change Window Size",
  "description": "Sets the size of the window's content.",
  "keywords": ["resize", "width", "height", "dimensions"],
  "version": "2.0.1",
  "dependencies": ["KyrWindowDescription"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

const char *kyr_window_fullscreen2__moduleDetails = R"json({
  "title": "Change Window Screen",
  "description": "Shows the window full screen on a screen, or as a window.",
  "keywords": ["full screen", "display", "monitor", "projector", "windowed"],
  "version": "2.0.0",
  "dependencies": ["KyrWindowDescription", "KyrScreen"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

const char *kyr_window_level__moduleDetails = R"json({
  "title": "Change Window Level",
  "description": "Puts the window behind other windows, among them, or floating above them.",
  "keywords": ["float", "above", "below", "front", "back", "order"],
  "version": "1.0.0",
  "dependencies": ["KyrWindowDescription"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

namespace {

// Toward zero; a coordinate that is no number counts as 0, one too large for the integer
// as its largest value.
KyrInteger truncated(float value) {
  // NaN must be caught first: it compares false with both limits below and would otherwise reach
  // the cast, which is undefined for it.
  if (std::isnan(value))
    return 0;
  // The limit lies a little under 2^63 (about 9.223e18), so whatever passes both tests fits the
  // integer. Infinity ends here too, and converting it would be undefined.
  if (value >= 9.2e18f)
    return INT64_MAX;
  if (value <= -9.2e18f)
    return INT64_MIN;
  // The cast drops the fraction: 12.9 gives 12 and -12.9 gives -12, not -13.
  return static_cast<KyrInteger>(value);
}

}  // namespace

void kyr_window_aspectRatio2__nodeEvent(KyrWindowDescription windowDescription, KyrReal width,
                                        KyrReal height,
                                        KyrWindowDescription *changedWindowDescription) {
  KyrWindowProperty property = KyrWindowSetting_makeProperty(KyrWindowProperty_AspectRatio);
  // For example 1920 by 1080 gives about 1.78. The operands are reals, so no fraction is lost, and
  // the quotient is stored without a range check.
  property.aspectRatio = width / height;
  *changedWindowDescription = KyrWindowSetting_append(windowDescription, property);
}

void kyr_window_position2__nodeEvent(KyrWindowDescription windowDescription, KyrPoint2d topLeft,
                                     KyrCoordinateUnit unit,
                                     KyrWindowDescription *changedWindowDescription) {
  KyrWindowProperty property = KyrWindowSetting_makeProperty(KyrWindowProperty_Position);
  property.unit = unit;
  // The point holds real coordinates while the property takes whole ones, so a top left of (100.7,
  // -20.5) is stored as left 100 and top -20, in the unit given.
  property.left = truncated(topLeft.x);
  property.top = truncated(topLeft.y);
  *changedWindowDescription = KyrWindowSetting_append(windowDescription, property);
}

void kyr_window_size2__nodeEvent(KyrWindowDescription windowDescription, KyrInteger width,
                                 KyrInteger height, KyrCoordinateUnit unit,
                                 KyrWindowDescription *changedWindowDescription) {
  KyrWindowProperty property = KyrWindowSetting_makeProperty(KyrWindowProperty_Size);
  property.unit = unit;
  // The sizes are already integers and need no conversion; zero or negative values are passed on
  // as they are.
  property.width = width;
  property.height = height;
  *changedWindowDescription = KyrWindowSetting_append(windowDescription, property);
}

void kyr_window_fullscreen2__nodeEvent(KyrWindowDescription windowDescription,
                                       KyrBoolean fullscreen, KyrScreen screen,
                                       KyrWindowDescription *changedWindowDescription) {
  KyrWindowProperty property = KyrWindowSetting_makeProperty(KyrWindowProperty_FullScreen);
  property.fullScreen = fullscreen;
  // The screen is stored even when fullscreen is false, so whoever applies the property has to
  // look at the flag as well.
  property.screen = screen;
  *changedWindowDescription = KyrWindowSetting_append(windowDescription, property);
}

void kyr_window_level__nodeEvent(KyrWindowDescription windowDescription, KyrInteger level,
                                 KyrWindowDescription *changedWindowDescription) {
  KyrWindowProperty property = KyrWindowSetting_makeProperty(KyrWindowProperty_Level);
  // The levels are matched exactly, not as ranges: 9, 11 and -1 all float, and only 10 itself
  // gives a normal window.
  property.level = level == 0    ? KyrWindowLevel_Background
                   : level == 10 ? KyrWindowLevel_Normal
                                 : KyrWindowLevel_Floating;
  *changedWindowDescription = KyrWindowSetting_append(windowDescription, property);
}
