#pragma once
// What playback does at the end.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrLoopType_struct;
typedef struct KyrList_KyrLoopType_struct *KyrList_KyrLoopType;

enum KyrLoopType : int32_t {
  KyrLoopType_Loop = 0,    ///< "loop"
  KyrLoopType_Mirror = 1,  ///< "mirror"
  KyrLoopType_None = 2,    ///< "none"
};

extern const char *KyrLoopType__moduleDetails;

KyrLoopType KyrLoopType_makeFromJson(struct json_object *js);
struct json_object *KyrLoopType_getJson(KyrLoopType value);
char *KyrLoopType_getSummary(KyrLoopType value);
char *KyrLoopType_getString(KyrLoopType value);
/// A new list of the values in menu order.
KyrList_KyrLoopType KyrLoopType_getAllowedValues(void);
void KyrLoopType_retain(KyrLoopType value);
void KyrLoopType_release(KyrLoopType value);
