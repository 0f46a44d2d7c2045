// Node class kyr.ui.make.slider: a slider drawn by a slider theme.

#include "node/kyr.ui/kyr.ui.make.slider.h"

#include "common/KyrLog.h"
#include "node/kyr.ui/KyrUiControl.h"
#include "type/KyrAnchor.h"

#include <cmath>

const char *kyr_ui_make_slider__moduleDetails =
    "{\"title\":\"Make Slider\","
    "\"description\":\"Creates a slider that the user drags to pick a value within a range, "
    "drawn in a window as a layer.\",\"keywords\":[\"gui\",\"user interface\",\"interact\","
    "\"widget\",\"control\",\"track bar\",\"progress\",\"meter\",\"percent\",\"indicator\","
    "\"thermometer\",\"gauge\"],\"version\":\"1.0.1\",\"dependencies\":[\"KyrUiTheme\","
    "\"KyrRenderedLayers\",\"KyrLayer\",\"KyrRange\"],\"node\":{\"exampleCompositions\":[],"
    "\"isDeprecated\":false}}";

namespace {

// The control's press flag is the drag flag.
struct Instance {
  KyrUiControl control;
  KyrReal value;
  KyrRange range;  ///< ordered
  KyrOrientation orientation;
  KyrReal trackLength;  ///< as drawn: at least the theme's minimum
  KyrReal dragStartValue;
  KyrReal dragStartCoordinate;  ///< along the track's axis
};

// Whether the handle travels at all: along a track no longer than the theme's minimum it
// stays put, and the pointer's travel can't be scaled onto the range.
bool canTravel(double handleMovementLength) {
  return handleMovementLength > 0 && std::isfinite(handleMovementLength);
}

// The value `from` moved by the pointer's travel from `fromCoordinate` to `coordinate` along
// the track, at the scale at which the handle's travel spans the range; clamped into it.
KyrReal moved(KyrRange range, double handleMovementLength, KyrReal from, double fromCoordinate,
              double coordinate) {
  return KyrRange_clamp(range, from + (coordinate - fromCoordinate) *
                                          (range.maximum - range.minimum) / handleMovementLength);
}

}  // namespace

void *kyr_ui_make_slider__nodeInstanceInit(KyrReal setValue, KyrRange range) {
  auto *instance = static_cast<Instance *>(KyrUiControl_makeInstance(sizeof(Instance)));
  instance->value = KyrRange_clamp(KyrRange_getOrderedRange(range), setValue);
  return instance;
}

