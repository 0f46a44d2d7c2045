#pragma once
// A mouse cursor.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrCursor_struct;
typedef struct KyrList_KyrCursor_struct *KyrList_KyrCursor;

enum KyrCursor : int32_t {
  KyrCursor_None = 0,        ///< "none"
  KyrCursor_Pointer = 1,     ///< "pointer"
  KyrCursor_Crosshair = 2,   ///< "crosshair"
  KyrCursor_HandOpen = 3,    ///< "hand-open"
  KyrCursor_HandClosed = 4,  ///< "hand-closed"
  KyrCursor_IBeam = 5,       ///< "i-beam"
  KyrCursor_Circle = 6,      ///< "circle"
};

extern const char *KyrCursor__moduleDetails;

KyrCursor KyrCursor_makeFromJson(struct json_object *js);
struct json_object *KyrCursor_getJson(KyrCursor value);
char *KyrCursor_getSummary(KyrCursor value);
char *KyrCursor_getString(KyrCursor value);
/// A new list of the values in menu order.
KyrList_KyrCursor KyrCursor_getAllowedValues(void);
void KyrCursor_retain(KyrCursor value);
void KyrCursor_release(KyrCursor value);
/// True unless the cursor is none.
bool KyrCursor_isPopulated(KyrCursor cursor);
