#pragma once
// Which mouse button a mouse listening or a mouse-status query is about.
// A value of the enumeration family: the JSON form is the key, the summary the label; a value
// outside the table writes the empty key and label. A plain value: retain and release do
// nothing.

#include <stdint.h>

struct json_object;
struct KyrList_KyrMouseButton_struct;
typedef struct KyrList_KyrMouseButton_struct *KyrList_KyrMouseButton;

enum KyrMouseButton : int32_t {
  KyrMouseButton_Left = 0,    ///< "left": the primary button
  KyrMouseButton_Middle = 1,  ///< "middle": the window system's "other" button
  KyrMouseButton_Right = 2,   ///< "right" (a left press with Control held counts too)
  KyrMouseButton_Any = 3,     ///< "any" of the three
};

extern const char *KyrMouseButton__moduleDetails;

/// "left", "middle", "right" or "any"; anything else (NULL included) gives left.
KyrMouseButton KyrMouseButton_makeFromJson(struct json_object *js);
struct json_object *KyrMouseButton_getJson(KyrMouseButton value);
/// "Left", "Middle", "Right" or "Any".
char *KyrMouseButton_getSummary(KyrMouseButton value);
char *KyrMouseButton_getString(KyrMouseButton value);
/// A new list of left, middle, right, any.
KyrList_KyrMouseButton KyrMouseButton_getAllowedValues(void);
void KyrMouseButton_retain(KyrMouseButton value);
void KyrMouseButton_release(KyrMouseButton value);
