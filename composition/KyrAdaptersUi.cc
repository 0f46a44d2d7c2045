// Adapters of the kyr.ui node classes: the themes, buttons, sliders and toggles of the
// control window.

#include "composition/KyrCompositionAdapters.h"
#include "library/KyrLayer.h"


using KyrUpdatedLayer = void (*)(KyrLayer);

#if __has_include("node/kyr.ui/kyr.ui.make.button.h")
#include "node/kyr.ui/kyr.ui.make.button.h"
// Ports: 1 window, 2 label, 3 anchor, 4 position, 5 theme; the triggers 6 updatedLayer, 7 pressed.
static void buttonInit(KyrCompositionCall &c) { c.result = kyr_ui_make_button__nodeInstanceInit(); }
// Unlike the slider and toggle adapters, this one passes no input event flags, so the button class
// gets the values of ports 1 to 5 but is not told which of them fired.
static void buttonEvent(KyrCompositionCall &c) {
  // The triggers come untyped from the call and are cast to the signature the class calls them
  // with: updatedLayer takes a layer, pressed takes nothing. A cast that doesn't match the
  // function behind the trigger would still compile, but calling through it is undefined
  // behaviour.
  kyr_ui_make_button__nodeInstanceEvent(
      c.instanceData, c.kyrInputData<KyrRenderedLayers>(1), c.kyrInputData<KyrText>(2), c.kyrInputData<KyrAnchor>(3),
      c.kyrInputData<KyrPoint2d>(4), c.kyrInputData<KyrUiTheme>(5), reinterpret_cast<KyrUpdatedLayer>(c.trigger(6)),
      reinterpret_cast<void (*)(void)>(c.trigger(7)));
}
static void buttonFini(KyrCompositionCall &c) { kyr_ui_make_button__nodeInstanceFini(c.instanceData); }
#define KYR_BUTTON                                            \
  {"kyr_ui_make_button__nodeInstanceInit", buttonInit},       \
      {"kyr_ui_make_button__nodeInstanceEvent", buttonEvent}, \
      {"kyr_ui_make_button__nodeInstanceFini", buttonFini},
#else
#define KYR_BUTTON
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.slider.h")
#include "node/kyr.ui/kyr.ui.make.slider.h"
// Ports: 1 window, 2 label, 3 setValue, 4 range, 5 orientation, 6 position, 7 trackLength,
// 8 theme; the triggers 9 updatedLayer, 10 changed.
static void sliderInit(KyrCompositionCall &c) {
  // The starting value (port 3) and the range (port 4) are needed already when the instance is
  // made; the event adapter passes both again on each call.
  c.result = kyr_ui_make_slider__nodeInstanceInit(c.kyrInputData<KyrReal>(3), c.kyrInputData<KyrRange>(4));
}
// The scrub slider goes through the event whose `changed` fires for the user's changes alone:
// the value it takes at start and when a step sets it back to 0 is no scrub, and must
// neither seek nor play.
template <decltype(&kyr_ui_make_slider__nodeInstanceEvent) event>
static void sliderEvent(KyrCompositionCall &c) {
  // Ports 1, 2 and 3 each go with their event flag right after the value, while the range and the
  // ports after it go by value alone. The template parameter has the type of the plain event
  // function, so any variant used here must keep exactly that signature, the order of values and
  // flags included.
  event(c.instanceData, c.kyrInputData<KyrRenderedLayers>(1), c.kyrInputEvent(1), c.kyrInputData<KyrText>(2),
        c.kyrInputEvent(2), c.kyrInputData<KyrReal>(3), c.kyrInputEvent(3), c.kyrInputData<KyrRange>(4),
        c.kyrInputData<KyrOrientation>(5), c.kyrInputData<KyrPoint2d>(6), c.kyrInputData<KyrReal>(7),
        c.kyrInputData<KyrUiTheme>(8), reinterpret_cast<KyrUpdatedLayer>(c.trigger(9)),
        reinterpret_cast<void (*)(KyrReal)>(c.trigger(10)));
}
static void sliderFini(KyrCompositionCall &c) { kyr_ui_make_slider__nodeInstanceFini(c.instanceData); }
// Two event names share one init and one fini, so both kinds of slider have the same instance and
// differ only in when `changed` fires. Each instantiation of the template is an ordinary function,
// which is what lets it stand in the table.
#define KYR_SLIDER                                                                      \
  {"kyr_ui_make_slider__nodeInstanceInit", sliderInit},                                 \
      {"kyr_ui_make_slider__nodeInstanceEvent", sliderEvent<kyr_ui_make_slider__nodeInstanceEvent>}, \
      {"kyr_ui_make_slider__nodeInstanceEventUserChanges",                              \
       sliderEvent<kyr_ui_make_slider__nodeInstanceEventUserChanges>},                  \
      {"kyr_ui_make_slider__nodeInstanceFini", sliderFini},
