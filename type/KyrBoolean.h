#pragma once
// Booleans: an unsigned 64-bit word, 0 false and anything else true. Values this module makes
// are 0 or 1. A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrBoolean_struct;
typedef struct KyrList_KyrBoolean_struct *KyrList_KyrBoolean;

typedef uint64_t KyrBoolean;

extern const char *KyrBoolean__moduleDetails;

/// A JSON string starting with "n" or "f" (any case) is false; anything else reads as
/// json-c's boolean of it (numbers true unless 0, strings true unless empty, NULL false).
KyrBoolean KyrBoolean_makeFromJson(struct json_object *js);
struct json_object *KyrBoolean_getJson(KyrBoolean value);
/// "True" or "False".
char *KyrBoolean_getSummary(KyrBoolean value);
/// "true" or "false".
char *KyrBoolean_getString(KyrBoolean value);
bool KyrBoolean_areEqual(KyrBoolean value1, KyrBoolean value2);
/// False sorts before true.
bool KyrBoolean_isLessThan(KyrBoolean a, KyrBoolean b);
/// A new list of false, true.
KyrList_KyrBoolean KyrBoolean_getAllowedValues(void);
void KyrBoolean_retain(KyrBoolean value);
void KyrBoolean_release(KyrBoolean value);
