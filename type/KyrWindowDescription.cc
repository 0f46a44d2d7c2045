// The window-description type: a list of window properties under the names of a data type.

#include "type/KyrWindowDescription.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrWindowProperty.h"

// Gives a list of window properties the interface of a data type of its own. The description and
// the list are the same pointer type, so every function hands its argument to the list or the
// reference counter without converting it.
const char *KyrWindowDescription__moduleDetails =
    "{\"title\":\"Window Description\",\"description\":\"The settings for a window, such as its "
    "title and whether it is full-screen.\",\"keywords\":[],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrList_KyrWindowProperty\",\"KyrWindowProperty\"]}";

KyrWindowDescription KyrWindowDescription_makeFromJson(json_object *js) {
  return KyrList_KyrWindowProperty_makeFromJson(js);
}

json_object *KyrWindowDescription_getJson(KyrWindowDescription description) {
  return KyrList_KyrWindowProperty_getJson(description);
}

char *KyrWindowDescription_getString(KyrWindowDescription description) {
  return KyrList_KyrWindowProperty_getString(description);
}

char *KyrWindowDescription_getSummary(KyrWindowDescription description) {
  return KyrList_KyrWindowProperty_getSummary(description);
}

KyrWindowDescription KyrWindowDescription_copy(KyrWindowDescription description) {
  // A null description still yields a list, so the result can be passed on to
  // KyrWindowDescription_setProperty.
  if (!description)
    return KyrListCreate_KyrWindowProperty();
  return KyrListCopy_KyrWindowProperty(description);
}

void KyrWindowDescription_setProperty(KyrWindowDescription description,
                                      KyrWindowProperty property) {
  // Changes the list in place, so every holder of the same pointer sees the new property; take a
  // copy first to keep the change private.
  KyrListAppendValue_KyrWindowProperty(description, property);
}

KyrList_KyrWindowProperty KyrWindowDescription_getWindowProperties(
    KyrWindowDescription description) {
  // Returns the same pointer without retaining it, so a caller that keeps it must retain it.
  return description;
}

void KyrWindowDescription_retain(KyrWindowDescription description) { KyrRetain(description); }

void KyrWindowDescription_release(KyrWindowDescription description) { KyrRelease(description); }
