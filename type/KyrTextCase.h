#pragma once
// Text case styles, a value of the enumeration family: the JSON form is the key, the summary
// the label.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrTextCase_struct;
typedef struct KyrList_KyrTextCase_struct *KyrList_KyrTextCase;

enum KyrTextCase : int32_t {
  KyrTextCase_Lower = 0,     ///< "lower": every letter lower case
  KyrTextCase_Upper = 1,     ///< "upper": every letter upper case
  KyrTextCase_Word = 2,      ///< "word": each word's first letter upper case
  KyrTextCase_Sentence = 3,  ///< "sentence": each sentence's first letter upper case
};

extern const char *KyrTextCase__moduleDetails;

KyrTextCase KyrTextCase_makeFromJson(struct json_object *js);
struct json_object *KyrTextCase_getJson(KyrTextCase value);
char *KyrTextCase_getSummary(KyrTextCase value);
char *KyrTextCase_getString(KyrTextCase value);
KyrList_KyrTextCase KyrTextCase_getAllowedValues(void);
void KyrTextCase_retain(KyrTextCase value);
void KyrTextCase_release(KyrTextCase value);
