// Adapters of the kyr.layer node classes. The layer makers' instance data is a layer id, a
// plain value in the node's 8-byte instance-data cell; the renderers' is a heap object.

#include "composition/KyrCompositionAdapters.h"

#include <cstring>

/// A layer maker's new layer id, written into the init's result.
static void storeLayerId(KyrCompositionCall &c, uint64_t id) { memcpy(&c.result, &id, sizeof(id)); }
// The instance-data cell itself read as the id, not as a pointer to one, since storeLayerId put
// the id's own bytes into the init's result. This holds only for makers whose init goes through
// storeLayerId. A renderer's cell holds the address of a heap object, which read this way would
// pass for a layer id.
static uint64_t *layerIdOf(KyrCompositionCall &c) { return reinterpret_cast<uint64_t *>(c.instanceData); }

#if __has_include("node/kyr.layer/kyr.layer.make.text2.h")
#include "node/kyr.layer/kyr.layer.make.text2.h"
// Ports: 1 text, 2 font, 3 anchor, 4 center, 5 rotation, 6 wrapWidth, 7 opacity; 8 layer.
static void makeText2Init(KyrCompositionCall &c) { storeLayerId(c, kyr_layer_make_text2__nodeInstanceInit()); }
// No kyrInputEvent is handed on, so the node gets the present value of every port but not which of
// them fired. Ports 5, 6 and 7 are all KyrReal: two of them swapped here would still compile, so
// their order has to be checked against the ports listed above.
static void makeText2(KyrCompositionCall &c) {
  kyr_layer_make_text2__nodeInstanceEvent(layerIdOf(c), c.kyrInputData<KyrText>(1), c.kyrInputData<KyrFont>(2),
                                          c.kyrInputData<KyrAnchor>(3), c.kyrInputData<KyrPoint2d>(4),
                                          c.kyrInputData<KyrReal>(5), c.kyrInputData<KyrReal>(6),
                                          c.kyrInputData<KyrReal>(7), c.kyrOutputData<KyrLayer>(8));
}
// An init and an event but no fini: the id is a plain value in the cell, with no heap object
// behind it to free. The comma that ends the last entry belongs to the macro, so that the empty
// variant leaves no stray comma in the group at the end of the file.
#define KYR_MAKE_TEXT2                                       \
  {"kyr_layer_make_text2__nodeInstanceInit", makeText2Init}, \
      {"kyr_layer_make_text2__nodeInstanceEvent", makeText2},
#else
#define KYR_MAKE_TEXT2
#endif

#if __has_include("node/kyr.layer/kyr.layer.make.h")
#include "node/kyr.layer/kyr.layer.make.h"
// Ports: 1 name, 2 image, 3 anchor, 4 center, 5 rotation, 6 width, 7 opacity; 8 layer.
static void makeInit(KyrCompositionCall &c) { storeLayerId(c, kyr_layer_make__nodeInstanceInit()); }
// Takes the cell from layerIdOf as makeText2 does, and the port numbers run alike, but port 1 is
// the layer's name here, port 2 an image and port 6 a width. No height is passed.
static void make(KyrCompositionCall &c) {
  kyr_layer_make__nodeInstanceEvent(layerIdOf(c), c.kyrInputData<KyrText>(1), c.kyrInputData<KyrImage>(2),
                                    c.kyrInputData<KyrAnchor>(3), c.kyrInputData<KyrPoint2d>(4),
                                    c.kyrInputData<KyrReal>(5), c.kyrInputData<KyrReal>(6), c.kyrInputData<KyrReal>(7),
                                    c.kyrOutputData<KyrLayer>(8));
}
#define KYR_MAKE                                  \
  {"kyr_layer_make__nodeInstanceInit", makeInit}, \
      {"kyr_layer_make__nodeInstanceEvent", make},
#else
#define KYR_MAKE
#endif

#if __has_include("node/kyr.layer/kyr.layer.make.roundedRectangle.h")
#include "node/kyr.layer/kyr.layer.make.roundedRectangle.h"
// Ports: 1 name, 2 color, 3 anchor, 4 center, 5 rotation, 6 width, 7 height, 8 sharpness,
// 9 roundness; 10 layer.
static void roundedRectangleInit(KyrCompositionCall &c) {
  // The id is a number while the result holds a pointer, so it goes through storeLayerId's byte
  // copy rather than a plain assignment as in the renderers' inits.
  storeLayerId(c, kyr_layer_make_roundedRectangle__nodeInstanceInit());
}
// Five KyrReal ports follow one another, 5 to 9, and the compiler can't tell them apart. With the
// two extra inputs the layer goes out at port 10, not at 8 as for the other two makers above.
static void roundedRectangle(KyrCompositionCall &c) {
  kyr_layer_make_roundedRectangle__nodeInstanceEvent(
      layerIdOf(c), c.kyrInputData<KyrText>(1), c.kyrInputData<KyrColor>(2), c.kyrInputData<KyrAnchor>(3),
      c.kyrInputData<KyrPoint2d>(4), c.kyrInputData<KyrReal>(5), c.kyrInputData<KyrReal>(6), c.kyrInputData<KyrReal>(7),
      c.kyrInputData<KyrReal>(8), c.kyrInputData<KyrReal>(9), c.kyrOutputData<KyrLayer>(10));
}
#define KYR_ROUNDED_RECTANGLE                                                       \
  {"kyr_layer_make_roundedRectangle__nodeInstanceInit", roundedRectangleInit},      \
      {"kyr_layer_make_roundedRectangle__nodeInstanceEvent", roundedRectangle},
#else
#define KYR_ROUNDED_RECTANGLE
#endif

