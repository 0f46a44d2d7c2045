#pragma once
// Samples per pixel (the keys are JSON strings, not numbers).
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrMultisample_struct;
typedef struct KyrList_KyrMultisample_struct *KyrList_KyrMultisample;

enum KyrMultisample : int32_t {
  KyrMultisample_Off = 0,  ///< "off"
  KyrMultisample_2 = 2,    ///< "2"
  KyrMultisample_4 = 4,    ///< "4"
  KyrMultisample_8 = 8,    ///< "8"
};

extern const char *KyrMultisample__moduleDetails;

KyrMultisample KyrMultisample_makeFromJson(struct json_object *js);
struct json_object *KyrMultisample_getJson(KyrMultisample value);
char *KyrMultisample_getSummary(KyrMultisample value);
char *KyrMultisample_getString(KyrMultisample value);
/// A new list of the values in menu order.
KyrList_KyrMultisample KyrMultisample_getAllowedValues(void);
bool KyrMultisample_areEqual(KyrMultisample value1, KyrMultisample value2);
/// Orders by number, smallest first.
bool KyrMultisample_isLessThan(KyrMultisample a, KyrMultisample b);
void KyrMultisample_retain(KyrMultisample value);
void KyrMultisample_release(KyrMultisample value);
