// Adapters of the kyr.ui node classes of file drags: the drag receiver and the drag's values.

#include "composition/KyrCompositionAdapters.h"

#if __has_include("node/kyr.ui/kyr.ui.drag.file2.h") && __has_include("node/kyr.ui/kyr.ui.get.drag.h")
#include "library/KyrMovieFile.h"
#include "library/KyrMovieShow.h"
#include "node/kyr.ui/kyr.ui.drag.file2.h"
#include "node/kyr.ui/kyr.ui.get.drag.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrText.h"
#include "type/list/KyrList_KyrUrl.h"

#include <string>
#include <vector>

// Ports: 1 window; the triggers 2 dragEntered, 3 dragMovedTo, 4 dragCompleted, 5 dragExited.
static KyrUiDragTrigger dragTrigger(KyrCompositionCall &c, uint64_t port) {
  return reinterpret_cast<KyrUiDragTrigger>(c.trigger(port));
}
static void dragInit(KyrCompositionCall &c) { c.result = kyr_ui_drag_file2__nodeInstanceInit(); }
static void dragTriggerStart(KyrCompositionCall &c) {
  kyr_ui_drag_file2__nodeInstanceTriggerStart(c.instanceData, c.kyrInputData<KyrRenderedLayers>(1), dragTrigger(c, 2),
                                              dragTrigger(c, 3), dragTrigger(c, 4), dragTrigger(c, 5));
}
static void dragEvent(KyrCompositionCall &c) {
  kyr_ui_drag_file2__nodeInstanceEvent(c.instanceData, c.kyrInputData<KyrRenderedLayers>(1), dragTrigger(c, 2),
                                       dragTrigger(c, 3), dragTrigger(c, 4), dragTrigger(c, 5));
}
static void dragTriggerStop(KyrCompositionCall &c) { kyr_ui_drag_file2__nodeInstanceTriggerStop(c.instanceData); }
static void dragFini(KyrCompositionCall &c) { kyr_ui_drag_file2__nodeInstanceFini(c.instanceData); }

// Ports: 1 drag; 2 position, 3 urls. The graph keeps the URLs as texts (the play list): the
// same strings in a list of that type, made without a reference, as every output is. A drop
// that a newer act of the operator's overruled (one the movie node took after the drop's look
// had ended) keeps the files of the drop before: its own are refused, each with a line.
static void getDrag(KyrCompositionCall &c) {
  KyrList_KyrUrl urls = nullptr;
  KyrPoint2d position;
  kyr_ui_get_drag__nodeEvent(c.kyrInputData<KyrDragEvent>(1), &position, &urls);
  std::vector<std::string> files;
  for (uint64_t i = 1, count = KyrListGetCount_KyrUrl(urls); i <= count; ++i)
    files.push_back(KyrListGetValue_KyrUrl(urls, i));
  *c.kyrOutputData<KyrPoint2d>(2) = position;
  KyrList_KyrText texts = KyrListCreate_KyrText();
  for (const std::string &file : KyrMovieShow_takeDrop(KyrMovieFile_currentChoice(), files))
    KyrListAppendValue_KyrText(texts, KyrText_make(file.c_str()));
  *c.kyrOutputData<KyrList_KyrText>(3) = texts;
}
#define KYR_DRAG                                                              \
  {"kyr_ui_drag_file2__nodeInstanceInit", dragInit},                          \
      {"kyr_ui_drag_file2__nodeInstanceTriggerStart", dragTriggerStart},      \
      {"kyr_ui_drag_file2__nodeInstanceEvent", dragEvent},                    \
      {"kyr_ui_drag_file2__nodeInstanceTriggerStop", dragTriggerStop},        \
      {"kyr_ui_drag_file2__nodeInstanceFini", dragFini},                      \
      {"kyr_ui_get_drag__nodeEvent", getDrag},
#else
#define KYR_DRAG
#endif

KYR_ADAPTER_GROUP(KyrAdaptersDrag, KYR_DRAG{nullptr, nullptr});