#if __has_include("node/kyr.layer/kyr.layer.combine.h")
#include "node/kyr.layer/kyr.layer.combine.h"
// A combined layer has an id of its own, kept in the cell just as a single layer's is.
static void combineInit(KyrCompositionCall &c) { storeLayerId(c, kyr_layer_combine__nodeInstanceInit()); }
// Ports: 1 a 2D transform, 2 the list of layers; 3 the layer made of them.
static void combine(KyrCompositionCall &c) {
  kyr_layer_combine__nodeInstanceEvent(layerIdOf(c), c.kyrInputData<KyrTransform2d>(1),
                                       c.kyrInputData<KyrList_KyrLayer>(2), c.kyrOutputData<KyrLayer>(3));
}
#define KYR_COMBINE                                     \
  {"kyr_layer_combine__nodeInstanceInit", combineInit}, \
      {"kyr_layer_combine__nodeInstanceEvent", combine},
#else
#define KYR_COMBINE
#endif

#if __has_include("node/kyr.layer/kyr.layer.render.image2.h")
#include "node/kyr.layer/kyr.layer.render.image2.h"
// Ports: 1 layers, 2 width, 3 height, 4 colorDepth, 5 multisampling; 6 image.
static void renderImageInit(KyrCompositionCall &c) { c.result = kyr_layer_render_image2__nodeInstanceInit(); }
// The instance data is passed on as it is, without layerIdOf: the init's result was a pointer, and
// the cell holds that pointer.
static void renderImage(KyrCompositionCall &c) {
  kyr_layer_render_image2__nodeInstanceEvent(
      c.instanceData, c.kyrInputData<KyrList_KyrLayer>(1), c.kyrInputData<KyrInteger>(2), c.kyrInputData<KyrInteger>(3),
      c.kyrInputData<KyrImageColorDepth>(4), c.kyrInputData<KyrMultisample>(5), c.kyrOutputData<KyrImage>(6));
}
// Needed here and not for the layer makers, because this node's instance data is a heap object. An
// entry left out of the table below would leave it without its fini.
static void renderImageFini(KyrCompositionCall &c) { kyr_layer_render_image2__nodeInstanceFini(c.instanceData); }
#define KYR_RENDER_IMAGE                                                \
  {"kyr_layer_render_image2__nodeInstanceInit", renderImageInit},       \
      {"kyr_layer_render_image2__nodeInstanceEvent", renderImage},      \
      {"kyr_layer_render_image2__nodeInstanceFini", renderImageFini},
#else
#define KYR_RENDER_IMAGE
#endif

#if __has_include("node/kyr.layer/kyr.layer.render.window2.h")
#include "node/kyr.layer/kyr.layer.render.window2.h"
// Ports: 1 layers, 2 multisampling, 3 setWindowDescription; the trigger 4 updatedWindow.
using KyrUpdatedWindow = void (*)(KyrRenderedLayers);
// The trigger comes as an untyped function pointer, and the cast takes away the compiler's check:
// the signature has to be that of a trigger carrying KyrRenderedLayers, or calling it is
// undefined. The port is 4 here, against 3 for the window renderer of kyr.image.
static KyrUpdatedWindow updatedWindowOf(KyrCompositionCall &c) {
  return reinterpret_cast<KyrUpdatedWindow>(c.trigger(4));
}
static void renderWindowInit(KyrCompositionCall &c) { c.result = kyr_layer_render_window2__nodeInstanceInit(); }
// Port 3 goes in twice, as its value and as whether it fired, so that a window description that
// has just come can be told from one that merely still stands there. The trigger function is
// handed over at each event too, not just at the trigger start.
static void renderWindow(KyrCompositionCall &c) {
  kyr_layer_render_window2__nodeInstanceEvent(
      c.instanceData, c.kyrInputData<KyrList_KyrLayer>(1), c.kyrInputData<KyrMultisample>(2),
      c.kyrInputData<KyrWindowDescription>(3), c.kyrInputEvent(3), updatedWindowOf(c));
}
// Gets the same trigger function as the event, through updatedWindowOf, so that the two can't come
// to differ in port or type.
static void renderWindowTriggerStart(KyrCompositionCall &c) {
  kyr_layer_render_window2__nodeInstanceTriggerStart(c.instanceData, updatedWindowOf(c));
}
static void renderWindowTriggerStop(KyrCompositionCall &c) {
  kyr_layer_render_window2__nodeInstanceTriggerStop(c.instanceData);
}
static void renderWindowFini(KyrCompositionCall &c) { kyr_layer_render_window2__nodeInstanceFini(c.instanceData); }
// KyrAdaptersImage.cc uses this macro name and these function names as well. They don't clash, as
// the functions are static and each .cc file is compiled by itself; including one in the other
// would break that.
#define KYR_RENDER_WINDOW                                                               \
  {"kyr_layer_render_window2__nodeInstanceInit", renderWindowInit},                     \
      {"kyr_layer_render_window2__nodeInstanceEvent", renderWindow},                    \
      {"kyr_layer_render_window2__nodeInstanceTriggerStart", renderWindowTriggerStart}, \
      {"kyr_layer_render_window2__nodeInstanceTriggerStop", renderWindowTriggerStop},   \
      {"kyr_layer_render_window2__nodeInstanceFini", renderWindowFini},
#else
#define KYR_RENDER_WINDOW
#endif

// Each macro gives whole entries with their commas, or nothing, so the list is well formed
// whichever headers are there. With kyr.layer.combine.h alone it is combine's two entries and the
// null pair. That pair has no comma after it and has to stay last; it also keeps the list from
// being empty.
KYR_ADAPTER_GROUP(KyrAdaptersLayer, KYR_MAKE_TEXT2 KYR_MAKE KYR_ROUNDED_RECTANGLE KYR_COMBINE KYR_RENDER_IMAGE
                                        KYR_RENDER_WINDOW{nullptr, nullptr});
