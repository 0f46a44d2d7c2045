// Adapters of the kyr.image node classes.

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrWarpSource.h"

#include <cstring>

#if __has_include("node/kyr.image/kyr.image.make.shadertoy2.h")
#include "composition/KyrWarpMap.h"
#include "node/kyr.image/kyr.image.make.shadertoy2.h"
// The top level's one Shadertoy node is the warp image: its fragment shader is the warp
// source the graph assembles, which it compiles only when whole and with shader numerals
// (KyrWarpSource.h); until then it keeps the program it has. Its arithmetic runs once per
// change into a coordinate map, and each frame reads the movie through the map (KyrWarpMap.h).
static bool isTopLevel(KyrCompositionCall &c) {
  return strcmp(kyrGetCompositionStateCompositionIdentifier(c.state), "Top") == 0;
}
static void makeShadertoy2Init(KyrCompositionCall &c) {
  // The text it is given to start with is the node's colour-ramp placeholder, never a whole
  // warp: it starts with no program instead, so that the projector stays dark until the warp
  // is whole rather than showing the ramp for the seconds a loaded start takes.
  if (isTopLevel(c))
    c.result = KyrWarpMap_make(nullptr, false);
  else
    c.result = kyr_image_make_shadertoy2__nodeInstanceInit(c.kyrInputData<KyrText>(1));
}
static void makeShadertoy2(KyrCompositionCall &c) {
  if (!isTopLevel(c)) {
    kyr_image_make_shadertoy2__nodeInstanceEvent(
        c.instanceData, c.kyrInputData<KyrText>(1), c.kyrInputEvent(1), c.kyrInputData<KyrReal>(2),
        c.kyrInputData<KyrImage>(3), c.kyrInputData<KyrImage>(4), c.kyrInputData<KyrImage>(5),
        c.kyrInputData<KyrImage>(6), c.kyrInputData<KyrInteger>(7), c.kyrInputData<KyrInteger>(8),
        c.kyrInputData<KyrImageColorDepth>(9), c.kyrInputData<KyrPoint2d>(10), c.kyrInputData<KyrBoolean>(11),
        c.kyrInputEvent(10), c.kyrInputEvent(11), c.kyrOutputData<KyrImage>(12));
    return;
  }
  KyrText compilable = nullptr;
  if (c.kyrInputEvent(1)) {
    compilable = KyrWarpSource_makeCompilable(c.kyrInputData<KyrText>(1));
    KyrRetain(compilable);
  }
  KyrWarpMap_event(c.instanceData, compilable, compilable != nullptr, compilable != nullptr, c.kyrInputData<KyrReal>(2),
                   c.kyrInputData<KyrImage>(3), c.kyrInputData<KyrImage>(4), c.kyrInputData<KyrImage>(5),
                   c.kyrInputData<KyrImage>(6), c.kyrInputData<KyrInteger>(7), c.kyrInputData<KyrInteger>(8),
                   c.kyrInputData<KyrImageColorDepth>(9), c.kyrInputData<KyrPoint2d>(10),
                   c.kyrInputData<KyrBoolean>(11), c.kyrInputEvent(10), c.kyrInputEvent(11),
                   c.kyrOutputData<KyrImage>(12));
  KyrRelease(compilable);
}
static void makeShadertoy2Fini(KyrCompositionCall &c) {
  if (isTopLevel(c))
    KyrWarpMap_fini(c.instanceData);
  else
    kyr_image_make_shadertoy2__nodeInstanceFini(c.instanceData);
}
#define KYR_MAKE_SHADERTOY2                                                \
  {"kyr_image_make_shadertoy2__nodeInstanceInit", makeShadertoy2Init},     \
      {"kyr_image_make_shadertoy2__nodeInstanceEvent", makeShadertoy2},    \
      {"kyr_image_make_shadertoy2__nodeInstanceFini", makeShadertoy2Fini},
#else
#define KYR_MAKE_SHADERTOY2
#endif

#if __has_include("node/kyr.image/kyr.image.blend.h")
#include "node/kyr.image/kyr.image.blend.h"
// Ports: 1 background, 2 foreground, 3 blendMode, 4 foregroundOpacity, 5 replaceOpacity; 6 blended.
static void blendInit(KyrCompositionCall &c) { c.result = kyr_image_blend__nodeInstanceInit(); }
static void blend(KyrCompositionCall &c) {
  kyr_image_blend__nodeInstanceEvent(c.instanceData, c.kyrInputData<KyrImage>(1), c.kyrInputData<KyrImage>(2),
                                     c.kyrInputData<KyrBlendMode>(3), c.kyrInputData<KyrReal>(4),
                                     c.kyrInputData<KyrBoolean>(5), c.kyrOutputData<KyrImage>(6));
}
static void blendFini(KyrCompositionCall &c) { kyr_image_blend__nodeInstanceFini(c.instanceData); }
#define KYR_BLEND                                            \
  {"kyr_image_blend__nodeInstanceInit", blendInit},          \
      {"kyr_image_blend__nodeInstanceEvent", blend},         \
      {"kyr_image_blend__nodeInstanceFini", blendFini},
#else
#define KYR_BLEND
#endif

#if __has_include("node/kyr.image/kyr.image.render.window2.h")
#include "node/kyr.image/kyr.image.render.window2.h"
// Ports: 1 image, 2 setWindowDescription; the trigger 3 updatedWindow.
static void renderWindowInit(KyrCompositionCall &c) { c.result = kyr_image_render_window2__nodeInstanceInit(); }
static void renderWindow(KyrCompositionCall &c) {
  kyr_image_render_window2__nodeInstanceEvent(c.instanceData, c.kyrInputData<KyrImage>(1),
                                              c.kyrInputData<KyrWindowDescription>(2), c.kyrInputEvent(2));
}
static void renderWindowTriggerStart(KyrCompositionCall &c) {
  kyr_image_render_window2__nodeInstanceTriggerStart(c.instanceData,
                                                     reinterpret_cast<void (*)(KyrRenderedLayers)>(c.trigger(3)));
}
static void renderWindowTriggerStop(KyrCompositionCall &c) {
  kyr_image_render_window2__nodeInstanceTriggerStop(c.instanceData);
}
static void renderWindowFini(KyrCompositionCall &c) { kyr_image_render_window2__nodeInstanceFini(c.instanceData); }
#define KYR_RENDER_WINDOW                                                               \
  {"kyr_image_render_window2__nodeInstanceInit", renderWindowInit},                     \
      {"kyr_image_render_window2__nodeInstanceEvent", renderWindow},                    \
      {"kyr_image_render_window2__nodeInstanceTriggerStart", renderWindowTriggerStart}, \
      {"kyr_image_render_window2__nodeInstanceTriggerStop", renderWindowTriggerStop},   \
      {"kyr_image_render_window2__nodeInstanceFini", renderWindowFini},
#else
#define KYR_RENDER_WINDOW
#endif

KYR_ADAPTER_GROUP(KyrAdaptersImage, KYR_MAKE_SHADERTOY2 KYR_BLEND KYR_RENDER_WINDOW{nullptr, nullptr});
