// Node class kyr.ui.make.button: a push button drawn by a button theme.

#include "node/kyr.ui/kyr.ui.make.button.h"

#include "common/KyrLog.h"
#include "node/kyr.ui/KyrUiControl.h"

// Runs a push button: each event takes in the inputs, works through the new pointer interactions,
// and redraws through the button theme only if needed. The hover and press state lives in the
// instance's control record, which carries it from one event to the next.
const char *kyr_ui_make_button__moduleDetails =
    "{\"title\":\"Make Action Button\","
    "\"description\":\"Creates a button that fires an event when clicked, drawn in a window as "
    "a layer.\",\"keywords\":[\"gui\",\"user interface\",\"interact\",\"widget\",\"control\","
    "\"press\",\"click\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrUiTheme\","
    "\"KyrRenderedLayers\",\"KyrLayer\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false}}";

void *kyr_ui_make_button__nodeInstanceInit(void) {
  return KyrUiControl_makeInstance(sizeof(KyrUiControl));
}

void kyr_ui_make_button__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                           KyrText label, KyrAnchor anchor, KyrPoint2d position,
                                           KyrUiTheme theme,
                                           void (*updatedLayer)(KyrLayer layer),
                                           void (*pressed)(void)) {
  auto *control = static_cast<KyrUiControl *>(*instanceData);
  KyrUiControl_takeWindow(control, window);
  // The results are joined with |= and not ||, so that each input is stored even when an earlier
  // one has already changed the look.
  bool lookChanged = KyrUiControl_takeLabel(control, label);
  lookChanged |= KyrUiControl_takeAnchor(control, anchor);
  lookChanged |= KyrUiControl_takePosition(control, position);
  lookChanged |= KyrUiControl_takeTheme(control, theme);
  // Built after takeTheme, so it selects from the theme just stored.
  KyrUiControlTheme selected(control->theme, "KyrUiThemeButton");

  bool isHovered = control->isHovered, isPressed = control->isPressed;
  // Clicks are reported during the walk, before any drawing, so pressed fires even when no layer
  // can be made.
  KyrUiControl_walk(control, KyrUiControl_takeNewInteractions(control), &isHovered, &isPressed,
                    [&] { pressed(); });
  // Saved ahead of the early returns below, so the state isn't lost when nothing is drawn.
  control->isHovered = isHovered;
  control->isPressed = isPressed;

  if (!KyrUiControl_needsDrawing(control, lookChanged, isHovered, isPressed))
    return;
  const KyrUiThemeButton *button = selected.as<KyrUiThemeButton>();
  if (!button) {
    KYR_LOG("The theme chosen for a button is no button theme.");
    return;
  }
  KyrLayer layer = button->render(control->renderedLayers, control->label, control->position,
                                  control->anchor, isHovered, isPressed);
  if (!layer)
    return;  // nothing to draw yet; the next event tries again
  // Reached only with a layer in hand, so a failed render is never recorded as drawn.
  KyrUiControl_didDraw(control, layer, isHovered, isPressed);
  updatedLayer(layer);
}

void kyr_ui_make_button__nodeInstanceFini(void **instanceData) {
  KyrUiControl_fini(static_cast<KyrUiControl *>(*instanceData));
}
