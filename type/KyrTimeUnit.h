#pragma once
// Units of time from the longest to the shortest.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrTimeUnit_struct;
typedef struct KyrList_KyrTimeUnit_struct *KyrList_KyrTimeUnit;

enum KyrTimeUnit : int32_t {
  KyrTimeUnit_Millennium = 0,    ///< "millennium"
  KyrTimeUnit_Century = 1,       ///< "century"
  KyrTimeUnit_Decade = 2,        ///< "decade"
  KyrTimeUnit_Year = 3,          ///< "year"
  KyrTimeUnit_Quarter = 4,       ///< "quarter"
  KyrTimeUnit_Month = 5,         ///< "month"
  KyrTimeUnit_WeekSunday = 6,    ///< "week-sunday"
  KyrTimeUnit_WeekMonday = 7,    ///< "week-monday"
  KyrTimeUnit_Day = 8,           ///< "day"
  KyrTimeUnit_Hour = 9,          ///< "hour"
  KyrTimeUnit_HalfHour = 10,     ///< "half-hour"
  KyrTimeUnit_QuarterHour = 11,  ///< "quarter-hour"
  KyrTimeUnit_Minute = 12,       ///< "minute"
  KyrTimeUnit_Second = 13,       ///< "second"
};

extern const char *KyrTimeUnit__moduleDetails;

KyrTimeUnit KyrTimeUnit_makeFromJson(struct json_object *js);
struct json_object *KyrTimeUnit_getJson(KyrTimeUnit value);
char *KyrTimeUnit_getSummary(KyrTimeUnit value);
char *KyrTimeUnit_getString(KyrTimeUnit value);
/// A new list of the values in menu order.
KyrList_KyrTimeUnit KyrTimeUnit_getAllowedValues(void);
bool KyrTimeUnit_areEqual(KyrTimeUnit value1, KyrTimeUnit value2);
/// Orders by duration, shortest first (the numbers run from the longest unit to the shortest).
bool KyrTimeUnit_isLessThan(KyrTimeUnit a, KyrTimeUnit b);
void KyrTimeUnit_retain(KyrTimeUnit value);
void KyrTimeUnit_release(KyrTimeUnit value);
/// The unit's length in seconds: a year is 365 days, a quarter 121, a month 30; second and
/// any number outside the enumeration give 1.
int64_t KyrTimeUnit_getSeconds(KyrTimeUnit unit);
