#pragma once
// KyrWindowDescription: the settings for a window, an ordered list of window properties that
// the window applies in list order (so where a window keeps one value, a later property of a
// kind wins over an earlier one). It is the list type KyrList_KyrWindowProperty itself: one
// counted heap value that holds a reference on each property's counted text.
//
// JSON: an array of the properties' JSON forms.

#include "type/KyrWindowProperty.h"

struct json_object;

typedef KyrList_KyrWindowProperty KyrWindowDescription;

extern const char *KyrWindowDescription__moduleDetails;

/// A new list from an array of property forms (NULL JSON: none; not an array: empty).
KyrWindowDescription KyrWindowDescription_makeFromJson(struct json_object *js);
struct json_object *KyrWindowDescription_getJson(KyrWindowDescription description);
char *KyrWindowDescription_getString(KyrWindowDescription description);
/// The list's summary of its properties' summaries.
char *KyrWindowDescription_getSummary(KyrWindowDescription description);
/// A new list (not retained) with the same properties, each retained; a new empty list for
/// NULL.
KyrWindowDescription KyrWindowDescription_copy(KyrWindowDescription description);
/// Appends the property (retaining it); an earlier property of the same kind stays.
void KyrWindowDescription_setProperty(KyrWindowDescription description,
                                      KyrWindowProperty property);
/// The description itself, as its list of properties.
KyrList_KyrWindowProperty KyrWindowDescription_getWindowProperties(
    KyrWindowDescription description);
void KyrWindowDescription_retain(KyrWindowDescription description);
void KyrWindowDescription_release(KyrWindowDescription description);
