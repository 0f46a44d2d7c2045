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
