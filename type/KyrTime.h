#pragma once
// Date-times: a real number of seconds since 2001-01-01 00:00:00 UTC (978307200 seconds after
// the Unix epoch); fractions of a second stay, NaN stands for no valid time. Calendar
// components are in the local time zone (TZ). A plain value: retain and release do nothing.

#include "type/KyrInteger.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"
#include "type/KyrTimeUnit.h"

#include <locale.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrTime_struct;
typedef struct KyrList_KyrTime_struct *KyrList_KyrTime;

typedef double KyrTime;

enum KyrWeekday : int32_t {
  KyrWeekday_Sunday = 0,
  KyrWeekday_Monday = 1,
  KyrWeekday_Tuesday = 2,
  KyrWeekday_Wednesday = 3,
  KyrWeekday_Thursday = 4,
  KyrWeekday_Friday = 5,
  KyrWeekday_Saturday = 6,
};

/// How KyrTime_round picks the unit's start.
enum KyrTimeRounding : int32_t {
  KyrTimeRounding_Nearest = 0,
  KyrTimeRounding_Down = 1,
  KyrTimeRounding_Up = 2,
};

/// The seconds between the Unix epoch and the reference date 2001-01-01 00:00:00 UTC.
#define KyrTime_unixEpochOffset 978307200

extern const char *KyrTime__moduleDetails;

/// The JSON value read as a double (json-c's conversion; NULL gives 0).
KyrTime KyrTime_makeFromJson(struct json_object *js);
/// A JSON double.
struct json_object *KyrTime_getJson(KyrTime value);
char *KyrTime_getString(KyrTime value);
/// "YYYY-MM-DD hh:mm:ss.ss" in local time, or "Unknown".
char *KyrTime_getSummary(KyrTime value);
/// Exact equality.
bool KyrTime_areEqual(KyrTime value1, KyrTime value2);
bool KyrTime_isLessThan(KyrTime a, KyrTime b);
void KyrTime_retain(KyrTime value);
void KyrTime_release(KyrTime value);

/// The wall clock now.
KyrTime KyrTime_getCurrent(void);
/// The local calendar components into each out-pointer that is not NULL: full year, day of
/// year (1-366), month (1-12), day of month (1-31), ISO 8601 week (1-53), weekday, hour,
/// minute, and the second with its fraction (0 to below 60). False for NaN or a time the
/// system can't break down; nothing is written then.
bool KyrTime_getComponents(KyrTime time, KyrInteger *year, KyrInteger *dayOfYear, KyrInteger *month,
                           KyrInteger *dayOfMonth, KyrInteger *week, KyrWeekday *weekday, KyrInteger *hour,
                           KyrInteger *minute, KyrReal *second);
/// The time of local calendar components; fields out of their range are carried over
/// (month 13 is January of the next year). NaN for fields too large for any calendar.
KyrTime KyrTime_make(KyrInteger year, KyrInteger month, KyrInteger dayOfMonth, KyrInteger hour,
                     KyrInteger minute, KyrReal second);
bool KyrTime_isLeapYear(KyrInteger year);

/// Reads "2021-06-01T12:00:00Z" and its forms with a space or "+00:00"; NaN when none fits.
KyrTime KyrTime_makeFromISO8601(KyrText text);
/// Reads "Tue, 01 Jun 2021 12:00:00 +0200" and "Tue, 01 Jun 2021 12:00 GMT"; NaN when none fits.
KyrTime KyrTime_makeFromRFC822(KyrText text);
/// Tries the fixed UTC form and the current locale's date and time forms; NaN when none fits.
KyrTime KyrTime_makeFromUnknownFormat(KyrText text);
/// Tries strptime formats in order; the first that reads the whole text (trailing white space
/// allowed) gives the time. A text without a year is in 2000; one with only a time of day is
/// on 1999-12-31. Formats ending in a literal "Z" or "+00:00" read UTC, "%z" applies the
/// offset read, "%Z" reads UTC for GMT and UTC; all others read local time.
KyrTime KyrTime_makeFromFormats(KyrText text, const char *const *formats, size_t count);

/// The time rounded to the start of a unit (in local time). A unit or method outside the
/// enumerations gives the time unchanged; NaN stays NaN.
KyrTime KyrTime_round(KyrTime time, KyrTimeUnit unit, KyrTimeRounding method);
/// The time as text in one of twelve formats in the current locale (LC_ALL, LC_TIME, LANG);
/// NULL for a format number outside 0..11 or a time that can't be broken down.
///   0  "%Y-%m-%d %H:%M:%SZ" (UTC)        6  "%A, %B %e, %Y" and the 24-hour time
///   1  the locale's date, 12-hour time   7  the locale's date
///   2  the locale's date, 24-hour time   8  "%b %e, %Y"
///   3  "%b %e, %Y" and the 12-hour time  9  "%A, %B %e, %Y"
///   4  "%b %e, %Y" and the 24-hour time  10 the locale's 12-hour time
///   5  "%A, %B %e, %Y" and 12-hour time  11 the locale's 24-hour time
KyrText KyrTime_format(KyrTime time, int32_t format);
/// As KyrTime_format in a named locale ("de_DE"); an unknown locale formats as C.UTF-8.
KyrText KyrTime_formatWithLocale(KyrTime time, int32_t format, KyrText localeIdentifier);
/// The strftime text of a format number 0..11 in a locale: a new heap text the caller frees,
/// or NULL for a number out of range.
char *KyrTime_stringForFormat(int32_t format, locale_t locale);

/// True when no time of the list lies more than tolerance units after the earliest (a NaN
/// element gives false; an empty list true).
bool KyrTime_areEqualWithinTolerance(KyrList_KyrTime times, KyrTimeUnit unit, KyrReal tolerance);
/// The remainder of the time by one day (negative before the reference date).
KyrTime KyrTime_removeDate(KyrTime time);
/// As KyrTime_areEqualWithinTolerance on the times of day, with distances across midnight.
bool KyrTime_areTimesOfDayEqualWithinTolerance(KyrList_KyrTime times, KyrTimeUnit unit, KyrReal tolerance);
/// Orders times of day as they follow each other from `start`, wrapping at midnight.
bool KyrTime_isTimeOfDayLessThan(KyrTime a, KyrTime b, KyrTime start);