#else
#define KYR_SLIDER
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.toggle.h")
#include "node/kyr.ui/kyr.ui.make.toggle.h"
// Ports: 1 window, 2 label, 3 setValue, 4 anchor, 5 position, 6 theme; the triggers
// 7 updatedLayer, 8 changed, 9 turnedOn, 10 turnedOff.
static void toggleInit(KyrCompositionCall &c) {
  // Only the starting state (port 3) is needed to make the instance; window, label and theme first
  // arrive with the event.
  c.result = kyr_ui_make_toggle__nodeInstanceInit(c.kyrInputData<KyrBoolean>(3));
}
static void toggleEvent(KyrCompositionCall &c) {
  // Only setValue carries its event flag, which lets the class tell a newly set state from one
  // that is merely still on the port. Of the four triggers, `changed` passes the state as a
  // boolean, while turnedOn and turnedOff take nothing.
  kyr_ui_make_toggle__nodeInstanceEvent(
      c.instanceData, c.kyrInputData<KyrRenderedLayers>(1), c.kyrInputData<KyrText>(2), c.kyrInputData<KyrBoolean>(3),
      c.kyrInputEvent(3), c.kyrInputData<KyrAnchor>(4), c.kyrInputData<KyrPoint2d>(5), c.kyrInputData<KyrUiTheme>(6),
      reinterpret_cast<KyrUpdatedLayer>(c.trigger(7)), reinterpret_cast<void (*)(KyrBoolean)>(c.trigger(8)),
      reinterpret_cast<void (*)(void)>(c.trigger(9)), reinterpret_cast<void (*)(void)>(c.trigger(10)));
}
static void toggleFini(KyrCompositionCall &c) { kyr_ui_make_toggle__nodeInstanceFini(c.instanceData); }
#define KYR_TOGGLE                                            \
  {"kyr_ui_make_toggle__nodeInstanceInit", toggleInit},       \
      {"kyr_ui_make_toggle__nodeInstanceEvent", toggleEvent}, \
      {"kyr_ui_make_toggle__nodeInstanceFini", toggleFini},
