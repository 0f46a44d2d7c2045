// The interaction model and state the on-screen controls share.

#include "node/kyr.ui/KyrUiControl.h"

#include "common/KyrLog.h"
#include "library/KyrLayer.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrSceneObject.h"

#include <cstdlib>

// Keeps what an on-screen control remembers between events and turns the window's interactions
// into hovering, pressing and activation. After initialisation, the control takes its inputs, and
// taking a label, theme, anchor or position tells whether it changed. New interactions are fetched
// once and walked, the outcome is compared with the look last drawn, and a drawing is recorded for
// the next comparison. References to the rendered layers, label and theme are held until
// KyrUiControl_fini releases them.
void KyrUiControl_init(KyrUiControl *control) {
  control->isFirstEvent = true;
  control->renderedLayers = KyrRenderedLayers_makeEmpty();
  KyrRenderedLayers_retain(control->renderedLayers);
  control->layerId = KyrSceneObject_getNextId();
}

void KyrUiControl_fini(KyrUiControl *control) {
  KyrRenderedLayers_release(control->renderedLayers);
  control->renderedLayers = nullptr;
  KyrText_release(control->label);
  control->label = nullptr;
  KyrUiTheme_release(control->theme);
  control->theme = nullptr;
}

void *KyrUiControl_makeInstance(size_t size) {
  // The zeroes from calloc stand for what KyrUiControl_init leaves alone, such as no label and
  // hasWalked false. The control must lie at the very start of the instance, as the pointer is
  // cast straight to it.
  void *instance = calloc(1, size);
  KyrRegisterF(instance, free, __FILE__, __LINE__, "nodeInstanceInit", "instance");
  KyrUiControl_init(static_cast<KyrUiControl *>(instance));
  return instance;
}

void KyrUiControl_takeWindow(KyrUiControl *control, KyrRenderedLayers window) {
  // The controls' text scales with the scene, so a changed window size changes nothing.
  KyrRenderedLayers_update(control->renderedLayers, window, nullptr);
}

bool KyrUiControl_takeLabel(KyrUiControl *control, KyrText label) {
  if (KyrText_areEqual(label, control->label))
    return false;
  KyrText_retain(label);
  KyrText_release(control->label);
  control->label = label;
  return true;
}

bool KyrUiControl_takeTheme(KyrUiControl *control, KyrUiTheme theme) {
  if (KyrUiTheme_areEqual(theme, control->theme))
    return false;
  KyrUiTheme_retain(theme);
  KyrUiTheme_release(control->theme);
  control->theme = theme;
  return true;
}

bool KyrUiControl_takeAnchor(KyrUiControl *control, KyrAnchor anchor) {
  if (KyrAnchor_areEqual(anchor, control->anchor))
    return false;
  control->anchor = anchor;
  return true;
}

bool KyrUiControl_takePosition(KyrUiControl *control, KyrPoint2d position) {
  if (KyrPoint2d_areEqual(position, control->position))
    return false;
  control->position = position;
  return true;
}

KyrList_KyrInteraction KyrUiControl_takeNewInteractions(KyrUiControl *control) {
  KyrList_KyrInteraction interactions = KyrRenderedLayers_getInteractions(control->renderedLayers);
  if (KyrListGetCount_KyrInteraction(interactions) == 0)
    return nullptr;
  KyrInteraction first = KyrListGetValue_KyrInteraction(interactions, 1);
  // The first interaction marks the list: if it equals the one seen last, the list was walked
  // already and gives nullptr. hasWalked covers the first call, when there is no earlier
  // interaction to compare with.
  bool walked = control->hasWalked && KyrInteraction_areEqual(first, control->lastInteraction);
  control->lastInteraction = first;
  control->hasWalked = true;
  return walked ? nullptr : interactions;
}

bool KyrUiControl_isHovering(KyrUiControl *control, KyrPoint2d point) {
  return KyrRenderedLayers_isPointInLayerId(control->renderedLayers, control->layerId, point);
}

// Both flags carry over from the caller, so a press in one call can activate in a later one. A
// press inside followed by a release outside activates nothing and ends the press.
void KyrUiControl_walk(KyrUiControl *control, KyrList_KyrInteraction interactions,
                       bool *isHovered, bool *isPressed, const std::function<void()> &activate) {
  uint64_t count = KyrListGetCount_KyrInteraction(interactions);
  for (uint64_t i = 1; i <= count; ++i) {
    KyrInteraction interaction = KyrListGetValue_KyrInteraction(interactions, i);
    *isHovered = KyrUiControl_isHovering(control, interaction.position);
    switch (interaction.type) {
      case KyrInteractionType_Press:
      case KyrInteractionType_DragStart:
        if (*isHovered)
          *isPressed = true;
        break;
      case KyrInteractionType_Release:
      case KyrInteractionType_Click:
      case KyrInteractionType_DragFinish:
        // The first ending event clears isPressed, so a Release followed by a Click activates
        // once.
        if (*isPressed && *isHovered)
          activate();
        *isPressed = false;
        break;
      case KyrInteractionType_Canceled:
        *isPressed = false;
        break;
      default:
        break;
    }
  }
}

bool KyrUiControl_needsDrawing(const KyrUiControl *control, bool lookChanged, bool isHovered,
                               bool isPressed) {
  return control->isFirstEvent || lookChanged || isHovered != control->drawnHovered ||
         isPressed != control->drawnPressed;
}

void KyrUiControl_didDraw(KyrUiControl *control, KyrLayer layer, bool isHovered, bool isPressed) {
  control->isFirstEvent = false;
  control->drawnHovered = isHovered;
  control->drawnPressed = isPressed;
  // KyrUiControl_isHovering looks the layer up by this id, so each newly drawn layer must be given
  // it.
  KyrLayer_setId(layer, control->layerId);
}

// Holds the specific theme from construction to destruction, so it stays alive while a control
// draws with it.
KyrUiControlTheme::KyrUiControlTheme(KyrUiTheme given, const char *base)
    : theme(KyrUiTheme_getSpecificTheme(given, base)) {
  KyrUiTheme_retain(theme);
}

KyrUiControlTheme::~KyrUiControlTheme() { KyrUiTheme_release(theme); }
