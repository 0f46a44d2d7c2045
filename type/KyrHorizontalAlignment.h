#pragma once
// Horizontal alignment.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrHorizontalAlignment_struct;
typedef struct KyrList_KyrHorizontalAlignment_struct *KyrList_KyrHorizontalAlignment;

enum KyrHorizontalAlignment : int32_t {
  KyrHorizontalAlignment_Left = 0,    ///< "left"
  KyrHorizontalAlignment_Center = 1,  ///< "center"
  KyrHorizontalAlignment_Right = 2,   ///< "right"
};

extern const char *KyrHorizontalAlignment__moduleDetails;

KyrHorizontalAlignment KyrHorizontalAlignment_makeFromJson(struct json_object *js);
struct json_object *KyrHorizontalAlignment_getJson(KyrHorizontalAlignment value);
char *KyrHorizontalAlignment_getSummary(KyrHorizontalAlignment value);
char *KyrHorizontalAlignment_getString(KyrHorizontalAlignment value);
/// A new list of the values in menu order.
KyrList_KyrHorizontalAlignment KyrHorizontalAlignment_getAllowedValues(void);
bool KyrHorizontalAlignment_areEqual(KyrHorizontalAlignment value1, KyrHorizontalAlignment value2);
/// Orders by number, smallest first.
bool KyrHorizontalAlignment_isLessThan(KyrHorizontalAlignment a, KyrHorizontalAlignment b);
void KyrHorizontalAlignment_retain(KyrHorizontalAlignment value);
void KyrHorizontalAlignment_release(KyrHorizontalAlignment value);
