#pragma once
// What happens when a value leaves its range.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrWrapMode_struct;
typedef struct KyrList_KyrWrapMode_struct *KyrList_KyrWrapMode;

enum KyrWrapMode : int32_t {
  KyrWrapMode_Wrap = 0,      ///< "wrap"
  KyrWrapMode_Saturate = 1,  ///< "saturate"
};

extern const char *KyrWrapMode__moduleDetails;

KyrWrapMode KyrWrapMode_makeFromJson(struct json_object *js);
struct json_object *KyrWrapMode_getJson(KyrWrapMode value);
char *KyrWrapMode_getSummary(KyrWrapMode value);
char *KyrWrapMode_getString(KyrWrapMode value);
/// A new list of the values in menu order.
KyrList_KyrWrapMode KyrWrapMode_getAllowedValues(void);
void KyrWrapMode_retain(KyrWrapMode value);
void KyrWrapMode_release(KyrWrapMode value);