namespace {

// The node's event; with `userChangesOnly`, `changed` fires only for the values the user's
// presses and drags reach.
void event(void **instanceData, KyrRenderedLayers window, KyrText label, KyrReal setValue,
           bool setValueEvent, KyrRange range, KyrOrientation orientation, KyrPoint2d position,
           KyrReal trackLength, KyrUiTheme theme, void (*updatedLayer)(KyrLayer layer),
           void (*changed)(KyrReal value), bool userChangesOnly) {
  auto *instance = static_cast<Instance *>(*instanceData);
  KyrUiControl *control = &instance->control;
  KyrUiControl_takeWindow(control, window);
  KyrAnchor anchor = KyrAnchor_makeCentered();
  KyrUiControlTheme selected(theme, "KyrUiThemeSlider");
  const KyrUiThemeSlider *slider = selected.as<KyrUiThemeSlider>();
  if (!slider) {
    KYR_LOG("The theme chosen for a slider is no slider theme.");
    return;
  }
  KyrRange ordered = KyrRange_getOrderedRange(range);
  KyrReal length = fmax(trackLength, slider->minimumTrackLength());

  bool reRender = KyrUiControl_takeLabel(control, label);
  if (!KyrRange_areEqual(ordered, instance->range)) {
    instance->range = ordered;
    reRender = true;
  }
  if (!KyrOrientation_areEqual(orientation, instance->orientation)) {
    instance->orientation = orientation;
    reRender = true;
  }
  reRender |= KyrUiControl_takeAnchor(control, anchor);
  reRender |= KyrUiControl_takePosition(control, position);
  if (!KyrReal_areEqual(length, instance->trackLength)) {
    instance->trackLength = length;
    reRender = true;
  }
  reRender |= KyrUiControl_takeTheme(control, theme);

  bool hovered = control->isHovered, dragging = control->isPressed;
  KyrReal value = instance->value;
  // Stores and reports a value reached, by the user or not.
  auto report = [&](KyrReal newValue, bool byUser) {
    instance->value = newValue;
    if (byUser || !userChangesOnly)
      changed(newValue);
  };
  if (setValueEvent) {
    value = KyrRange_clamp(ordered, setValue);
    if (!KyrReal_areEqual(value, instance->value)) {
      reRender = true;
      report(value, false);
    }
  }
  if (control->isFirstEvent) {
    reRender = true;
    report(value, false);
  }

  bool isHorizontal = orientation == KyrOrientation_Horizontal;
  double hm = float(slider->handleMovementLength(length));
  // Where the handle's centre is at the range's lower bound.
  double start = (isHorizontal ? position.x : position.y) - hm / 2;
  KyrList_KyrInteraction interactions = KyrUiControl_takeNewInteractions(control);
  uint64_t count = KyrListGetCount_KyrInteraction(interactions);
  for (uint64_t i = 1; i <= count; ++i) {
    KyrInteraction interaction = KyrListGetValue_KyrInteraction(interactions, i);
    hovered = KyrUiControl_isHovering(control, interaction.position);
    if (hovered != control->drawnHovered)
      reRender = true;
    KyrPoint2d local;
    if (!KyrRenderedLayers_getInverseTransformedPointLayer(control->renderedLayers,
                                                           control->layerId, interaction.position,
                                                           &local))
      break;  // the window hasn't drawn the slider yet
    double c = isHorizontal ? local.x : local.y;
    switch (interaction.type) {
      case KyrInteractionType_Press:
        if (!hovered)
          break;
        reRender = true;
        if (!slider->isPointInsideSliderHandle(control->renderedLayers, length,
                                               KyrRange_scale(ordered, KyrRange_make(0, 1), value),
                                               position, anchor, orientation, local)) {
          // A press beside the handle jumps it under the pointer.
          if (canTravel(hm))
            value = moved(ordered, hm, ordered.minimum, start, c);
          report(value, true);
        }
        instance->dragStartValue = value;
        instance->dragStartCoordinate = c;
        dragging = true;
        break;
      case KyrInteractionType_Release:
      case KyrInteractionType_Click:
      case KyrInteractionType_DragStart:
      case KyrInteractionType_Drag:
      case KyrInteractionType_DragFinish:
        if (dragging) {
          // The value moves by the pointer's travel since the press, at the track's scale.
          value = canTravel(hm) ? moved(ordered, hm, instance->dragStartValue,
                                        instance->dragStartCoordinate, c)
                                : instance->dragStartValue;
          if (!KyrReal_areEqual(value, instance->value)) {
            reRender = true;
            report(value, true);
          }
        }
        if (interaction.type == KyrInteractionType_Release ||
            interaction.type == KyrInteractionType_Click ||
            interaction.type == KyrInteractionType_DragFinish) {
          reRender = true;
          dragging = false;
        }
        break;
      case KyrInteractionType_Canceled:
        reRender = true;
        dragging = false;
        break;
      default:
        break;
    }
  }
  control->isHovered = hovered;
  control->isPressed = dragging;

  // A state kept while no layer could be drawn still has to be drawn.
  reRender |= hovered != control->drawnHovered || dragging != control->drawnPressed;
  if (!reRender)
    return;
  KyrLayer layer = slider->render(control->renderedLayers, control->label, length,
                                  KyrRange_scale(ordered, KyrRange_make(0, 1), value), position,
                                  anchor, orientation, hovered || dragging, dragging);
  if (!layer)
    return;  // the window's size isn't known yet; the next event tries again
  KyrUiControl_didDraw(control, layer, hovered, dragging);
  updatedLayer(layer);
}

}  // namespace

void kyr_ui_make_slider__nodeInstanceEvent(void **instanceData, KyrRenderedLayers window, bool,
                                           KyrText label, bool, KyrReal setValue,
                                           bool setValueEvent, KyrRange range,
                                           KyrOrientation orientation, KyrPoint2d position,
                                           KyrReal trackLength, KyrUiTheme theme,
                                           void (*updatedLayer)(KyrLayer layer),
                                           void (*changed)(KyrReal value)) {
  event(instanceData, window, label, setValue, setValueEvent, range, orientation, position,
        trackLength, theme, updatedLayer, changed, false);
}

void kyr_ui_make_slider__nodeInstanceEventUserChanges(
    void **instanceData, KyrRenderedLayers window, bool, KyrText label, bool, KyrReal setValue,
    bool setValueEvent, KyrRange range, KyrOrientation orientation, KyrPoint2d position,
    KyrReal trackLength, KyrUiTheme theme, void (*updatedLayer)(KyrLayer layer),
    void (*changed)(KyrReal value)) {
  event(instanceData, window, label, setValue, setValueEvent, range, orientation, position,
        trackLength, theme, updatedLayer, changed, true);
}

void kyr_ui_make_slider__nodeInstanceFini(void **instanceData) {
  KyrUiControl_fini(&static_cast<Instance *>(*instanceData)->control);
}
