// The JSON readers of the data types and lists: the first byte picks the type, the rest is
// the JSON text. What was read is summarised, written back and given up again.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrAnchor.h"
#include "type/KyrAudioSamples.h"
#include "type/KyrBlendMode.h"
#include "type/KyrBoolean.h"
#include "type/KyrColor.h"
#include "type/KyrCoordinateUnit.h"
#include "type/KyrCursor.h"
#include "type/KyrDictionary_KyrText_KyrReal.h"
#include "type/KyrDragEvent.h"
#include "type/KyrFileType.h"
#include "type/KyrFont.h"
#include "type/KyrHorizontalAlignment.h"
#include "type/KyrImage.h"
#include "type/KyrImageColorDepth.h"
#include "type/KyrImageWrapMode.h"
#include "type/KyrInteger.h"
#include "type/KyrInteraction.h"
#include "type/KyrInteractionType.h"
#include "type/KyrKey.h"
#include "type/KyrLoopType.h"
#include "type/KyrMathExpressionList.h"
#include "type/KyrMesh.h"
#include "type/KyrModifierKey.h"
#include "type/KyrMouseButton.h"
#include "type/KyrMultisample.h"
#include "type/KyrNumberFormat.h"
#include "type/KyrOrientation.h"
#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrRange.h"
#include "type/KyrReal.h"
#include "type/KyrRectangle.h"
#include "type/KyrSceneObject.h"
#include "type/KyrScreen.h"
#include "type/KyrShader.h"
#include "type/KyrText.h"
#include "type/KyrTextCase.h"
#include "type/KyrTime.h"
#include "type/KyrTimeUnit.h"
#include "type/KyrTransform.h"
#include "type/KyrUrl.h"
#include "type/KyrUuid.h"
#include "type/KyrVerticalAlignment.h"
#include "type/KyrVideoOptimization.h"
#include "type/KyrWindowProperty.h"
#include "type/KyrWrapMode.h"
#include "type/list/KyrList_KyrAudioSamples.h"
#include "type/list/KyrList_KyrBlendMode.h"
#include "type/list/KyrList_KyrBoolean.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrImage.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrInteraction.h"
#include "type/list/KyrList_KyrNumberFormat.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrPoint3d.h"
#include "type/list/KyrList_KyrReal.h"
#include "type/list/KyrList_KyrSceneObject.h"
#include "type/list/KyrList_KyrScreen.h"
#include "type/list/KyrList_KyrText.h"
#include "type/list/KyrList_KyrUrl.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Turns one input into one typed read: the first byte indexes a table of functions with a common
// signature, and the chosen one builds a value from the parsed JSON, makes two strings from it and
// frees them. Two templates generate those functions, one for types without reference counting and
// one for types that need a retain and a release. The entry point owns the JSON object and drops
// it after the reader returns.
typedef void (*Reader)(json_object *);

// The type's functions are template arguments, not parameters, so each instantiation takes just
// the JSON object and fits the Reader signature. Both returned strings belong to the caller, hence
// the free around each call.
template <typename T, T (*makeFromJson)(json_object *), char *(*getSummary)(T), char *(*getString)(T)>
void readPlain(json_object *js) {
  T value = makeFromJson(js);
  free(getSummary(value));
  free(getString(value));
}

template <typename T, T (*makeFromJson)(json_object *), char *(*getSummary)(T), char *(*getString)(T),
          void (*retain)(T), void (*release)(T)>
void readCounted(json_object *js) {
  T value = makeFromJson(js);
  // The count is held across both string calls, and the release comes only after the last use of
  // the value.
  retain(value);
  free(getSummary(value));
  free(getString(value));
  release(value);
}

// Token pasting builds the function names: PLAIN(KyrReal) becomes readPlain<KyrReal,
// KyrReal_makeFromJson, KyrReal_getSummary, KyrReal_getString>. A type that lacks one of these, or
// declares it with another signature, fails to compile.
#define PLAIN(T) readPlain<T, T##_makeFromJson, T##_getSummary, T##_getString>
#define COUNTED(T) readCounted<T, T##_makeFromJson, T##_getSummary, T##_getString, T##_retain, T##_release>

