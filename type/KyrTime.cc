// Date-times: components, making, reading text, rounding, formatting and times of day.

#include "type/KyrTime.h"

#include "common/KyrLog.h"
#include "platform/locale/KyrLocale.h"
#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrTime.h"

#include <json-c/json.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

// Converts between seconds since the start of 2001 and calendar fields, text and rounded times.
// Reading a time goes through breakDown, which shifts it to the Unix epoch and lets the system's
// calendar split it, and KyrTime_make goes the other way. Rounding chains the two: it splits a
// time, changes a field and rebuilds it, leaving make to carry overflow such as hour 24. Parsing
// tries strptime formats in turn, and formatting uses the same numbered patterns from formatText
// that the parser of unknown text tries. The tolerance and time-of-day functions work on the plain
// numbers and never consult the time zone.
const char *KyrTime__moduleDetails =
    "{\"title\":\"Date-Time\",\"description\":\"A date and time.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrText\",\"KyrTimeUnit\",\"KyrList_KyrTime\"]}";

namespace {

/// Breaks a time down in the local zone (or UTC); false when it lies beyond the calendar.
bool breakDown(KyrTime time, bool utc, struct tm &tm) {
  double seconds = std::trunc(time + KyrTime_unixEpochOffset);
  // Beyond about ±2^55 seconds the year no longer fits the calendar's int.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 3.6e16)
    return false;
  // The range check above has to come first, because converting a double that time_t can't hold is
  // undefined behaviour.
  time_t t = (time_t)seconds;
  return utc ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
}

/// The local zone's offset from UTC at present, in seconds.
long currentUtcOffset() {
  // This is the offset in force now, not at the date being converted, so daylight saving on that
  // date has no influence. It is positive east of Greenwich, so callers subtract it from local
  // seconds to get UTC.
  time_t now = time(nullptr);
  struct tm tm;
  return localtime_r(&now, &tm) ? tm.tm_gmtoff : 0;
}

/// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1-12).
double daysFromCivil(double year, int month, double day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no other month. For 2001-01-01 the year becomes 2000,
  // era 5, and the shifted month 10.
  year -= month <= 2;
  double era = std::floor(year / 400);
  double yearOfEra = year - era * 400;
  int shiftedMonth = month > 2 ? month - 3 : month + 9;
  // Integer division gives the days before each month counted from March: 0 for March, 31 for
  // April, 306 for January.
  double dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  double dayOfEra = yearOfEra * 365 + std::floor(yearOfEra / 4) - std::floor(yearOfEra / 100) + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 moves day zero to 1970-01-01. For 2001-01-01
  // this gives 5 * 146097 + 306 - 719468 = 11323 days, which times 86400 is exactly
  // KyrTime_unixEpochOffset.
  return era * 146097 + dayOfEra - 719468;
}

bool fitsInt(KyrInteger value) { return value >= INT_MIN && value <= INT_MAX; }

// True for an empty text too, so a format that consumes everything passes. The cast matters
// because isspace is undefined for negative char values, which UTF-8 bytes can be.
bool isBlank(const char *s) {
  for (; *s; ++s)
    if (!isspace((unsigned char)*s))
      return false;
  return true;
}

bool endsWith(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  // The size is tested first because s.size() - n is unsigned and would wrap for a text shorter
  // than the suffix.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

/// Parses the whole text with one format. "%Z" (which strptime accepts but doesn't read)
/// is read here: the letters there become `zoneName`.
bool parseWithFormat(const char *text, const std::string &format, struct tm &tm, std::string &zoneName) {
  const char *cursor = text;
  size_t from = 0;
  // Each round hands strptime the piece of the format up to the next "%Z" and then reads the
  // zone's letters itself. The last piece may be empty, as when the format ends in "%Z"; strptime
  // then returns the cursor unmoved. A failed parse can leave fields in tm, so callers need a
  // fresh one for each format.
  while (true) {
    size_t zone = format.find("%Z", from);
    std::string segment = format.substr(from, zone == std::string::npos ? std::string::npos : zone - from);
    cursor = strptime(cursor, segment.c_str(), &tm);
    if (!cursor)
      return false;
    if (zone == std::string::npos)
      break;
    while (isspace((unsigned char)*cursor))
      ++cursor;
    const char *start = cursor;
    while (isalpha((unsigned char)*cursor))
      ++cursor;
    // At least one letter is required, so a text that stops before the zone name doesn't match.
    if (cursor == start)
      return false;
    zoneName.assign(start, cursor - start);
    from = zone + 2;
  }
  return isBlank(cursor);
}

/// A format's text for a number 0..11 in a locale, or "" when there is none.
std::string formatText(int32_t format, locale_t locale) {
  // The locale is queried for every format number, even those whose pattern is fixed, so it must
  // be a valid handle and never null.
  const char *d = nl_langinfo_l(D_FMT, locale);
  const char *t12 = nl_langinfo_l(T_FMT_AMPM, locale);
  const char *t24 = nl_langinfo_l(T_FMT, locale);
  switch (format) {
    case 0: return "%Y-%m-%d %H:%M:%SZ";
    case 1: return std::string(d) + " " + t12;
    case 2: return std::string(d) + " " + t24;
    case 3: return std::string("%b %e, %Y ") + t12;
    case 4: return std::string("%b %e, %Y ") + t24;
    case 5: return std::string("%A, %B %e, %Y ") + t12;
    case 6: return std::string("%A, %B %e, %Y ") + t24;
    case 7: return d;
    case 8: return "%b %e, %Y";
    case 9: return "%A, %B %e, %Y";
    case 10: return t12;
    case 11: return t24;
  }
  return "";
}

/// The form of a format with a two-digit year.
std::string withTwoDigitYear(std::string format) {
  for (char &c : format)
    if (c == 'Y')
      c = 'y';
  return format;
}

locale_t openLocale(const char *identifier) {
  // The result is null only when the fallback can't be opened either, so callers still have to
  // check it.
  locale_t locale = KyrLocale_getPosixLocale(identifier);
  if (!locale) {
    KYR_LOG("No locale %s on this system; using C.UTF-8.", identifier);
    locale = KyrLocale_getPosixLocale("en_US_POSIX");
  }
  return locale;
}

/// Whether the earliest-to-latest spread of the values stays within the limit; `acrossMidnight`
/// also accepts a value that is near the earliest one day later.
bool areWithinTolerance(KyrList_KyrTime times, KyrTimeUnit unit, KyrReal tolerance, bool timesOfDay) {
  uint64_t count = KyrListGetCount_KyrTime(times);
  const KyrTime *values = KyrListGetData_KyrTime(times);
  // The values are copied so that dropping the dates below leaves the caller's list as it was.
  std::vector<KyrTime> v(values, values + count);
  if (timesOfDay)
    for (KyrTime &t : v)
      t = KyrTime_removeDate(t);
  KyrTime earliest = INFINITY;
  for (KyrTime t : v) {
    // NaN is rejected here because fmin ignores it and it would vanish from the search for the
    // earliest time.
    if (std::isnan(t))
      return false;
    earliest = std::fmin(earliest, t);
  }
  double limit = tolerance * (double)KyrTimeUnit_getSeconds(unit);
  for (KyrTime t : v) {
    double distance = t - earliest;
    if (distance <= limit)
      continue;
    // Example with a limit of 1200 seconds: 00:05 is 300 and 23:50 is 85800, a distance of 85500.
    // That is 900 short of a full day, so the two count as near each other.
    if (timesOfDay && std::fabs(distance - 86400) <= limit)
      continue;
    return false;
  }
  return true;
}

/// The time of day counted from `start`, in 0 to below one day.
double sinceStartOfDay(KyrTime timeOfDay, KyrTime start) {
  // fmod keeps the sign of its first operand, so a time before the start comes out negative and is
  // moved up by one day. With a start of 22:00, 23:00 gives 3600, while 01:00 gives -75600 and
  // then 10800.
  double d = std::fmod(timeOfDay - start, 86400);
  return d < 0 ? d + 86400 : d;
}

}  // namespace

// ---- convention ----

KyrTime KyrTime_makeFromJson(json_object *js) { return json_object_get_double(js); }

// The new JSON object carries one reference, which belongs to the caller.
json_object *KyrTime_getJson(KyrTime value) { return json_object_new_double(value); }

char *KyrTime_getString(KyrTime value) { return KyrJsonText_take(KyrTime_getJson(value)); }

char *KyrTime_getSummary(KyrTime value) {
  KyrInteger year, month, day, hour, minute;
  KyrReal second;
  if (!KyrTime_getComponents(value, &year, nullptr, &month, &day, nullptr, nullptr, &hour, &minute, &second))
    return strdup("Unknown");
  return KyrText_format("%04lld-%02lld-%02lld %02lld:%02lld:%05.02f", (long long)year, (long long)month,
                        (long long)day, (long long)hour, (long long)minute, second);
}

// NaN equals nothing, itself included, so two invalid times are not equal. It is also neither less
// nor greater than any time, so lists holding NaN have no consistent sort order.
bool KyrTime_areEqual(KyrTime value1, KyrTime value2) { return value1 == value2; }

bool KyrTime_isLessThan(KyrTime a, KyrTime b) { return a < b; }

void KyrTime_retain(KyrTime) {}

void KyrTime_release(KyrTime) {}

// ---- components ----

KyrTime KyrTime_getCurrent(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The integer division drops the nanoseconds below a whole microsecond before the fraction is
  // added.
  return (double)now.tv_sec - KyrTime_unixEpochOffset + (double)(now.tv_nsec / 1000) / 1000000.;
}

bool KyrTime_getComponents(KyrTime time, KyrInteger *year, KyrInteger *dayOfYear, KyrInteger *month,
                           KyrInteger *dayOfMonth, KyrInteger *week, KyrWeekday *weekday, KyrInteger *hour,
                           KyrInteger *minute, KyrReal *second) {
  struct tm tm;
  // The output pointers are touched only after this succeeds, which is what leaves them unwritten
  // on failure.
  if (std::isnan(time) || !breakDown(time, false, tm))
    return false;
  if (year)
    *year = (KyrInteger)tm.tm_year + 1900;
  if (dayOfYear)
    *dayOfYear = tm.tm_yday + 1;
  if (month)
    *month = tm.tm_mon + 1;
  if (dayOfMonth)
    *dayOfMonth = tm.tm_mday;
  if (week) {
    char text[8];
    // struct tm has no ISO week field, so the number is taken from strftime's two digits. Days
    // around New Year can belong to a week of the neighbouring year.
    strftime(text, sizeof(text), "%V", &tm);
    *week = atoll(text);
  }
  if (weekday)
    *weekday = static_cast<KyrWeekday>(tm.tm_wday);
  if (hour)
    *hour = tm.tm_hour;
  if (minute)
    *minute = tm.tm_min;
  // Taken from the time itself because struct tm holds whole seconds only. Below zero the
  // remainder is negative: -0.5 becomes 59.5. The outer fmod turns the 60 that an exact minute
  // would give back into 0.
  if (second)
    *second = time >= 0 ? std::fmod(time, 60) : std::fmod(60 + std::fmod(time, 60), 60);
  return true;
}

KyrTime KyrTime_make(KyrInteger year, KyrInteger month, KyrInteger dayOfMonth, KyrInteger hour, KyrInteger minute,
                     KyrReal second) {
  // struct tm holds ints, so each field must fit before it is narrowed; otherwise the day count
  // below takes over.
  if (fitsInt(year - 1900) && fitsInt(month - 1) && fitsInt(dayOfMonth) && fitsInt(hour) && fitsInt(minute)) {
    struct tm tm = {};
    tm.tm_year = (int)(year - 1900);
    tm.tm_mon = (int)(month - 1);
    tm.tm_mday = (int)dayOfMonth;
    tm.tm_hour = (int)hour;
    tm.tm_min = (int)minute;
    // A negative value makes mktime work out whether daylight saving applies at that date.
    tm.tm_isdst = -1;
    errno = 0;
    time_t t = mktime(&tm);
    // -1 is both mktime's error value and the valid time one second before 1970, so errno, cleared
    // beforehand, tells them apart. The seconds are added afterwards to keep their fraction, and a
    // value of 90 simply lands a minute and a half later.
    if (t != (time_t)-1 || errno == 0)
      return (double)t - KyrTime_unixEpochOffset + second;
  }
  // The system can't convert these fields: count the days by the Gregorian calendar (the
  // month wrapped into the year) and take the zone's present offset.
  if (std::llabs(year) > (1ll << 40))
    return NAN;
  int wrappedMonth = (int)KyrInteger_wrap(month, 1, 12);
  double days = daysFromCivil((double)year, wrappedMonth, (double)dayOfMonth);
  double seconds = days * 86400 + (double)hour * 3600 + (double)minute * 60 - (double)currentUtcOffset();
  return seconds - KyrTime_unixEpochOffset + second;
}

bool KyrTime_isLeapYear(KyrInteger year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// ---- reading text ----

KyrTime KyrTime_makeFromFormats(KyrText text, const char *const *formats, size_t count) {
  if (KyrText_isEmpty(text))
    return NAN;
  for (size_t i = 0; i < count; ++i) {
    if (!formats[i])
      continue;
    std::string format = formats[i];
    // Cleared for each format, so nothing read by a failed attempt leaks into the next one.
    struct tm tm = {};
    std::string zoneName;
    if (!parseWithFormat(text, format, tm, zoneName))
      continue;

    // strptime leaves fields it doesn't read at zero. A text with only a time of day therefore
    // also has day 0 of January, which the conversion carries back to 1999-12-31.
    if (tm.tm_year == 0)  // no year read
      tm.tm_year = 100;
    time_t t;
    bool literalUtc = (endsWith(format, "Z") && !endsWith(format, "%Z")) || endsWith(format, "+00:00");
    if (literalUtc) {
      t = timegm(&tm);
    } else if (format.find("%z") != std::string::npos) {
      // The offset is saved first because timegm normalizes tm and resets this field. For 12:00
      // +0200, timegm gives 12:00 UTC and subtracting 7200 yields 10:00 UTC.
      long offset = tm.tm_gmtoff;
      t = timegm(&tm) - offset;
    } else if (format.find("%Z") != std::string::npos && (zoneName == "GMT" || zoneName == "UTC")) {
      t = timegm(&tm);
    } else {
      tm.tm_isdst = -1;
      t = mktime(&tm);
    }
    return (double)t - KyrTime_unixEpochOffset;
  }
  return NAN;
}

KyrTime KyrTime_makeFromISO8601(KyrText text) {
  // Seconds are required and a fraction is not accepted: "12:00:00.5Z" fits none of these and
  // gives NaN.
  static const char *const formats[] = {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%SZ", "%Y-%m-%dT%H:%M:%S+00:00",
                                        "%Y-%m-%d %H:%M:%S+00:00"};
  return KyrTime_makeFromFormats(text, formats, 4);
}

KyrTime KyrTime_makeFromRFC822(KyrText text) {
  static const char *const formats[] = {"%a, %d %b %Y %T %z", "%a, %d %b %Y %R %Z"};
  return KyrTime_makeFromFormats(text, formats, 2);
}

KyrTime KyrTime_makeFromUnknownFormat(KyrText text) {
  std::string identifier = KyrLocale_getCurrentIdentifier("LC_TIME");
  locale_t locale = openLocale(identifier.c_str());
  if (!locale)
    return NAN;
  // Two-digit years are tried before four-digit ones, since "%Y" would take "21" as the year 21.
  // In the other direction "%y" reads only "20" of "2021", the leftover digits make that format
  // fail, and the four-digit form gets its turn.
  std::vector<std::string> formats = {
      formatText(0, locale), withTwoDigitYear(formatText(1, locale)), formatText(1, locale),
      withTwoDigitYear(formatText(2, locale)), formatText(2, locale), formatText(3, locale),
      formatText(4, locale), formatText(5, locale), formatText(6, locale),
      withTwoDigitYear(formatText(7, locale)), formatText(7, locale), formatText(8, locale),
      formatText(9, locale), formatText(10, locale), formatText(11, locale)};
  // These pointers refer into the strings of `formats`, which must stay alive and unchanged until
  // the call below returns.
  std::vector<const char *> pointers;
  for (const std::string &format : formats)
    if (!format.empty())  // a locale without a 12-hour time form has no such format
      pointers.push_back(format.c_str());
  return KyrTime_makeFromFormats(text, pointers.data(), pointers.size());
}

// ---- rounding ----

KyrTime KyrTime_round(KyrTime time, KyrTimeUnit unit, KyrTimeRounding method) {
  KyrInteger y, m, d, h, min;
  KyrWeekday weekday;
  KyrReal s;
  if (!KyrTime_getComponents(time, &y, nullptr, &m, &d, nullptr, &weekday, &h, &min, &s))
    return NAN;
  // The unsigned casts make negative numbers large, so one comparison rejects values on either
  // side of the enumerations.
  if ((uint32_t)unit > KyrTimeUnit_Second || (uint32_t)method > KyrTimeRounding_Up)
    return time;

  bool nearest = method == KyrTimeRounding_Nearest, up = method == KyrTimeRounding_Up;
  KyrInteger w = weekday;
  // What lies past the start of the day, the month and the year.
  KyrReal dayRest = (KyrReal)(h + min) + s;
  // These sums mix days, hours, minutes and seconds on purpose: they are only tested for being
  // above zero, to tell whether rounding up has anything to round.
  KyrReal monthRest = (KyrReal)(d - 1) + dayRest;
  KyrReal yearRest = (KyrReal)(m - 1) + monthRest;

  // A year exactly halfway goes down: for decades 2015 gives 2010 and 2016 gives 2020. Rounding up
  // leaves the very first instant of a period where it is.
  auto roundYears = [&](KyrInteger step) {
    KyrInteger down = y / step * step, into = y % step;
    bool next = nearest ? into > step / 2 : up && (KyrReal)into + yearRest > 0;
    return KyrTime_make(next ? down + step : down, 1, 1, 0, 0, 0);
  };
  // With a step of 30, minute 45 stays at 30 and minute 46 becomes 60, which KyrTime_make carries
  // into the next hour.
  auto roundMinutes = [&](KyrInteger step) {
    KyrInteger down = min / step * step, into = min % step;
    bool next = nearest ? into > step / 2 : up && (KyrReal)into + s > 0;
    return KyrTime_make(y, m, d, h, next ? down + step : down, 0);
  };

  switch (unit) {
    case KyrTimeUnit_Millennium:
      return roundYears(1000);
    case KyrTimeUnit_Century:
      return roundYears(100);
    case KyrTimeUnit_Decade:
      return roundYears(10);
    case KyrTimeUnit_Year: {
      bool next = nearest ? m > 6 : up && yearRest > 0;
      return KyrTime_make(next ? y + 1 : y, 1, 1, 0, 0, 0);
    }
    case KyrTimeUnit_Quarter: {
      // May gives a first month of 4 and an `into` of 1. To the nearest, only a quarter's third
      // month moves on; December then asks for month 13, which becomes January of the next year.
      KyrInteger first = (m - 1) / 3 * 3 + 1, into = (m - 1) % 3;
      bool next = nearest ? into == 2 : up && (KyrReal)into + monthRest > 0;
      return KyrTime_make(y, next ? first + 3 : first, 1, 0, 0, 0);
    }
    case KyrTimeUnit_Month: {
      bool next = nearest ? d > 15 : up && monthRest > 0;
      return KyrTime_make(y, next ? m + 1 : m, 1, 0, 0, 0);
    }
    case KyrTimeUnit_WeekSunday: {
      // The day may fall outside the month, and KyrTime_make carries it: Wednesday the 2nd gives
      // -1, the last day but one of the month before. To the nearest, Sunday to Wednesday go back
      // and Thursday to Saturday go on.
      KyrInteger day = d - w;
      if (nearest)
        day = w < 4 ? d - w : d + 7 - w;
      else if (up)
        day = (KyrReal)(h + w + min) + s > 0 ? d + 7 - w : d;
      return KyrTime_make(y, m, day, 0, 0, 0);
    }
    case KyrTimeUnit_WeekMonday: {
      // Sunday has to count as the last day here, or it would be assigned to the week that starts
      // the day after. To the nearest, Monday to Thursday go back and Friday to Sunday go on.
      KyrInteger mondayBased = w == 0 ? 7 : w;  // 1 Monday .. 7 Sunday
      KyrInteger day = d - mondayBased + 1;
      if (nearest)
        day = mondayBased < 5 ? d + 1 - mondayBased : d + 8 - mondayBased;
      else if (up)
        day = (KyrReal)(h + (mondayBased - 1) + min) + s > 0 ? d + 8 - mondayBased : d;
      return KyrTime_make(y, m, day, 0, 0, 0);
    }
    case KyrTimeUnit_Day: {
      bool next = nearest ? h > 12 : up && dayRest > 0;
      return KyrTime_make(y, m, next ? d + 1 : d, 0, 0, 0);
    }
    case KyrTimeUnit_Hour: {
      bool next = nearest ? min > 30 : up && (KyrReal)min + s > 0;
      return KyrTime_make(y, m, d, next ? h + 1 : h, 0, 0);
    }
    case KyrTimeUnit_HalfHour:
      return roundMinutes(30);
    case KyrTimeUnit_QuarterHour:
      return roundMinutes(15);
    case KyrTimeUnit_Minute: {
      bool next = nearest ? s > 30 : up && s > 0;
      return KyrTime_make(y, m, d, h, next ? min + 1 : min, 0);
    }
    // Whole seconds need no calendar, so the number is rounded directly. Nearest takes halves away
    // from zero, so -0.5 becomes -1.
    case KyrTimeUnit_Second:
      return nearest ? std::round(time) : up ? std::ceil(time) : std::floor(time);
  }
  return time;
}

// ---- formatting ----

KyrText KyrTime_formatWithLocale(KyrTime time, int32_t format, KyrText localeIdentifier) {
  std::string identifier = localeIdentifier ? localeIdentifier : KyrLocale_getCurrentIdentifier("LC_TIME");
  locale_t locale = openLocale(identifier.c_str());
  static std::once_flag logged;
  // Runs once per process, so the log shows only the locale of the first call, even if later calls
  // name others.
  std::call_once(logged, [&] {
    KYR_LOG("User Locale: %s", identifier.c_str());
    KYR_LOG("    C Locale: %s", KyrLocale_getPosixLocaleName(locale).c_str());
  });
  if (!locale || format < 0 || format > 11)
    return nullptr;

  struct tm tm;
  // Format 0 is broken down in UTC because its pattern ends in a literal Z; the others show local
  // time.
  if (std::isnan(time) || !breakDown(time, format == 0, tm))
    return nullptr;
  std::string pattern = formatText(format, locale);
  char text[1024];
  size_t length = strftime_l(text, sizeof(text), pattern.c_str(), &tm, locale);
  // strftime_l returns 0 both for an empty result and for one that doesn't fit, and the buffer is
  // then unspecified, so it isn't read. An empty pattern, as from a locale without a 12-hour form,
  // goes on to the terminator below.
  if (!length && !pattern.empty())
    return KyrText_make("");
  text[length] = 0;
  return KyrText_make(text);
}

KyrText KyrTime_format(KyrTime time, int32_t format) { return KyrTime_formatWithLocale(time, format, nullptr); }

char *KyrTime_stringForFormat(int32_t format, locale_t locale) {
  if (format < 0 || format > 11)
    return nullptr;
  return strdup(formatText(format, locale).c_str());
}

// ---- lists and times of day ----

bool KyrTime_areEqualWithinTolerance(KyrList_KyrTime times, KyrTimeUnit unit, KyrReal tolerance) {
  return areWithinTolerance(times, unit, tolerance, false);
}

// Days are counted from the reference instant, so they change at midnight UTC, not at local
// midnight.
KyrTime KyrTime_removeDate(KyrTime time) { return std::fmod(time, 86400); }

bool KyrTime_areTimesOfDayEqualWithinTolerance(KyrList_KyrTime times, KyrTimeUnit unit, KyrReal tolerance) {
  return areWithinTolerance(times, unit, tolerance, true);
}

bool KyrTime_isTimeOfDayLessThan(KyrTime a, KyrTime b, KyrTime start) {
  // Only the time of day of `start` matters. Counted from 22:00, 23:00 comes before 01:00; counted
  // from midnight, it comes after.
  KyrTime startOfDay = KyrTime_removeDate(start);
  return sinceStartOfDay(KyrTime_removeDate(a), startOfDay) < sinceStartOfDay(KyrTime_removeDate(b), startOfDay);
}
