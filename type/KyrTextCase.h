#pragma once
// Text case styles.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrTextCase_struct;
typedef struct KyrList_KyrTextCase_struct *KyrList_KyrTextCase;

enum KyrTextCase : int32_t {
  KyrTextCase_Lower = 0,     ///< "lower"
  KyrTextCase_Upper = 1,     ///< "upper"
  KyrTextCase_Word = 2,      ///< "word"
  KyrTextCase_Sentence = 3,  ///< "sentence"
};

extern const char *KyrTextCase__moduleDetails;

KyrTextCase KyrTextCase_makeFromJson(struct json_object *js);
struct json_object *KyrTextCase_getJson(KyrTextCase value);
char *KyrTextCase_getSummary(KyrTextCase value);
char *KyrTextCase_getString(KyrTextCase value);
/// A new list of the values in menu order.
KyrList_KyrTextCase KyrTextCase_getAllowedValues(void);
void KyrTextCase_retain(KyrTextCase value);
void KyrTextCase_release(KyrTextCase value);
