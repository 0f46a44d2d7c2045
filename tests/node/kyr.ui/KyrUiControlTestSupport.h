#pragma once
// Helpers for the control nodes' tests: trigger functions that record what they fire, and a
// window stand-in that shows the control's last layer and hands it pointer interactions, as
// the window node does with the layers the controls fire.

#include "library/KyrLayer.h"
#include "node/kyr.ui/KyrUiControl.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrInteraction.h"
#include "type/KyrRenderedLayers.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kyrtest {

/// What the triggers fired since the last take, in order: "layer", "pressed", "changed:on",
/// "on", "off", "changed:0.25".
inline std::vector<std::string> fired;
/// The values `changed` fired with (reals; 1 and 0 for on and off).
inline std::vector<double> changedValues;
/// The last layer fired, held.
inline KyrLayer lastLayer = nullptr;

inline void onUpdatedLayer(KyrLayer layer) {
  fired.push_back("layer");
  KyrLayer_retain(layer);
  KyrLayer_release(lastLayer);
  lastLayer = layer;
}
inline void onPressed() { fired.push_back("pressed"); }
inline void onChangedReal(KyrReal value) {
  char text[64];
  snprintf(text, sizeof text, "changed:%g", value);
  fired.push_back(text);
  changedValues.push_back(value);
}
inline void onChangedBoolean(KyrBoolean state) {
  fired.push_back(state ? "changed:on" : "changed:off");
  changedValues.push_back(state ? 1 : 0);
}
inline void onTurnedOn() { fired.push_back("on"); }
inline void onTurnedOff() { fired.push_back("off"); }

/// What was fired since the last call.
inline std::vector<std::string> takeFired() {
  std::vector<std::string> taken;
  taken.swap(fired);
  return taken;
}

inline void resetFired() {
  fired.clear();
  changedValues.clear();
  KyrLayer_release(lastLayer);
  lastLayer = nullptr;
}

/// The interaction types by short names, for the tests' interaction steps.
namespace interactions {
inline constexpr KyrInteractionType Move = KyrInteractionType_Move,
                                    Press = KyrInteractionType_Press,
                                    Release = KyrInteractionType_Release,
                                    Click = KyrInteractionType_Click,
                                    DragStart = KyrInteractionType_DragStart,
                                    Drag = KyrInteractionType_Drag,
                                    DragFinish = KyrInteractionType_DragFinish,
                                    Canceled = KyrInteractionType_Canceled;
}  // namespace interactions

/// The window as the controls know it: 800 × 600 pixels at scale 1, a root that shows the
/// control's last layer, and the interactions since the last frame. Each interaction has a
/// time of its own, as a window's interactions do.
struct Window {
  KyrRenderedLayers current = nullptr;
  double clock = 0;

  Window() = default;
  Window(const Window &) = delete;
  ~Window() { KyrRenderedLayers_release(current); }

  struct Step {
    KyrInteractionType type;
    KyrPoint2d position;
  };

  /// A new value: the last layer fired (in a group, as the window's root) and the steps.
  KyrRenderedLayers next(std::vector<Step> steps = {}) {
    KyrList_KyrInteraction interactions = KyrListCreate_KyrInteraction();
    for (const Step &step : steps) {
      KyrInteraction interaction = {};
      interaction.position = step.position;
      interaction.origin = step.position;
      interaction.type = step.type;
      interaction.isPressed = step.type == KyrInteractionType_Press ||
                              step.type == KyrInteractionType_DragStart ||
                              step.type == KyrInteractionType_Drag;
      interaction.timestamp = clock += 0.01;
      KyrListAppendValue_KyrInteraction(interactions, interaction);
    }
    KyrSceneObject root = nullptr;
    if (lastLayer) {
      KyrList_KyrLayer layers = KyrListCreate_KyrLayer();
      KyrList_KyrLayer_retain(layers);
      KyrListAppendValue_KyrLayer(layers, lastLayer);
      root = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());
      KyrList_KyrLayer_release(layers);
    }
    KyrRenderedLayers value = KyrRenderedLayers_make(root, 800, 600, 1, interactions);
    KyrRenderedLayers_retain(value);
    KyrRenderedLayers_release(current);
    current = value;
    return value;
  }

  /// The value last made, unchanged (an event through another input resends it).
  KyrRenderedLayers again() const { return current; }

  /// Where the middle of the named part of the last layer lies in the window.
  KyrPoint2d centerOf(const char *name) {
    KyrRenderedLayers value = next();
    KyrList_KyrSceneObject ancestors = KyrListCreate_KyrSceneObject();
    KyrList_KyrSceneObject_retain(ancestors);
    KyrSceneObject layer = nullptr;
    KyrText text = KyrText_make(name);
    KyrText_retain(text);
    KyrPoint2d center = {NAN, NAN}, corners[4];
    if (KyrRenderedLayers_findLayer(value, text, ancestors, &layer))
      KyrRenderedLayers_getTransformedLayer(value, ancestors, layer, &center, corners, false);
    KyrText_release(text);
    KyrList_KyrSceneObject_release(ancestors);
    return center;
  }
};

/// The window's size reaches the control (a real window gives it through its reference).
inline void giveWindowSize(void *instance) {
  KyrRenderedLayers_setRenderingDimensions(static_cast<KyrUiControl *>(instance)->renderedLayers,
                                           800, 600, 1);
}

/// A node instance held like the generated code holds it: finalised, then released.
struct Instance {
  void *data;
  void (*fini)(void **);
  Instance(void *d, void (*f)(void **)) : data(d), fini(f) {
    KyrRetain(data);
    resetFired();
  }
  Instance(const Instance &) = delete;
  ~Instance() {
    fini(&data);
    KyrRelease(data);
    resetFired();
  }
};

}  // namespace kyrtest
