#pragma once
// Horizontal or vertical.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrOrientation_struct;
typedef struct KyrList_KyrOrientation_struct *KyrList_KyrOrientation;

enum KyrOrientation : int32_t {
  KyrOrientation_Horizontal = 0,  ///< "horizontal"
  KyrOrientation_Vertical = 1,    ///< "vertical"
};

extern const char *KyrOrientation__moduleDetails;

KyrOrientation KyrOrientation_makeFromJson(struct json_object *js);
struct json_object *KyrOrientation_getJson(KyrOrientation value);
char *KyrOrientation_getSummary(KyrOrientation value);
char *KyrOrientation_getString(KyrOrientation value);
/// A new list of the values in menu order.
KyrList_KyrOrientation KyrOrientation_getAllowedValues(void);
bool KyrOrientation_areEqual(KyrOrientation value1, KyrOrientation value2);
/// Orders by number, smallest first.
bool KyrOrientation_isLessThan(KyrOrientation a, KyrOrientation b);
void KyrOrientation_retain(KyrOrientation value);
void KyrOrientation_release(KyrOrientation value);