// The position in this table is what an input's first byte selects, so inserting, removing or
// reordering entries makes stored inputs exercise other types.
const Reader readers[] = {
    PLAIN(KyrAnchor),
    PLAIN(KyrBlendMode),
    PLAIN(KyrBoolean),
    PLAIN(KyrColor),
    PLAIN(KyrCoordinateUnit),
    PLAIN(KyrCursor),
    PLAIN(KyrFileType),
    PLAIN(KyrHorizontalAlignment),
    PLAIN(KyrImageColorDepth),
    PLAIN(KyrImageWrapMode),
    PLAIN(KyrInteger),
    PLAIN(KyrInteraction),
    PLAIN(KyrInteractionType),
    PLAIN(KyrKey),
    PLAIN(KyrLoopType),
    PLAIN(KyrModifierKey),
    PLAIN(KyrMouseButton),
    PLAIN(KyrMultisample),
    PLAIN(KyrNumberFormat),
    PLAIN(KyrOrientation),
    PLAIN(KyrPoint2d),
    PLAIN(KyrPoint3d),
    PLAIN(KyrPoint4d),
    PLAIN(KyrRange),
    PLAIN(KyrReal),
    PLAIN(KyrRectangle),
    PLAIN(KyrTextCase),
    PLAIN(KyrTimeUnit),
    PLAIN(KyrTransform),
    PLAIN(KyrTransform2d),
    PLAIN(KyrUuid),
    PLAIN(KyrVerticalAlignment),
    PLAIN(KyrVideoOptimization),
    PLAIN(KyrWrapMode),
    PLAIN(KyrTime),
    COUNTED(KyrText),
    COUNTED(KyrUrl),
    COUNTED(KyrFont),
    COUNTED(KyrDragEvent),
    COUNTED(KyrAudioSamples),
    COUNTED(KyrScreen),
    COUNTED(KyrDictionary_KyrText_KyrReal),
    COUNTED(KyrMesh),
    COUNTED(KyrShader),
    COUNTED(KyrImage),
    COUNTED(KyrMathExpressionList),
    COUNTED(KyrWindowProperty),
    COUNTED(KyrSceneObject),
    COUNTED(KyrList_KyrText),
    COUNTED(KyrList_KyrUrl),
    COUNTED(KyrList_KyrColor),
    COUNTED(KyrList_KyrPoint2d),
    COUNTED(KyrList_KyrPoint3d),
    COUNTED(KyrList_KyrReal),
    COUNTED(KyrList_KyrInteger),
    COUNTED(KyrList_KyrBoolean),
    COUNTED(KyrList_KyrInteraction),
    COUNTED(KyrList_KyrAudioSamples),
    COUNTED(KyrList_KyrScreen),
    COUNTED(KyrList_KyrImage),
    COUNTED(KyrList_KyrBlendMode),
    COUNTED(KyrList_KyrSceneObject),
    COUNTED(KyrList_KyrNumberFormat),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A single byte is accepted and means empty JSON text. The upper bound also keeps the cast of
  // the length to int below in range.
  if (size < 1 || size > 65536)
    return 0;
  // Text nested deeper than 64 levels is rejected by the parser.
  json_tokener *tokener = json_tokener_new_ex(64);
  // The result is null for malformed or incomplete text and for a JSON null, and it goes to the
  // reader all the same, so makeFromJson must cope with null.
  json_object *js = json_tokener_parse_ex(tokener, reinterpret_cast<const char *>(data + 1), int(size - 1));
  json_tokener_free(tokener);
  // The modulo maps every byte value to an entry: with 63 entries, byte 65 gives index 2,
  // KyrBoolean.
  readers[data[0] % (sizeof readers / sizeof readers[0])](js);
  // json_object_put accepts null, so a failed parse needs no separate path.
  json_object_put(js);
  return 0;
}
