// Adapters of the kyr.ui node classes: the themes, buttons, sliders and toggles of the
// control window.

#include "composition/KyrCompositionAdapters.h"
#include "library/KyrLayer.h"


using KyrUpdatedLayer = void (*)(KyrLayer);

#if __has_include("node/kyr.ui/kyr.ui.make.button.h")
#include "node/kyr.ui/kyr.ui.make.button.h"
// Ports: 1 window, 2 label, 3 anchor, 4 position, 5 theme; the triggers 6 updatedLayer, 7 pressed.
static void buttonInit(KyrCompositionCall &c) { c.result = kyr_ui_make_button__nodeInstanceInit(); }
static void buttonEvent(KyrCompositionCall &c) {
  kyr_ui_make_button__nodeInstanceEvent(c.instanceData, c.data<KyrRenderedLayers>(1), c.data<KyrText>(2),
                                        c.data<KyrAnchor>(3), c.data<KyrPoint2d>(4), c.data<KyrUiTheme>(5),
                                        reinterpret_cast<KyrUpdatedLayer>(c.trigger(6)),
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
  c.result = kyr_ui_make_slider__nodeInstanceInit(c.data<KyrReal>(3), c.data<KyrRange>(4));
}
// The scrub slider goes through the event whose `changed` fires for the user's changes alone:
// the value it takes at start and when a step sets it back to 0 is no scrub, and must
// neither seek nor play.
template <decltype(&kyr_ui_make_slider__nodeInstanceEvent) event>
static void sliderEvent(KyrCompositionCall &c) {
  event(c.instanceData, c.data<KyrRenderedLayers>(1), c.event(1), c.data<KyrText>(2), c.event(2), c.data<KyrReal>(3),
        c.event(3), c.data<KyrRange>(4), c.data<KyrOrientation>(5), c.data<KyrPoint2d>(6), c.data<KyrReal>(7),
        c.data<KyrUiTheme>(8), reinterpret_cast<KyrUpdatedLayer>(c.trigger(9)),
        reinterpret_cast<void (*)(KyrReal)>(c.trigger(10)));
}
static void sliderFini(KyrCompositionCall &c) { kyr_ui_make_slider__nodeInstanceFini(c.instanceData); }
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
static void toggleInit(KyrCompositionCall &c) { c.result = kyr_ui_make_toggle__nodeInstanceInit(c.data<KyrBoolean>(3)); }
static void toggleEvent(KyrCompositionCall &c) {
  kyr_ui_make_toggle__nodeInstanceEvent(c.instanceData, c.data<KyrRenderedLayers>(1), c.data<KyrText>(2),
                                        c.data<KyrBoolean>(3), c.event(3), c.data<KyrAnchor>(4),
                                        c.data<KyrPoint2d>(5), c.data<KyrUiTheme>(6),
                                        reinterpret_cast<KyrUpdatedLayer>(c.trigger(7)),
                                        reinterpret_cast<void (*)(KyrBoolean)>(c.trigger(8)),
                                        reinterpret_cast<void (*)(void)>(c.trigger(9)),
                                        reinterpret_cast<void (*)(void)>(c.trigger(10)));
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
static void buttonTheme(KyrCompositionCall &c) {
  kyr_ui_make_theme_button_rounded2__nodeEvent(
      c.data<KyrReal>(1), c.data<KyrReal>(2), c.data<KyrFont>(3), c.data<KyrAnchor>(4), c.data<KyrPoint2d>(5),
      c.data<KyrColor>(6), c.data<KyrColor>(7), c.data<KyrColor>(8), c.data<KyrColor>(9), c.data<KyrColor>(10),
      c.data<KyrColor>(11), c.data<KyrColor>(12), c.data<KyrColor>(13), c.data<KyrColor>(14), c.data<KyrReal>(15),
      c.data<KyrReal>(16), c.output<KyrUiTheme>(17));
}
#define KYR_BUTTON_THEME {"kyr_ui_make_theme_button_rounded2__nodeEvent", buttonTheme},
#else
#define KYR_BUTTON_THEME
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.theme.slider.rounded.h")
#include "node/kyr.ui/kyr.ui.make.theme.slider.rounded.h"
static void sliderTheme(KyrCompositionCall &c) {
  kyr_ui_make_theme_slider_rounded__nodeEvent(
      c.data<KyrFont>(1), c.data<KyrColor>(2), c.data<KyrColor>(3), c.data<KyrReal>(4), c.data<KyrReal>(5),
      c.data<KyrReal>(6), c.data<KyrReal>(7), c.data<KyrColor>(8), c.data<KyrColor>(9), c.data<KyrColor>(10),
      c.data<KyrColor>(11), c.data<KyrColor>(12), c.data<KyrColor>(13), c.data<KyrReal>(14), c.data<KyrReal>(15),
      c.data<KyrReal>(16), c.data<KyrColor>(17), c.data<KyrColor>(18), c.data<KyrColor>(19), c.data<KyrColor>(20),
      c.data<KyrColor>(21), c.data<KyrColor>(22), c.data<KyrColor>(23), c.data<KyrColor>(24), c.data<KyrReal>(25),
      c.output<KyrUiTheme>(26));
}
#define KYR_SLIDER_THEME {"kyr_ui_make_theme_slider_rounded__nodeEvent", sliderTheme},
#else
#define KYR_SLIDER_THEME
#endif

#if __has_include("node/kyr.ui/kyr.ui.make.theme.toggle.rounded.h")
#include "node/kyr.ui/kyr.ui.make.theme.toggle.rounded.h"
static void toggleTheme(KyrCompositionCall &c) {
  kyr_ui_make_theme_toggle_rounded__nodeEvent(
      c.data<KyrFont>(1), c.data<KyrColor>(2), c.data<KyrColor>(3), c.data<KyrColor>(4), c.data<KyrColor>(5),
      c.data<KyrColor>(6), c.data<KyrColor>(7), c.data<KyrColor>(8), c.data<KyrColor>(9), c.data<KyrColor>(10),
      c.data<KyrColor>(11), c.data<KyrColor>(12), c.data<KyrColor>(13), c.data<KyrColor>(14), c.data<KyrColor>(15),
      c.data<KyrColor>(16), c.data<KyrColor>(17), c.data<KyrColor>(18), c.data<KyrColor>(19), c.data<KyrColor>(20),
      c.data<KyrColor>(21), c.data<KyrColor>(22), c.data<KyrReal>(23), c.data<KyrReal>(24), c.data<KyrReal>(25),
      c.output<KyrUiTheme>(26));
}
#define KYR_TOGGLE_THEME {"kyr_ui_make_theme_toggle_rounded__nodeEvent", toggleTheme},
#else
#define KYR_TOGGLE_THEME
#endif

KYR_ADAPTER_GROUP(KyrAdaptersUi,
                  KYR_BUTTON KYR_SLIDER KYR_TOGGLE KYR_BUTTON_THEME KYR_SLIDER_THEME KYR_TOGGLE_THEME{nullptr, nullptr});