#else
#define KYR_TOGGLE
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.theme.button.rounded2.h")
#include "node/kyr.ui/kyr.ui.make.theme.button.rounded2.h"
// The theme adapters keep no instance: each call builds the theme from its inputs alone and writes
// it to the last port, so one entry per class is enough, with no init or fini.
static void buttonTheme(KyrCompositionCall &c) {
  // Ports 6 to 14 are nine colours in a row, so two swapped port numbers would still compile and
  // show only as wrong colours.
  kyr_ui_make_theme_button_rounded2__nodeEvent(
      c.kyrInputData<KyrReal>(1), c.kyrInputData<KyrReal>(2), c.kyrInputData<KyrFont>(3), c.kyrInputData<KyrAnchor>(4),
      c.kyrInputData<KyrPoint2d>(5), c.kyrInputData<KyrColor>(6), c.kyrInputData<KyrColor>(7),
      c.kyrInputData<KyrColor>(8), c.kyrInputData<KyrColor>(9), c.kyrInputData<KyrColor>(10),
      c.kyrInputData<KyrColor>(11), c.kyrInputData<KyrColor>(12), c.kyrInputData<KyrColor>(13),
      c.kyrInputData<KyrColor>(14), c.kyrInputData<KyrReal>(15), c.kyrInputData<KyrReal>(16),
      c.kyrOutputData<KyrUiTheme>(17));
}
#define KYR_BUTTON_THEME {"kyr_ui_make_theme_button_rounded2__nodeEvent", buttonTheme},
#else
#define KYR_BUTTON_THEME
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.theme.slider.rounded.h")
#include "node/kyr.ui/kyr.ui.make.theme.slider.rounded.h"
static void sliderTheme(KyrCompositionCall &c) {
  // The types alternate in blocks: colours at 2 and 3, reals at 4 to 7, colours at 8 to 13, reals
  // at 14 to 16, colours at 17 to 24, a real at 25. The type given to each read must match its
  // port.
  kyr_ui_make_theme_slider_rounded__nodeEvent(
      c.kyrInputData<KyrFont>(1), c.kyrInputData<KyrColor>(2), c.kyrInputData<KyrColor>(3), c.kyrInputData<KyrReal>(4),
      c.kyrInputData<KyrReal>(5), c.kyrInputData<KyrReal>(6), c.kyrInputData<KyrReal>(7), c.kyrInputData<KyrColor>(8),
      c.kyrInputData<KyrColor>(9), c.kyrInputData<KyrColor>(10), c.kyrInputData<KyrColor>(11),
      c.kyrInputData<KyrColor>(12), c.kyrInputData<KyrColor>(13), c.kyrInputData<KyrReal>(14),
      c.kyrInputData<KyrReal>(15), c.kyrInputData<KyrReal>(16), c.kyrInputData<KyrColor>(17),
      c.kyrInputData<KyrColor>(18), c.kyrInputData<KyrColor>(19), c.kyrInputData<KyrColor>(20),
      c.kyrInputData<KyrColor>(21), c.kyrInputData<KyrColor>(22), c.kyrInputData<KyrColor>(23),
      c.kyrInputData<KyrColor>(24), c.kyrInputData<KyrReal>(25), c.kyrOutputData<KyrUiTheme>(26));
}
#define KYR_SLIDER_THEME {"kyr_ui_make_theme_slider_rounded__nodeEvent", sliderTheme},
#else
#define KYR_SLIDER_THEME
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.theme.toggle.rounded.h")
#include "node/kyr.ui/kyr.ui.make.theme.toggle.rounded.h"
static void toggleTheme(KyrCompositionCall &c) {
  // Colours fill ports 2 to 22 and reals 23 to 25, with the theme at 26 as for the slider; the
  // order within the blocks is this class's own.
  kyr_ui_make_theme_toggle_rounded__nodeEvent(
      c.kyrInputData<KyrFont>(1), c.kyrInputData<KyrColor>(2), c.kyrInputData<KyrColor>(3), c.kyrInputData<KyrColor>(4),
      c.kyrInputData<KyrColor>(5), c.kyrInputData<KyrColor>(6), c.kyrInputData<KyrColor>(7),
      c.kyrInputData<KyrColor>(8), c.kyrInputData<KyrColor>(9), c.kyrInputData<KyrColor>(10),
      c.kyrInputData<KyrColor>(11), c.kyrInputData<KyrColor>(12), c.kyrInputData<KyrColor>(13),
      c.kyrInputData<KyrColor>(14), c.kyrInputData<KyrColor>(15), c.kyrInputData<KyrColor>(16),
      c.kyrInputData<KyrColor>(17), c.kyrInputData<KyrColor>(18), c.kyrInputData<KyrColor>(19),
      c.kyrInputData<KyrColor>(20), c.kyrInputData<KyrColor>(21), c.kyrInputData<KyrColor>(22),
      c.kyrInputData<KyrReal>(23), c.kyrInputData<KyrReal>(24), c.kyrInputData<KyrReal>(25),
      c.kyrOutputData<KyrUiTheme>(26));
}
#define KYR_TOGGLE_THEME {"kyr_ui_make_theme_toggle_rounded__nodeEvent", toggleTheme},
#else
#define KYR_TOGGLE_THEME
#endif

// Each macro brings its own trailing comma or expands to nothing, so the names are joined without
// commas and the null pair follows directly. With none of the classes present that pair is still
// there, and the list is never empty.
KYR_ADAPTER_GROUP(KyrAdaptersUi,
                  KYR_BUTTON KYR_SLIDER KYR_TOGGLE KYR_BUTTON_THEME KYR_SLIDER_THEME KYR_TOGGLE_THEME{nullptr, nullptr});
