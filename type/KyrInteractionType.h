#pragma once
// What a pointer did to a layer.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrInteractionType_struct;
typedef struct KyrList_KyrInteractionType_struct *KyrList_KyrInteractionType;

enum KyrInteractionType : int32_t {
  KyrInteractionType_None = 0,        ///< "none"
  KyrInteractionType_Move = 1,        ///< "move"
  KyrInteractionType_Press = 2,       ///< "press"
  KyrInteractionType_Release = 3,     ///< "release"
  KyrInteractionType_Click = 4,       ///< "click"
  KyrInteractionType_DragStart = 5,   ///< "dragStart"
  KyrInteractionType_Drag = 6,        ///< "drag"
  KyrInteractionType_DragFinish = 7,  ///< "dragFinish"
  KyrInteractionType_Canceled = 8,    ///< "canceled"
};

extern const char *KyrInteractionType__moduleDetails;

KyrInteractionType KyrInteractionType_makeFromJson(struct json_object *js);
struct json_object *KyrInteractionType_getJson(KyrInteractionType value);
char *KyrInteractionType_getSummary(KyrInteractionType value);
char *KyrInteractionType_getString(KyrInteractionType value);
/// A new list of the values in menu order.
KyrList_KyrInteractionType KyrInteractionType_getAllowedValues(void);
bool KyrInteractionType_areEqual(KyrInteractionType value1, KyrInteractionType value2);
void KyrInteractionType_retain(KyrInteractionType value);
void KyrInteractionType_release(KyrInteractionType value);
