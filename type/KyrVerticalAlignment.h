#pragma once
// Vertical alignment.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrVerticalAlignment_struct;
typedef struct KyrList_KyrVerticalAlignment_struct *KyrList_KyrVerticalAlignment;

enum KyrVerticalAlignment : int32_t {
  KyrVerticalAlignment_Top = 0,     ///< "top"
  KyrVerticalAlignment_Center = 1,  ///< "center"
  KyrVerticalAlignment_Bottom = 2,  ///< "bottom"
};

extern const char *KyrVerticalAlignment__moduleDetails;

KyrVerticalAlignment KyrVerticalAlignment_makeFromJson(struct json_object *js);
struct json_object *KyrVerticalAlignment_getJson(KyrVerticalAlignment value);
char *KyrVerticalAlignment_getSummary(KyrVerticalAlignment value);
char *KyrVerticalAlignment_getString(KyrVerticalAlignment value);
/// A new list of the values in menu order.
KyrList_KyrVerticalAlignment KyrVerticalAlignment_getAllowedValues(void);
bool KyrVerticalAlignment_areEqual(KyrVerticalAlignment value1, KyrVerticalAlignment value2);
/// Orders by number, smallest first.
bool KyrVerticalAlignment_isLessThan(KyrVerticalAlignment a, KyrVerticalAlignment b);
void KyrVerticalAlignment_retain(KyrVerticalAlignment value);
void KyrVerticalAlignment_release(KyrVerticalAlignment value);
