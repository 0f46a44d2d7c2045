// Node class kyr.ui.make.toggle: an on/off control drawn by a toggle theme.

#include "node/kyr.ui/kyr.ui.make.toggle.h"

#include "common/KyrLog.h"
#include "node/kyr.ui/KyrUiControl.h"

// Runs a two-state control on top of the shared KyrUiControl code. An event first takes in the
// inputs, then applies setValue and the new clicks, reporting each change as it happens, and last
// draws a layer if the look differs from the one last fired. State and drawing are tracked apart,
// so a report never waits for a layer and a layer that couldn't be made is tried again later.
const char *kyr_ui_make_toggle__moduleDetails =
    "{\"title\":\"Make Toggle Button\","
    "\"description\":\"Creates a checkbox with a label that switches between on and off when "
    "clicked, drawn in a window as a layer.\",\"keywords\":[\"gui\",\"user interface\","
    "\"interact\",\"widget\",\"control\",\"checkbox\",\"switch\",\"on\",\"off\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrUiTheme\",\"KyrRenderedLayers\",\"KyrLayer\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

// KyrUiControl_makeInstance is told only the record's size, not where the control lies in it, so
// keep the control first.
struct Instance {
  KyrUiControl control;
  bool isToggled;     ///< the state last reported
  bool drawnToggled;  ///< the state in the last layer fired
};

}  // namespace

void *kyr_ui_make_toggle__nodeInstanceInit(KyrBoolean setValue) {
  auto *instance = static_cast<Instance *>(KyrUiControl_makeInstance(sizeof(Instance)));
  // Any value but 0 counts as on. Nothing is reported here; the first event does that.
  instance->isToggled = setValue != 0;
  return instance;
}

void kyr_ui_make_toggle__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window,
                                           KyrText label, KyrBoolean setValue, bool setValueEvent,
                                           KyrAnchor anchor, KyrPoint2d position,
                                           KyrUiTheme theme,
                                           void (*updatedLayer)(KyrLayer layer),
                                           void (*changed)(KyrBoolean state),
                                           void (*turnedOn)(void), void (*turnedOff)(void)) {
  auto *instance = static_cast<Instance *>(*instanceData);
  KyrUiControl *control = &instance->control;
  KyrUiControl_takeWindow(control, window);
  // The results are joined with |=, which doesn't short-circuit: every input is taken in even when
  // an earlier one has already changed the look.
  bool lookChanged = KyrUiControl_takeLabel(control, label);
  lookChanged |= KyrUiControl_takeAnchor(control, anchor);
  lookChanged |= KyrUiControl_takePosition(control, position);
  lookChanged |= KyrUiControl_takeTheme(control, theme);
  // Made after the theme was taken in, so that it selects from this event's theme.
  KyrUiControlTheme selected(control->theme, "KyrUiThemeToggle");

  bool isToggled = instance->isToggled;
  // Captures the local isToggled by reference, so the state must be changed before each call.
  auto report = [&] {
    changed(isToggled);
    if (isToggled)
      turnedOn();
    else
      turnedOff();
  };
  // Compared as on or off, not as numbers: a setValue of 2 on a toggle that is on reports nothing.
  if (setValueEvent && (setValue != 0) != isToggled) {
    isToggled = setValue != 0;
    report();
  }
  // Comes after setValue, so the first report carries the state that setValue left.
  if (control->isFirstEvent)
    report();
  bool isHovered = control->isHovered, isPressed = control->isPressed;
  // Each click flips and reports by itself: two clicks in one batch take off to on and back to
  // off, with two reports and no change of state left to draw.
  KyrUiControl_walk(control, KyrUiControl_takeNewInteractions(control), &isHovered, &isPressed,
                    [&] {
                      isToggled = !isToggled;
                      report();
                    });
  // What was reported is the state, drawn or not.
  instance->isToggled = isToggled;
  // Stored before the early returns below, which would otherwise lose them.
  control->isHovered = isHovered;
  control->isPressed = isPressed;

  // The comparison is with the drawn state, not the one this event began with. If a click turned
  // the toggle on but no layer came, drawnToggled is still off and the next event sees the
  // difference.
  if (!KyrUiControl_needsDrawing(control, lookChanged || isToggled != instance->drawnToggled,
                                 isHovered, isPressed))
    return;
  const KyrUiThemeToggle *toggle = selected.as<KyrUiThemeToggle>();
  if (!toggle) {
    KYR_LOG("The theme chosen for a toggle button is no toggle theme.");
    return;
  }
  KyrLayer layer = toggle->render(control->renderedLayers, control->label, control->position,
                                  control->anchor, isHovered, isPressed, isToggled);
  if (!layer)
    return;  // the window's size isn't known yet; the next event tries again
  // Recorded only once a layer exists; doing it sooner would cancel the retry.
  KyrUiControl_didDraw(control, layer, isHovered, isPressed);
  instance->drawnToggled = isToggled;
  updatedLayer(layer);
}

// The two flags own nothing, so only the control needs finishing.
void kyr_ui_make_toggle__nodeInstanceFini(void **instanceData) {
  KyrUiControl_fini(&static_cast<Instance *>(*instanceData)->control);
}
