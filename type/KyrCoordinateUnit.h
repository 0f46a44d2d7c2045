#pragma once
// The unit a coordinate is given in.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrCoordinateUnit_struct;
typedef struct KyrList_KyrCoordinateUnit_struct *KyrList_KyrCoordinateUnit;

enum KyrCoordinateUnit : int32_t {
  KyrCoordinateUnit_Points = 0,  ///< "points"
  KyrCoordinateUnit_Pixels = 1,  ///< "pixels"
  KyrCoordinateUnit_Kyr = 2,     ///< "kyr"
};

extern const char *KyrCoordinateUnit__moduleDetails;

KyrCoordinateUnit KyrCoordinateUnit_makeFromJson(struct json_object *js);
struct json_object *KyrCoordinateUnit_getJson(KyrCoordinateUnit value);
char *KyrCoordinateUnit_getSummary(KyrCoordinateUnit value);
char *KyrCoordinateUnit_getString(KyrCoordinateUnit value);
/// A new list of the values in menu order.
KyrList_KyrCoordinateUnit KyrCoordinateUnit_getAllowedValues(void);
bool KyrCoordinateUnit_areEqual(KyrCoordinateUnit value1, KyrCoordinateUnit value2);
/// Orders by number, smallest first.
bool KyrCoordinateUnit_isLessThan(KyrCoordinateUnit a, KyrCoordinateUnit b);
void KyrCoordinateUnit_retain(KyrCoordinateUnit value);
void KyrCoordinateUnit_release(KyrCoordinateUnit value);
