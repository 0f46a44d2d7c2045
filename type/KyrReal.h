#pragma once
// Reals: 64-bit IEEE doubles; NaN and the infinities are valid values. Two reals are equal
// when they differ by at most 0.00001 (never with NaN; exactly when either is infinite).

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrReal_struct;
typedef struct KyrList_KyrReal_struct *KyrList_KyrReal;

typedef double KyrReal;

extern const char *KyrReal__moduleDetails;

/// NULL gives 0; a JSON number its value; anything else is read from its text with atof
/// ("nan", "inf" and "-inf" give NaN and the infinities).
KyrReal KyrReal_makeFromJson(struct json_object *js);
/// A JSON double; NaN and the infinities give the strings "nan", "inf" and "-inf".
struct json_object *KyrReal_getJson(KyrReal value);
/// The value with "%.11g".
char *KyrReal_getSummary(KyrReal value);
char *KyrReal_getString(KyrReal value);
bool KyrReal_areEqual(KyrReal value1, KyrReal value2);
/// Plain a < b.
bool KyrReal_isLessThan(KyrReal a, KyrReal b);
bool KyrReal_isWithinRange(KyrReal value, KyrReal minimum, KyrReal maximum);

/// As for integers; NaN elements are never chosen (a list of only NaN gives NaN at position 0).
KyrReal KyrReal_minList(KyrList_KyrReal list, uint64_t *position);
KyrReal KyrReal_maxList(KyrList_KyrReal list, uint64_t *position);
KyrReal KyrReal_average(KyrList_KyrReal list);
bool KyrReal_areEqualListWithinTolerance(KyrList_KyrReal list, KyrReal tolerance);

/// Wraps the value into [smaller bound, larger bound); equal bounds give that bound.
KyrReal KyrReal_wrap(KyrReal value, KyrReal minimum, KyrReal maximum);
/// a × (1 − t) + b × t, with 1 − t in single precision (as ramps over buffers count their
/// positions) and the products and the sum in double.
KyrReal KyrReal_lerp(KyrReal a, KyrReal b, float t);
/// A uniformly drawn real between the bounds (in either order).
KyrReal KyrReal_random(KyrReal minimum, KyrReal maximum);
KyrReal KyrReal_randomWithState(unsigned short state[3], KyrReal minimum, KyrReal maximum);

KyrReal KyrReal_retain(KyrReal value);
KyrReal KyrReal_release(KyrReal value);
