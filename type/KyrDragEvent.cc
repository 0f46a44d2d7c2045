// The drag-event type.

#include "type/KyrDragEvent.h"

#include "type/KyrJsonText.h"
#include "type/KyrText.h"
#include "type/list/KyrList_KyrUrl.h"

#include <json-c/json.h>

#include <cstdlib>

// Bundles a pointer position with a list of URLs and builds each operation from those of the two
// parts. Only the list is counted, so copying the structure adds no reference; whoever keeps a
// copy retains it and releases it later.
const char *KyrDragEvent__moduleDetails =
    "{\"title\":\"Drag Event\",\"description\":\"Information about an in-progress or completed "
    "file drag.\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"KyrPoint2d\","
    "\"KyrUrl\",\"KyrList_KyrUrl\"]}";

KyrDragEvent KyrDragEvent_make(KyrPoint2d position, KyrList_KyrUrl urls) {
  return KyrDragEvent{position, urls};
}

KyrDragEvent KyrDragEvent_makeFromJson(json_object *js) {
  // These defaults stay for absent keys, giving position 0,0 and a NULL list.
  KyrDragEvent event = {{0, 0}, nullptr};
  json_object *value;
  if (json_object_object_get_ex(js, "position", &value))
    event.position = KyrPoint2d_makeFromJson(value);
  if (json_object_object_get_ex(js, "urls", &value))
    event.urls = KyrList_KyrUrl_makeFromJson(value);
  return event;
}

json_object *KyrDragEvent_getJson(KyrDragEvent event) {
  json_object *js = json_object_new_object();
  json_object_object_add(js, "position", KyrPoint2d_getJson(event.position));
  // Leaving the key out lets a NULL list read back as NULL, while an empty list is still written.
  if (event.urls)
    json_object_object_add(js, "urls", KyrList_KyrUrl_getJson(event.urls));
  return js;
}

char *KyrDragEvent_getString(KyrDragEvent event) {
  return KyrJsonText_take(KyrDragEvent_getJson(event));
}

char *KyrDragEvent_getSummary(KyrDragEvent event) {
  char *urls = KyrList_KyrUrl_getSummary(event.urls);
  // The casts supply the double that %g expects; 10.5 and 20 print as "10.5,20". The list's text
  // is copied into the result, so it is freed only afterwards.
  char *summary =
      KyrText_format("%g,%g<br>%s", double(event.position.x), double(event.position.y), urls);
  free(urls);
  return summary;
}

bool KyrDragEvent_areEqual(KyrDragEvent a, KyrDragEvent b) {
  return KyrPoint2d_areEqual(a.position, b.position) && KyrList_KyrUrl_areEqual(a.urls, b.urls);
}

bool KyrDragEvent_isLessThan(KyrDragEvent a, KyrDragEvent b) {
  if (KyrPoint2d_isLessThan(a.position, b.position))
    return true;
  // Testing the reverse order separates a greater position from a tie; only when neither is less
  // do the URL lists decide.
  if (KyrPoint2d_isLessThan(b.position, a.position))
    return false;
  return KyrList_KyrUrl_isLessThan(a.urls, b.urls);
}

void KyrDragEvent_retain(KyrDragEvent event) { KyrList_KyrUrl_retain(event.urls); }

void KyrDragEvent_release(KyrDragEvent event) { KyrList_KyrUrl_release(event.urls); }
