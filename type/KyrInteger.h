#pragma once
// Integers: signed 64-bit. The smallest and the largest value stand for negative and positive
// infinity in JSON. A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrInteger_struct;
typedef struct KyrList_KyrInteger_struct *KyrList_KyrInteger;

typedef int64_t KyrInteger;

extern const char *KyrInteger__moduleDetails;

/// NULL gives 0; a JSON integer its value; a JSON double is truncated toward zero (the
/// infinities and values beyond the range give the smallest or largest integer, NaN 0);
/// anything else is read from its text by strtold rules (no number gives 0), saturating.
KyrInteger KyrInteger_makeFromJson(struct json_object *js);
/// A JSON integer; the smallest and largest values give the doubles -inf and inf.
struct json_object *KyrInteger_getJson(KyrInteger value);
char *KyrInteger_getSummary(KyrInteger value);
char *KyrInteger_getString(KyrInteger value);
bool KyrInteger_areEqual(KyrInteger value1, KyrInteger value2);
bool KyrInteger_isLessThan(KyrInteger a, KyrInteger b);
/// minimum ≤ value ≤ maximum.
bool KyrInteger_isWithinRange(KyrInteger value, KyrInteger minimum, KyrInteger maximum);

/// The smallest (largest) element and the 1-based position of its first occurrence; an empty
/// list gives 0 at position 0. `position` may be NULL.
KyrInteger KyrInteger_minList(KyrList_KyrInteger list, uint64_t *position);
KyrInteger KyrInteger_maxList(KyrList_KyrInteger list, uint64_t *position);
/// The sum divided by the count, truncating toward zero (the sum can't overflow); empty gives 0.
KyrInteger KyrInteger_average(KyrList_KyrInteger list);
/// True when the largest element minus the smallest is at most the tolerance.
bool KyrInteger_areEqualListWithinTolerance(KyrList_KyrInteger list, KyrInteger tolerance);

/// Wraps the value into the range from the smaller to the larger bound, both included, for
/// any bounds (no overflow).
KyrInteger KyrInteger_wrap(KyrInteger value, KyrInteger a, KyrInteger b);
/// A uniformly drawn integer between the bounds, both included, from the system's
/// cryptographic generator, over any span up to the whole 64-bit range.
KyrInteger KyrInteger_random(KyrInteger a, KyrInteger b);
/// Seeds a jrand48 state with the seed's low 48 bits.
void KyrInteger_setRandomState(unsigned short state[3], KyrInteger seed);
/// A uniformly drawn integer between the bounds from a jrand48 state; 0 when the bounds lie
/// outside the 32-bit range or more than 2^31 - 1 apart.
KyrInteger KyrInteger_randomWithState(unsigned short state[3], KyrInteger minimum, KyrInteger maximum);
/// The value of a hexadecimal digit, 0 for any other character.
KyrInteger KyrInteger_makeFromHexByte(char byte);

void KyrInteger_retain(KyrInteger value);
void KyrInteger_release(KyrInteger value);
