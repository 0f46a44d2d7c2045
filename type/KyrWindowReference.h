#pragma once
// KyrWindowReference: how the graph names a graphics window, the window object itself held as
// an opaque pointer (NULL: no window). The window is a heap value: references are counted with
// KyrRetain and KyrRelease; making one takes no count.
//
// This header declares what the data types and graphics code use of it; the window layer
// implements these functions with its windows.

#include <cstdint>

struct json_object;

typedef void *KyrWindowReference;

/// The window itself as a reference (no count taken).
KyrWindowReference KyrWindowReference_make(void *window);
/// The window of {"pointer": address}; the JSON value releases the reference that writing took
/// when it is freed. NULL without "pointer".
KyrWindowReference KyrWindowReference_makeFromJson(struct json_object *js);
/// {"pointer": address}, taking one reference on behalf of the JSON value; NULL for no window.
struct json_object *KyrWindowReference_getJson(KyrWindowReference reference);
/// "No window", or "Title: “…”" with the window's title (read on the main thread). Heap text.
char *KyrWindowReference_getSummary(KyrWindowReference reference);
/// The content size in pixels and the backing scale factor (read on the main thread); 0, 0
/// and 0 for no window.
void KyrWindowReference_getContentSize(KyrWindowReference reference, int64_t *width,
                                       int64_t *height, float *backingScaleFactor);

// The rest of the type, for node classes and the runtime.

struct KyrScreen;
struct KyrPoint2d;
struct KyrDragEvent;

typedef void (*KyrWindowReferenceDragCallback)(struct KyrDragEvent dragEvent);

/// Releases the reference that writing the JSON took (json-c user-data delete function).
void KyrWindowReference_releaseCallback(struct json_object *js, void *window);
/// The same as KyrWindowReference_getJson.
struct json_object *KyrWindowReference_getInterprocessJson(KyrWindowReference reference);
/// The compact JSON text; a text form takes no reference (reading one back releases none).
char *KyrWindowReference_getString(KyrWindowReference reference);
char *KyrWindowReference_getInterprocessString(KyrWindowReference reference);
/// Width ÷ height of the content size (NaN for no window).
double KyrWindowReference_getAspectRatio(KyrWindowReference reference);
/// The content's top-left corner in points from the top left of the primary screen.
struct KyrPoint2d KyrWindowReference_getPosition(KyrWindowReference reference);
/// Whether the window is the application's main window (read on the main thread).
bool KyrWindowReference_isFocused(KyrWindowReference reference);
bool KyrWindowReference_isFullscreen(KyrWindowReference reference);
/// The realized screen the window is on (read on the main thread).
struct KyrScreen KyrWindowReference_getScreen(KyrWindowReference reference);
void KyrWindowReference_addDragCallbacks(KyrWindowReference reference,
                                         KyrWindowReferenceDragCallback dragEntered,
                                         KyrWindowReferenceDragCallback dragMovedTo,
                                         KyrWindowReferenceDragCallback dragCompleted,
                                         KyrWindowReferenceDragCallback dragExited);
void KyrWindowReference_removeDragCallbacks(KyrWindowReference reference,
                                            KyrWindowReferenceDragCallback dragEntered,
                                            KyrWindowReferenceDragCallback dragMovedTo,
                                            KyrWindowReferenceDragCallback dragCompleted,
                                            KyrWindowReferenceDragCallback dragExited);
void KyrWindowReference_retain(KyrWindowReference reference);
void KyrWindowReference_release(KyrWindowReference reference);
