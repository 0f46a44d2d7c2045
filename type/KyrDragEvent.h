#pragma once
// KyrDragEvent: a file drag over a window: where the pointer is and which files are dragged.
// A structure with one counted member, the URL list, which retain and release act on;
// KyrDragEvent_make stores both fields without retaining.
//
// JSON: {"position": {...}, "urls": ["file:/a.mov"]}; "urls" only when there is a list.

#include "type/KyrList.h"
#include "type/KyrPoint2d.h"

struct json_object;

typedef struct KyrDragEvent {
  KyrPoint2d position;
  KyrList_KyrUrl urls;  ///< may be NULL
} KyrDragEvent;

extern const char *KyrDragEvent__moduleDetails;

KyrDragEvent KyrDragEvent_make(KyrPoint2d position, KyrList_KyrUrl urls);
KyrDragEvent KyrDragEvent_makeFromJson(struct json_object *js);
struct json_object *KyrDragEvent_getJson(KyrDragEvent event);
char *KyrDragEvent_getString(KyrDragEvent event);
/// "x,y<br>" and the URL list's summary.
char *KyrDragEvent_getSummary(KyrDragEvent event);
bool KyrDragEvent_areEqual(KyrDragEvent a, KyrDragEvent b);
/// By position, then by URL list.
bool KyrDragEvent_isLessThan(KyrDragEvent a, KyrDragEvent b);
void KyrDragEvent_retain(KyrDragEvent event);
void KyrDragEvent_release(KyrDragEvent event);
