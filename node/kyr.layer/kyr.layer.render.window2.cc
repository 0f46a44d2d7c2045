// Node class kyr.layer.render.window2: layers drawn by a scene renderer into a window, with
// the mouse followed as one interaction.

#include "node/kyr.layer/kyr.layer.render.window2.h"

#include "common/KyrLog.h"
#include "library/KyrSceneRenderer.h"
#include "library/KyrWindow.h"
#include "node/kyr.mouse/KyrMouse.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrEventLoop.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrInteraction.h"
#include "type/KyrWindowReference.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrLayer.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Shows layers in an OpenGL window and reports interactions through a trigger. An event wraps the
// layers in a group, makes it the scene renderer's root and asks for a redraw; the window's draw
// callback then renders that root to a surface. Mouse handlers update one shared interaction under
// a mutex and fire the trigger from the renderer queue, which also guards the renderer. Init
// builds the queue before the window that calls back into it, and fini leaves the renderer and
// queue alive until the window's close handler runs.
const char *kyr_layer_render_window2__moduleDetails = R"json({
  "title": "Render Layers to Window",
  "description": "Shows layers in a window and reports the mouse's interactions with them.",
  "keywords": ["draw", "display", "show", "2D", "output", "interaction", "mouse"],
  "version": "2.0.0",
  "dependencies": ["KyrSceneRenderer", "KyrWindow", "KyrLayer"],
  "node": {"exampleCompositions": [], "isDeprecated": false}
})json";

namespace {

// Reference counted through the heap's registration, so queued blocks and the close handler can
// each hold it beyond the call that started them.
struct Instance {
  KyrWindowOpenGl window;                ///< retained
  KyrSceneRenderer sceneRenderer;        ///< retained; renderer queue only
  // Written by events and read by the draw callback on the renderer queue, hence atomic.
  std::atomic<int32_t> multisampling;
  KyrList_KyrInteraction interactions;   ///< retained
  dispatch_queue_t rendererQueue;
  /// The moves listener reports the pointer once from the thread that starts it, the
  /// listeners' handlers from the main thread.
  std::mutex interactionMutex;
  KyrInteraction defaultInteraction;     ///< under interactionMutex
  /// Set once a description brings interactions; mouse changes then fire nothing. Written by
  /// events, read by the mouse's handlers on the main thread.
  std::atomic<bool> interactionsOverridden;
  KyrMouse movesMouse;                   ///< retained
  KyrMouse pressesMouse;                 ///< retained
  KyrMouse releasesMouse;                ///< retained
  // Null while the triggers are stopped. Read on the renderer queue, while start and stop write it
  // from their own callers.
  std::atomic<void (*)(KyrRenderedLayers)> updatedWindow;
  /// The most layers the window was handed yet (debug log); under the node's lock.
  uint64_t mostLayers = 0;
};

Instance *instanceOf(void *userData) {
  return static_cast<Instance *>(userData);
}

// Undoes the init by hand: the object was placed into calloc memory, so its destructor is called
// explicitly and the memory goes back with free, not delete.
void destroy(void *pointer) {
  auto instance = static_cast<Instance *>(pointer);
  instance->~Instance();
  free(instance);
}

// Compares identity only; two states of the same interaction, say pressed and released, still
// match.
bool sameUuid(const KyrInteraction &a, const KyrInteraction &b) {
  return memcmp(&a.uuid, &b.uuid, sizeof a.uuid) == 0;
}

// The mouse moved to `position` (graph units of the window), or went down or up there. A change of the default interaction fires the rendered layers with it.
// A move keeps the pressed state (`pressed` NULL).
void followMouse(Instance *instance, KyrPoint2d position, const bool *pressed) {
  if (instance->interactionsOverridden)
    return;
  KyrInteraction interaction;
  {
    std::lock_guard<std::mutex> lock(instance->interactionMutex);
    KyrInteraction &current = instance->defaultInteraction;
    // An update that reports no change ends here, so nothing is queued for it.
    if (!KyrInteraction_update(position, pressed ? *pressed : current.isPressed, &current))
      return;
    // Copied while the lock is held, so the block below carries its own value and later mouse
    // changes cannot alter it.
    interaction = current;
  }
  // Held for the queued block, which releases it as its last step; otherwise the instance could be
  // gone before the block runs.
  KyrRetain(instance);
  dispatch_async(instance->rendererQueue, [instance, interaction] {
    void (*trigger)(KyrRenderedLayers) = instance->updatedWindow;
    // Both are looked at again here because a stop or an overriding description may have come
    // between queueing and running.
    if (trigger && !instance->interactionsOverridden) {
      KyrRenderedLayers renderedLayers = KyrRenderedLayers_makeEmpty();
      KyrList_KyrInteraction list = KyrListCreate_KyrInteraction();
      KyrListAppendValue_KyrInteraction(list, interaction);
      KyrRenderedLayers_setInteractions(renderedLayers, list);
      bool isSet = false;
      // Before the first event there may be no root; the interaction is then reported without one.
      KyrSceneObject root = KyrSceneRenderer_getRootSceneObject(instance->sceneRenderer, &isSet);
      if (isSet)
        KyrRenderedLayers_setRootSceneObject(renderedLayers, root);
      // Runs on the renderer queue, so nothing called synchronously from the trigger may
      // dispatch_sync to that queue: it would deadlock.
      trigger(renderedLayers);
    }
    KyrRelease(instance);
  });
}

// With debug output on, one line each time the window is handed more layers than ever before:
// the log tells when a window's content was first complete.
void logLayerCount(Instance *instance, KyrList_KyrLayer layers) {
  if (!KyrIsDebugEnabled())
    return;
  // Lists count from 1, and null entries are left out: five entries with two nulls count as 3.
  uint64_t count = 0, listed = KyrListGetCount_KyrLayer(layers);
  for (uint64_t i = 1; i <= listed; ++i)
    count += KyrListGetValue_KyrLayer(layers, i) != nullptr;
  // Only a new high is logged: counts of 3, 5, 4, 5 give lines for 3 and 5. An empty window logs
  // nothing, as the mark starts at 0.
  if (count <= instance->mostLayers)
    return;
  instance->mostLayers = count;
  KYR_DEBUG("The window shows %llu layers.", static_cast<unsigned long long>(count));
}

KyrMouse makeMouse() {
  KyrMouse mouse = KyrMouse_make();
  KyrRetain(mouse);
  return mouse;
}

}  // namespace

extern "C" {

// Matches each interaction property to `stored` by uuid, then compares contents. With A and B
// stored and properties A unchanged, B altered and C new, the result is B, C and `stored` becomes
// A, new B, C. Equal ones are left out, so a repeated description yields an empty list.
KyrList_KyrInteraction kyr_layer_render_window2_modifiedInteractions(
    KyrList_KyrInteraction stored, KyrList_KyrWindowProperty properties) {
  KyrList_KyrInteraction changed = KyrListCreate_KyrInteraction();
  uint64_t count = KyrListGetCount_KyrWindowProperty(properties);
  for (uint64_t i = 1; i <= count; ++i) {
    KyrWindowProperty property = KyrListGetValue_KyrWindowProperty(properties, i);
    if (property.type != KyrWindowProperty_Interaction)
      continue;
    // Counted afresh for each property, since an append below may have lengthened the list; a uuid
    // given twice is then found the second time.
    uint64_t storedCount = KyrListGetCount_KyrInteraction(stored);
    // 0 can stand for not found because list positions start at 1.
    uint64_t found = 0;
    for (uint64_t j = 1; j <= storedCount && !found; ++j)
      if (sameUuid(KyrListGetValue_KyrInteraction(stored, j), property.interaction))
        found = j;
    if (!found) {
      KyrListAppendValue_KyrInteraction(stored, property.interaction);
      KyrListAppendValue_KyrInteraction(changed, property.interaction);
    } else if (!KyrInteraction_areEqual(KyrListGetValue_KyrInteraction(stored, found),
                                        property.interaction)) {
      KyrListSetValue_KyrInteraction(stored, property.interaction, found, false);
      KyrListAppendValue_KyrInteraction(changed, property.interaction);
    }
  }
  return changed;
}

// Window callback that makes the renderer. The other callbacks and the events use it without a
// null check, so this has to run before them.
void kyr_layer_render_window_init(void *userData, float backingScaleFactor) {
  Instance *instance = instanceOf(userData);
  instance->sceneRenderer = KyrSceneRenderer_make(backingScaleFactor);
  KyrSceneRenderer_retain(instance->sceneRenderer);
}

// The backing scale is given when a renderer is made, so a new scale means a new renderer. The
// root is carried over, so the layers stay without waiting for another event.
void kyr_layer_render_window_updateBacking(void *userData, float backingScaleFactor) {
  Instance *instance = instanceOf(userData);
  dispatch_sync(instance->rendererQueue, [&] {
    bool isSet = false;
    KyrSceneObject root = KyrSceneRenderer_getRootSceneObject(instance->sceneRenderer, &isSet);
    // Keeps the root alive across the release of the old renderer, which may hold the last
    // reference to it.
    if (isSet)
      KyrSceneObject_retain(root);
    KyrSceneRenderer_release(instance->sceneRenderer);
    instance->sceneRenderer = KyrSceneRenderer_make(backingScaleFactor);
    KyrSceneRenderer_retain(instance->sceneRenderer);
    if (isSet) {
      KyrSceneRenderer_setRootSceneObject(instance->sceneRenderer, root);
      KyrSceneObject_release(root);
    }
  });
}

// Waits for the queue, so the new projection is in place when the window goes on. Like the other
// synchronous callbacks, it must not be called from the renderer queue itself.
void kyr_layer_render_window_resize(void *userData, uint32_t width, uint32_t height) {
  Instance *instance = instanceOf(userData);
  dispatch_sync(instance->rendererQueue, [&] {
    KyrSceneRenderer_regenerateProjectionMatrix(instance->sceneRenderer, width, height);
  });
}

KyrIoSurfaceRef kyr_layer_render_window_draw(void *userData) {
  Instance *instance = instanceOf(userData);
  KyrIoSurfaceRef surface = nullptr;
  // Synchronous because the surface is the return value; it also keeps the captured locals valid
  // while the block runs.
  dispatch_sync(instance->rendererQueue, [&] {
    surface = KyrSceneRenderer_renderToIOSurface(instance->sceneRenderer, KyrImageColorDepth_8,
                                                 instance->multisampling, false);
  });
  return surface;
}

void *kyr_layer_render_window2__nodeInstanceInit(void) {
  void *memory = calloc(1, sizeof(Instance));
  // Placement new starts the lifetimes of the mutex and atomics, which zeroed memory alone does
  // not do.
  auto instance = new (memory) Instance;
  KyrRegisterF(instance, destroy, __FILE__, __LINE__, __func__, "context");
  instance->rendererQueue = dispatch_queue_create("org.halcyra.scene.render.window.sceneRenderer",
                                                  KyrEventLoop_getDispatchInteractiveAttribute());
  instance->interactions = KyrListCreate_KyrInteraction();
  KyrRetain(instance->interactions);
  instance->defaultInteraction = KyrInteraction_make();
  instance->movesMouse = makeMouse();
  instance->pressesMouse = makeMouse();
  instance->releasesMouse = makeMouse();
  // Made last, as its callbacks reach into the instance passed here and need the queue to exist.
  instance->window = KyrWindowOpenGl_make(kyr_layer_render_window_init,
                                          kyr_layer_render_window_updateBacking,
                                          kyr_layer_render_window_resize,
                                          kyr_layer_render_window_draw, instance);
  KyrRetain(instance->window);
  return instance;
}

void kyr_layer_render_window2__nodeInstanceTriggerStart(
    void **instanceData, void (*updatedWindow)(KyrRenderedLayers renderedLayers)) {
  Instance *instance = instanceOf(*instanceData);
  // Set before the listeners start: the first pointer report can come during that start and would
  // find no trigger to fire.
  instance->updatedWindow = updatedWindow;
  KyrWindowOpenGl_enableTriggers(instance->window, updatedWindow);
  // Moves keep the pressed state; presses and releases of any button set it; a release counts
  // wherever it happens.
  KyrWindowReference window = KyrWindowReference_make(instance->window);
  KyrMouse_startListeningForMovesWithCallback(
      instance->movesMouse,
      [instance](KyrPoint2d position) { followMouse(instance, position, nullptr); },
      window, KyrModifierKey_Any);
  KyrMouse_startListeningForPressesWithCallback(
      instance->pressesMouse, [instance](KyrPoint2d position) {
        const bool pressed = true;
        followMouse(instance, position, &pressed);
      }, nullptr,
      KyrMouseButton_Any, window, KyrModifierKey_Any);
  KyrMouse_startListeningForReleasesWithCallback(
      instance->releasesMouse, [instance](KyrPoint2d position) {
        const bool pressed = false;
        followMouse(instance, position, &pressed);
      },
      KyrMouseButton_Any, window, KyrModifierKey_Any, true);
}

void kyr_layer_render_window2__nodeInstanceEvent(
    void **instanceData, KyrList_KyrLayer layers, KyrMultisample multisampling,
    KyrWindowDescription setWindowDescription, bool setWindowDescriptionEvent,
    void (*updatedWindow)(KyrRenderedLayers renderedLayers)) {
  Instance *instance = instanceOf(*instanceData);
  // Stored ahead of the redraw, so the draw it asks for uses the new setting.
  instance->multisampling = multisampling;
  // Fetched on every event, though applied to the window only when the description itself arrived;
  // the interaction check below uses them either way.
  KyrList_KyrWindowProperty properties =
      KyrWindowDescription_getWindowProperties(setWindowDescription);
  if (setWindowDescriptionEvent)
    KyrWindowOpenGl_setProperties(instance->window, properties);

  KyrLayer group = KyrLayer_makeGroup(layers, KyrTransform2d_makeIdentity());
  // The event's own reference, kept until the last line because the group is still needed for the
  // trigger after the renderer has it.
  KyrSceneObject_retain(group);
  // Synchronous, so the redraw requested next cannot draw the previous root.
  dispatch_sync(instance->rendererQueue,
                [&] { KyrSceneRenderer_setRootSceneObject(instance->sceneRenderer, group); });
  KyrWindowOpenGl_redraw(instance->window);
  logLayerCount(instance, layers);

  // Stays null when the description has no interactions, which differs from an empty list:
  // interactions given, none changed.
  KyrList_KyrInteraction changed = nullptr;
  KyrList_KyrWindowProperty withInteractions =
      KyrWindowProperty_getPropertiesWithType(properties, KyrWindowProperty_Interaction);
  KyrRetain(withInteractions);
  if (KyrListGetCount_KyrWindowProperty(withInteractions) > 0) {
    changed = kyr_layer_render_window2_modifiedInteractions(instance->interactions, properties);
    // Nothing here sets it back, so the default mouse interaction stays silent for the rest of the
    // instance's life.
    instance->interactionsOverridden = true;
  }
  KyrRelease(withInteractions);

  if (updatedWindow) {
    KyrRenderedLayers renderedLayers = KyrRenderedLayers_makeEmpty();
    KyrRenderedLayers_setRootSceneObject(renderedLayers, group);
    KyrRenderedLayers_setWindow(renderedLayers, KyrWindowReference_make(instance->window));
    KyrRenderedLayers_setInteractions(renderedLayers, changed);
    updatedWindow(renderedLayers);
  } else if (changed) {
    // No trigger takes the new list, so retaining and releasing it lets it go.
    KyrRetain(changed);
    KyrRelease(changed);
  }
  KyrSceneObject_release(group);
}

// Stops the mouse first, then clears the trigger, so a block already queued finds null and fires
// nothing.
void kyr_layer_render_window2__nodeInstanceTriggerStop(void **instanceData) {
  Instance *instance = instanceOf(*instanceData);
  KyrMouse_stopListening(instance->pressesMouse);
  KyrMouse_stopListening(instance->releasesMouse);
  KyrMouse_stopListening(instance->movesMouse);
  instance->updatedWindow = nullptr;
  KyrWindowOpenGl_disableTriggers(instance->window);
}

void kyr_layer_render_window2__nodeInstanceFini(void **instanceData) {
  Instance *instance = instanceOf(*instanceData);
  // Belongs to the close handler, which gives it back at its end; the instance thus outlasts this
  // call if closing finishes later.
  KyrRetain(instance);
  KyrRelease(instance->movesMouse);
  KyrRelease(instance->pressesMouse);
  KyrRelease(instance->releasesMouse);
  KyrWindowOpenGl_close(instance->window, [instance] {
    // Whatever the mouse queued on the renderer queue runs first.
    dispatch_sync(instance->rendererQueue, [] {});
    KyrRelease(instance->interactions);
    // Released only here, not in the body of fini, because the window's callbacks use the renderer
    // and its queue until it has closed.
    KyrSceneRenderer_release(instance->sceneRenderer);
    dispatch_release(instance->rendererQueue);
    KyrRelease(instance);
  });
  KyrRelease(instance->window);
}

}  // extern "C"
