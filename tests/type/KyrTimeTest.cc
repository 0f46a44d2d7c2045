// Date-times: JSON and summaries, components and making in pinned time zones, reading texts in
// several formats and locales, rounding to every unit, formatting in named locales, and the
// list and time-of-day tests.

#include "platform/runtime/KyrHeap.h"
#include "type/KyrTime.h"
#include "type/list/KyrList_KyrTime.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// 2021-06-01 12:00:00 UTC.
constexpr double kJune1Noon = 644241600;

// Takes ownership of the heap string: it is copied and then freed, so the caller must not use the
// pointer again. A null pointer becomes "(NULL)", which lets an unexpected null show up as a
// failed comparison rather than a crash.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

// Checks that a formatting call hands back a text with a reference count of 0, meaning that nobody
// holds it yet. The characters are copied before the retain and release pair, because the text
// can't be relied on once its last reference is gone. Null becomes "(NULL)", so tests can expect a
// missing text and an empty one separately.
std::string fresh(KyrText text) {
  if (!text)
    return "(NULL)";
  EXPECT_EQ(KyrHeap_getReferenceCount(text), 0);
  std::string s = text;
  KyrRetain(text);
  KyrRelease(text);
  return s;
}

/// Pins the time zone and the locale for each test, and restores both.
class KyrTimeTest : public ::testing::Test {
 protected:
  // Both variables are saved before either is changed; the other way round, the pinned values
  // would be what TearDown puts back.
  void SetUp() override {
    save("TZ");
    save("LC_ALL");
    setZone("UTC");
    setLocale("en_US.UTF-8");
  }
  // A variable that was not set before the test is removed again, not left as an empty string. The
  // closing tzset makes the C library take up the restored zone, so that later tests in the
  // process don't run in this one's.
  void TearDown() override {
    for (auto &[name, value] : saved_) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    tzset();
  }
  // Changing TZ alone is not enough: the C library keeps the zone it last read, and some
  // conversions don't look at the variable again until tzset is called.
  void setZone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // Changes only the environment variable and never calls setlocale, so the C library's current
  // locale stays as it was. Tests that rely on this work only if the code under test looks at
  // LC_ALL itself.
  void setLocale(const char *name) { setenv("LC_ALL", name, 1); }

  /// A local time of the pinned zone.
  static KyrTime local(int64_t y, int64_t m, int64_t d, int64_t h = 0, int64_t min = 0, double s = 0) {
    // Fields are passed on without a range check, so tests can hand in month 13 or day 0 on
    // purpose. The result depends on the zone set at the moment of the call, so the zone must be
    // set first.
    return KyrTime_make(y, m, d, h, min, s);
  }

 private:
  // The value is copied into a string at once, as the pointer from getenv may stop being valid
  // after the next setenv.
  void save(const char *name) {
    const char *value = getenv(name);
    saved_.push_back({name, {value != nullptr, value ? value : ""}});
  }
  // Holds the name, then whether the variable was set, then its old value. The flag is needed
  // because an unset variable and an empty one would both be stored as "".
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// Returns a list holding one reference that belongs to the caller, who must give it up with
// KyrList_KyrTime_release.
KyrList_KyrTime times(const std::vector<double> &values) {
  KyrList_KyrTime list = KyrListCreate_KyrTime();
  for (double v : values)
    KyrListAppendValue_KyrTime(list, v);
  KyrList_KyrTime_retain(list);
  return list;
}

// Times are seconds from 2001-01-01 00:00:00 UTC, so 0 and negative values are ordinary dates and
// only NaN or an infinity is "Unknown".
TEST_F(KyrTimeTest, JsonAndSummaries) {
  // Even a whole number such as 0 must be written as a JSON double, not as an integer.
  json_object *js = KyrTime_getJson(0);
  EXPECT_EQ(json_object_get_type(js), json_type_double);
  EXPECT_EQ(json_object_get_double(js), 0);
  json_object_put(js);
  for (double t : {0.0, 12.5, -1e9, kJune1Noon + 0.25}) {
    js = KyrTime_getJson(t);
    EXPECT_EQ(KyrTime_makeFromJson(js), t);
    json_object_put(js);
  }
  // Null JSON reads as 0, the reference date, whereas the text readers tested further down answer
  // NaN when they fail.
  EXPECT_EQ(KyrTime_makeFromJson(nullptr), 0);
  // A JSON string holding a number is converted, so "3.5" in quotes reads the same as 3.5.
  js = json_tokener_parse("\"3.5\"");
  EXPECT_EQ(KyrTime_makeFromJson(js), 3.5);
  json_object_put(js);

  EXPECT_EQ(take(KyrTime_getSummary(0)), "2001-01-01 00:00:00.00");
  // Half a second before the reference date must fall back into the previous day as 59.50. Cutting
  // the fraction off towards zero would give the wrong second and the wrong date.
  EXPECT_EQ(take(KyrTime_getSummary(-0.5)), "2000-12-31 23:59:59.50");
  EXPECT_EQ(take(KyrTime_getSummary(NAN)), "Unknown");
  EXPECT_EQ(take(KyrTime_getSummary(INFINITY)), "Unknown");
  setZone("Europe/Berlin");
  EXPECT_EQ(take(KyrTime_getSummary(0)), "2001-01-01 01:00:00.00");
  EXPECT_EQ(take(KyrTime_getSummary(kJune1Noon)), "2021-06-01 14:00:00.00");  // summer time

  EXPECT_TRUE(KyrTime_areEqual(1.5, 1.5));
  // Equality is exact; a difference of a millionth of a second counts. Tolerances belong to the
  // list functions.
  EXPECT_FALSE(KyrTime_areEqual(1.5, 1.500001));
  EXPECT_TRUE(KyrTime_isLessThan(1.5, 1.500001));
  EXPECT_FALSE(KyrTime_isLessThan(NAN, 1));
}

// Each row fixes a zone and a time and lists every component expected. At time 0 it is already
// Monday of week 1 in UTC, but still 19:00 on Sunday 31 December 2000 in New York, which is day
// 366 of a leap year and in week 52. For 1 June 2021, the day of the year is 31 + 28 + 31 + 30 +
// 31 + 1 = 152.
TEST_F(KyrTimeTest, Components) {
  struct Case {
    const char *zone;
    double time;
    int64_t year, dayOfYear, month, day, week;
    KyrWeekday weekday;
    int64_t hour, minute;
    double second;
  } cases[] = {
      {"UTC", 0, 2001, 1, 1, 1, 1, KyrWeekday_Monday, 0, 0, 0},
      {"UTC", -0.5, 2000, 366, 12, 31, 52, KyrWeekday_Sunday, 23, 59, 59.5},
      {"UTC", kJune1Noon + 75.25, 2021, 152, 6, 1, 22, KyrWeekday_Tuesday, 12, 1, 15.25},
      {"America/New_York", 0, 2000, 366, 12, 31, 52, KyrWeekday_Sunday, 19, 0, 0},
      {"America/New_York", kJune1Noon, 2021, 152, 6, 1, 22, KyrWeekday_Tuesday, 8, 0, 0},
      {"Asia/Tokyo", kJune1Noon, 2021, 152, 6, 1, 22, KyrWeekday_Tuesday, 21, 0, 0},
  };
  for (const Case &c : cases) {
    setZone(c.zone);
    int64_t year, dayOfYear, month, day, week, hour, minute;
    KyrWeekday weekday;
    double second;
    // An assertion rather than an expectation, because the variables have no value if the call
    // fails and the comparisons below would read them.
    ASSERT_TRUE(KyrTime_getComponents(c.time, &year, &dayOfYear, &month, &day, &week, &weekday, &hour, &minute, &second));
    EXPECT_EQ(year, c.year) << c.zone << " " << c.time;
    EXPECT_EQ(dayOfYear, c.dayOfYear) << c.zone << " " << c.time;
    EXPECT_EQ(month, c.month) << c.zone << " " << c.time;
    EXPECT_EQ(day, c.day) << c.zone << " " << c.time;
    EXPECT_EQ(week, c.week) << c.zone << " " << c.time;
    EXPECT_EQ(weekday, c.weekday) << c.zone << " " << c.time;
    EXPECT_EQ(hour, c.hour) << c.zone << " " << c.time;
    EXPECT_EQ(minute, c.minute) << c.zone << " " << c.time;
    EXPECT_DOUBLE_EQ(second, c.second) << c.zone << " " << c.time;
  }
  // Nothing is written for a time that isn't one.
  int64_t year = -7;
  // The value -7 marks the outputs, so any write during a failed call is noticed. The time -1e300
  // is finite but far beyond any calendar, so a test for NaN and infinity alone would not be
  // enough to refuse it.
  double second = -7;
  for (double t : {(double)NAN, (double)INFINITY, -1e300}) {
    EXPECT_FALSE(KyrTime_getComponents(t, &year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &second));
    EXPECT_EQ(year, -7);
    EXPECT_EQ(second, -7);
  }
  // Every output may be null, and the call still reports whether the time has components.
  EXPECT_TRUE(KyrTime_getComponents(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(KyrTimeTest, MakesFromComponents) {
  EXPECT_EQ(local(2001, 1, 1), 0);
  EXPECT_EQ(local(2001, 1, 1, 0, 0, 1.25), 1.25);
  EXPECT_EQ(local(2021, 13, 1), local(2022, 1, 1));  // overflowing fields carry over
  // Day 0 is the day before the first of the month, so March 0 in 2021 is 28 February.
  EXPECT_EQ(local(2021, 3, 0), local(2021, 2, 28));
  EXPECT_EQ(local(2021, 6, 1, 12), kJune1Noon);
  setZone("Europe/Berlin");
  // Berlin is one hour ahead of UTC in January, so the reference date falls at 01:00 there.
  EXPECT_EQ(local(2001, 1, 1, 1), 0);
  EXPECT_EQ(local(2021, 6, 1, 14), kJune1Noon);  // summer time found for the date
  setZone("America/New_York");
  EXPECT_EQ(local(2021, 6, 1, 8), kJune1Noon);
  // Both sides are New York times, so this shows that five clock hours are five elapsed hours on a
  // day without a clock change. It says nothing about the offset from UTC.
  EXPECT_EQ(local(2021, 1, 1, 7), local(2021, 1, 1, 12) - 5 * 3600);

  // Years no calendar holds: counted arithmetically, or no time at all.
  double far = local(3000000000ll, 1, 1);
  // Three thousand million years is past what a 32-bit year can hold, so the result need only be
  // finite and later than 2021; no exact value is expected.
  EXPECT_TRUE(std::isfinite(far));
  EXPECT_GT(far, local(2021, 1, 1));
  // 2^50 years come to about 3.6e22 seconds, which a double could still hold, so the NaN doesn't
  // come from the double overflowing.
  EXPECT_TRUE(std::isnan(local(1ll << 50, 1, 1)));

  // A year divisible by 4 is a leap year unless it is a century not divisible by 400: 2000 and
  // 1600 are, 1900 and 2100 are not. The year -4 checks that the remainders also work below zero.
  struct Leap {
    int64_t year;
    bool leap;
  } leaps[] = {{2000, true}, {1900, false}, {2024, true}, {2023, false}, {2100, false}, {1600, true}, {-4, true}};
  for (const Leap &l : leaps)
    EXPECT_EQ(KyrTime_isLeapYear(l.year), l.leap) << l.year;
}

// Texts that carry their own offset must give the same moment whatever the local zone is, so the
// same checks run in three zones. For example 14:00 +0200 and 08:00 -0400 are both 12:00 UTC.
TEST_F(KyrTimeTest, ReadsIso8601AndRfc822InAnyZone) {
  for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    setZone(zone);
    EXPECT_EQ(KyrTime_makeFromISO8601("2021-06-01T12:00:00Z"), kJune1Noon) << zone;
    // Trailing spaces are allowed, but trailing letters are not: "Zabc" is in the list of bad
    // texts below. That list also shows that a bare date isn't accepted and that fields out of
    // range are refused, not carried over as in KyrTime_make.
    EXPECT_EQ(KyrTime_makeFromISO8601("2021-06-01T12:00:00Z  "), kJune1Noon) << zone;
    EXPECT_EQ(KyrTime_makeFromISO8601("2021-06-01 12:00:00Z"), kJune1Noon) << zone;
    EXPECT_EQ(KyrTime_makeFromISO8601("2021-06-01T12:00:00+00:00"), kJune1Noon) << zone;
    EXPECT_EQ(KyrTime_makeFromRFC822("Tue, 01 Jun 2021 14:00:00 +0200"), kJune1Noon) << zone;
    EXPECT_EQ(KyrTime_makeFromRFC822("Tue, 01 Jun 2021 08:00:00 -0400"), kJune1Noon) << zone;
    EXPECT_EQ(KyrTime_makeFromRFC822("Tue, 01 Jun 2021 12:00 GMT"), kJune1Noon) << zone;
    EXPECT_EQ(KyrTime_makeFromRFC822("Tue, 01 Jun 2021 12:00 UTC"), kJune1Noon) << zone;
    for (const char *bad : {"2021-06-01T12:00:00Zabc", "2021-06-01", "", "garbage", "2021-13-45T99:99:99Z"})
      EXPECT_TRUE(std::isnan(KyrTime_makeFromISO8601(bad))) << bad;
    EXPECT_TRUE(std::isnan(KyrTime_makeFromISO8601(nullptr)));
    // Without a zone the RFC 822 reader gives no time at all; it doesn't fall back on local time.
    EXPECT_TRUE(std::isnan(KyrTime_makeFromRFC822("Tue, 01 Jun 2021 12:00")));
  }
  // Another zone name reads as local time.
  setZone("America/New_York");
  // The result is right because the pinned zone is the one EDT belongs to: 08:00 local in June,
  // four hours behind UTC, is 12:00 UTC.
  EXPECT_EQ(KyrTime_makeFromRFC822("Tue, 01 Jun 2021 08:00 EDT"), kJune1Noon);
}

// The accepted forms depend on the locale, and a form of one locale is refused in the other. Texts
// without an offset are read as local time, and a date alone means local midnight.
TEST_F(KyrTimeTest, ReadsTheLocalesOwnForms) {
  setZone("America/New_York");
  setLocale("en_US.UTF-8");
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("06/01/2021 08:00:00 AM"), kJune1Noon);
  // A two-digit year must land in this century: 21 is 2021, not the year 21.
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("06/01/21 08:00:00 AM"), kJune1Noon);
  // The Z wins over the pinned New York zone, so this text is read as UTC while its neighbours are
  // local.
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("2021-06-01 12:00:00Z"), kJune1Noon);
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("Jun 1, 2021"), local(2021, 6, 1));
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("Tuesday, June 1, 2021"), local(2021, 6, 1));
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("06/01/2021"), local(2021, 6, 1));
  // Fields the text leaves out act as year 2000, month 1, day 0, and day 0 of January steps back
  // to 31 December 1999. Only the time of day in such a result means anything.
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("08:30:00 PM"), local(1999, 12, 31, 20, 30));  // time of day only
  EXPECT_TRUE(std::isnan(KyrTime_makeFromUnknownFormat("01.06.2021 12:00:00")));

  setZone("Europe/Berlin");
  setLocale("de_DE.UTF-8");
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("01.06.2021 14:00:00"), kJune1Noon);
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("01.06.2021"), local(2021, 6, 1));
  EXPECT_EQ(KyrTime_makeFromUnknownFormat("12:30:00"), local(1999, 12, 31, 12, 30));
  EXPECT_TRUE(std::isnan(KyrTime_makeFromUnknownFormat("06/01/2021 08:00:00 AM")));
  EXPECT_TRUE(std::isnan(KyrTime_makeFromUnknownFormat("")));

  const char *formats[] = {"%Y", nullptr, "%H:%M"};
  // The first format could read "10" as a year but would leave ":15" over, so a format must use up
  // the text to count. The null entry is skipped and the third format matches.
  EXPECT_EQ(KyrTime_makeFromFormats("10:15", formats, 3), local(1999, 12, 31, 10, 15));
  // Only the year is given, so the month is 1 and the day is 0, which is 31 December 1998.
  EXPECT_EQ(KyrTime_makeFromFormats("1999", formats, 3), local(1999, 1, 0));
  // With a count of 0 no format is tried, and the answer is NaN as for any text that can't be
  // read.
  EXPECT_TRUE(std::isnan(KyrTime_makeFromFormats("10:15", formats, 0)));
}

// The arrays hold year, month, day, hour and minute. Seconds are separate because they may be
// fractions, and the result needs none, as the smallest unit in the table is a minute.
struct Rounding {
  KyrTimeUnit unit;
  KyrTimeRounding method;
  int64_t from[5];
  double fromSecond;
  int64_t to[5];
};

TEST_F(KyrTimeTest, RoundsToEveryUnit) {
  constexpr KyrTimeRounding N = KyrTimeRounding_Nearest, D = KyrTimeRounding_Down, U = KyrTimeRounding_Up;
  // Down gives the start of the unit, and Up leaves a time alone if it is already on a boundary
  // but moves on if even 0.001 seconds past it. Nearest doesn't go strictly by elapsed time: 12:30
  // goes back to the start of its day and only the 13:00 row goes on, and 10:30 goes back to
  // 10:00. For weeks, three days in goes back and four days in goes on.
  const Rounding cases[] = {
      {KyrTimeUnit_Quarter, D, {2021, 3, 15, 10, 0}, 0, {2021, 1, 1, 0, 0}},
      {KyrTimeUnit_Quarter, N, {2021, 3, 15, 10, 0}, 0, {2021, 4, 1, 0, 0}},
      {KyrTimeUnit_Quarter, U, {2021, 3, 15, 10, 0}, 0, {2021, 4, 1, 0, 0}},
      {KyrTimeUnit_Quarter, N, {2021, 2, 15, 0, 0}, 0, {2021, 1, 1, 0, 0}},
      {KyrTimeUnit_Quarter, U, {2021, 4, 1, 0, 0}, 0, {2021, 4, 1, 0, 0}},
      {KyrTimeUnit_Quarter, U, {2021, 4, 1, 0, 0}, 1, {2021, 7, 1, 0, 0}},
      {KyrTimeUnit_Year, U, {2021, 1, 1, 0, 0}, 0, {2021, 1, 1, 0, 0}},
      {KyrTimeUnit_Year, U, {2021, 1, 1, 0, 0}, 0.5, {2022, 1, 1, 0, 0}},
      {KyrTimeUnit_Year, N, {2021, 7, 1, 0, 0}, 0, {2022, 1, 1, 0, 0}},
      {KyrTimeUnit_Year, N, {2021, 6, 30, 23, 0}, 0, {2021, 1, 1, 0, 0}},
      {KyrTimeUnit_Millennium, N, {2021, 6, 1, 0, 0}, 0, {2000, 1, 1, 0, 0}},
      {KyrTimeUnit_Millennium, N, {2600, 1, 1, 0, 0}, 0, {3000, 1, 1, 0, 0}},
      {KyrTimeUnit_Millennium, U, {2000, 1, 1, 0, 0}, 0, {2000, 1, 1, 0, 0}},
      {KyrTimeUnit_Millennium, U, {2000, 1, 2, 0, 0}, 0, {3000, 1, 1, 0, 0}},
      {KyrTimeUnit_Century, N, {2051, 1, 1, 0, 0}, 0, {2100, 1, 1, 0, 0}},
      {KyrTimeUnit_Century, D, {2099, 12, 31, 0, 0}, 0, {2000, 1, 1, 0, 0}},
      {KyrTimeUnit_Decade, N, {2016, 1, 1, 0, 0}, 0, {2020, 1, 1, 0, 0}},
      {KyrTimeUnit_Decade, N, {2015, 12, 1, 0, 0}, 0, {2010, 1, 1, 0, 0}},
      {KyrTimeUnit_Month, N, {2021, 3, 16, 0, 0}, 0, {2021, 4, 1, 0, 0}},
      {KyrTimeUnit_Month, N, {2021, 12, 16, 0, 0}, 0, {2022, 1, 1, 0, 0}},
      {KyrTimeUnit_Month, U, {2021, 3, 1, 0, 1}, 0, {2021, 4, 1, 0, 0}},
      {KyrTimeUnit_WeekSunday, N, {2021, 3, 17, 9, 0}, 0, {2021, 3, 14, 0, 0}},  // Wednesday: back
      {KyrTimeUnit_WeekSunday, N, {2021, 3, 18, 9, 0}, 0, {2021, 3, 21, 0, 0}},  // Thursday: on
      {KyrTimeUnit_WeekSunday, D, {2021, 3, 20, 23, 0}, 0, {2021, 3, 14, 0, 0}},
      {KyrTimeUnit_WeekSunday, U, {2021, 3, 14, 0, 0}, 0, {2021, 3, 14, 0, 0}},
      {KyrTimeUnit_WeekSunday, U, {2021, 3, 14, 1, 0}, 0, {2021, 3, 21, 0, 0}},
      {KyrTimeUnit_WeekMonday, D, {2021, 3, 17, 12, 0}, 0, {2021, 3, 15, 0, 0}},
      {KyrTimeUnit_WeekMonday, D, {2021, 3, 21, 12, 0}, 0, {2021, 3, 15, 0, 0}},  // Sunday ends it
      {KyrTimeUnit_WeekMonday, N, {2021, 3, 19, 0, 0}, 0, {2021, 3, 22, 0, 0}},
      {KyrTimeUnit_WeekMonday, N, {2021, 3, 18, 0, 0}, 0, {2021, 3, 15, 0, 0}},
      {KyrTimeUnit_WeekMonday, U, {2021, 3, 15, 0, 0}, 0, {2021, 3, 15, 0, 0}},
      {KyrTimeUnit_Day, N, {2021, 3, 15, 13, 0}, 0, {2021, 3, 16, 0, 0}},
      {KyrTimeUnit_Day, N, {2021, 3, 15, 12, 30}, 0, {2021, 3, 15, 0, 0}},
      {KyrTimeUnit_Day, U, {2021, 3, 15, 0, 0}, 0, {2021, 3, 15, 0, 0}},
      {KyrTimeUnit_Day, U, {2021, 3, 15, 0, 0}, 1, {2021, 3, 16, 0, 0}},
      {KyrTimeUnit_Day, N, {2021, 12, 31, 18, 0}, 0, {2022, 1, 1, 0, 0}},
      {KyrTimeUnit_Hour, N, {2021, 3, 15, 10, 45}, 0, {2021, 3, 15, 11, 0}},
      {KyrTimeUnit_Hour, N, {2021, 3, 15, 10, 30}, 0, {2021, 3, 15, 10, 0}},
      {KyrTimeUnit_Hour, U, {2021, 3, 15, 10, 0}, 0.001, {2021, 3, 15, 11, 0}},
      {KyrTimeUnit_HalfHour, N, {2021, 3, 15, 10, 16}, 0, {2021, 3, 15, 10, 30}},
      {KyrTimeUnit_HalfHour, N, {2021, 3, 15, 10, 15}, 0, {2021, 3, 15, 10, 0}},
      {KyrTimeUnit_HalfHour, U, {2021, 3, 15, 10, 30}, 0, {2021, 3, 15, 10, 30}},
      {KyrTimeUnit_QuarterHour, N, {2021, 3, 15, 10, 8}, 0, {2021, 3, 15, 10, 15}},
      {KyrTimeUnit_QuarterHour, N, {2021, 3, 15, 10, 7}, 0, {2021, 3, 15, 10, 0}},
      {KyrTimeUnit_QuarterHour, D, {2021, 3, 15, 10, 59}, 0, {2021, 3, 15, 10, 45}},
      {KyrTimeUnit_Minute, U, {2021, 3, 15, 10, 30}, 0.5, {2021, 3, 15, 10, 31}},
      {KyrTimeUnit_Minute, N, {2021, 3, 15, 10, 30}, 30.5, {2021, 3, 15, 10, 31}},
      {KyrTimeUnit_Minute, D, {2021, 3, 15, 10, 30}, 59.9, {2021, 3, 15, 10, 30}},
  };
  // Boundaries are local, so the table must hold in a zone with summer time too. In Berlin, 15
  // March and 1 April 2021 have different offsets from UTC, so a method that added a fixed number
  // of seconds would miss midnight by an hour.
  for (const char *zone : {"UTC", "Europe/Berlin"}) {
    setZone(zone);
    for (const Rounding &c : cases) {
      KyrTime from = local(c.from[0], c.from[1], c.from[2], c.from[3], c.from[4], c.fromSecond);
      KyrTime to = local(c.to[0], c.to[1], c.to[2], c.to[3], c.to[4]);
      // Both sides are built in the same zone, so the match can be exact, without a tolerance.
      EXPECT_EQ(KyrTime_round(from, c.unit, c.method), to)
          << zone << " unit " << c.unit << " method " << c.method << " from " << take(KyrTime_getSummary(from));
    }
  }
}

TEST_F(KyrTimeTest, RoundsAcrossSummerTimeAndToSeconds) {
  setZone("Europe/Berlin");
  // The day summer time begins (02:00 becomes 03:00) starts at its local midnight.
  KyrTime rounded = KyrTime_round(local(2021, 3, 28, 12), KyrTimeUnit_Day, KyrTimeRounding_Down);
  int64_t day, hour;
  ASSERT_TRUE(KyrTime_getComponents(rounded, nullptr, nullptr, nullptr, &day, nullptr, nullptr, &hour, nullptr, nullptr));
  EXPECT_EQ(day, 28);
  EXPECT_EQ(hour, 0);
  // The clock skips an hour on this day, so its two midnights are 23 hours apart and not 24.
  EXPECT_EQ(KyrTime_round(local(2021, 3, 28, 12), KyrTimeUnit_Day, KyrTimeRounding_Up) - rounded, 23 * 3600);

  // Halves go away from zero, so 10.5 becomes 11 and -10.5 becomes -11.
  EXPECT_EQ(KyrTime_round(10.5, KyrTimeUnit_Second, KyrTimeRounding_Nearest), 11);
  EXPECT_EQ(KyrTime_round(-10.5, KyrTimeUnit_Second, KyrTimeRounding_Nearest), -11);
  EXPECT_EQ(KyrTime_round(10.7, KyrTimeUnit_Second, KyrTimeRounding_Down), 10);
  EXPECT_EQ(KyrTime_round(10.2, KyrTimeUnit_Second, KyrTimeRounding_Up), 11);
  // An unknown unit or an unknown method leaves the time unchanged; neither is an error.
  EXPECT_EQ(KyrTime_round(1234.5, static_cast<KyrTimeUnit>(20), KyrTimeRounding_Down), 1234.5);
  EXPECT_EQ(KyrTime_round(1234.5, KyrTimeUnit_Day, static_cast<KyrTimeRounding>(5)), 1234.5);
  EXPECT_TRUE(std::isnan(KyrTime_round(NAN, KyrTimeUnit_Day, KyrTimeRounding_Down)));
}

// Format 0 is UTC with a Z in each locale, while the others give New York time, which is why noon
// UTC shows as 08:00. Names and field order come from the locale passed in, not from LC_ALL. The
// double space in "Jun  1" is the padding of a one-digit day.
TEST_F(KyrTimeTest, FormatsInNamedLocales) {
  setZone("America/New_York");  // 2021-06-01 08:00 local
  struct Case {
    const char *locale;
    int32_t format;
    const char *expected;
  } cases[] = {
      {"en_US", 0, "2021-06-01 12:00:00Z"},
      {"de_DE", 0, "2021-06-01 12:00:00Z"},
      {"en_US", 1, "06/01/2021 08:00:00 AM"},
      {"en_US", 2, "06/01/2021 08:00:00 AM"},  // this locale's 24-hour form is its 12-hour one
      {"de_DE", 2, "01.06.2021 08:00:00"},
      {"en_US", 3, "Jun  1, 2021 08:00:00 AM"},
      {"fr_FR", 6, "mardi, juin  1, 2021 08:00:00"},
      {"en_US", 7, "06/01/2021"},
      {"de_DE", 7, "01.06.2021"},
      {"fr_FR", 7, "01/06/2021"},
      {"en_US", 8, "Jun  1, 2021"},
      {"de_DE", 9, "Dienstag, Juni  1, 2021"},
      {"en_US", 10, "08:00:00 AM"},
      {"de_DE", 10, ""},  // no 12-hour form
      {"de_DE", 11, "08:00:00"},
      {"de_DE.UTF-8", 11, "08:00:00"},
      {"no_SUCH", 8, "Jun  1, 2021"},  // an unknown locale formats as C.UTF-8
  };
  for (const Case &c : cases)
    EXPECT_EQ(fresh(KyrTime_formatWithLocale(kJune1Noon, c.format, c.locale)), c.expected)
        << c.locale << " " << c.format;

  // At this time it is still 31 December in New York, so the output shows that format 0 ignores
  // the local zone.
  EXPECT_EQ(fresh(KyrTime_formatWithLocale(0, 0, "fr_FR")), "2001-01-01 00:00:00Z");
  // Formats run from 0 to 11. A number outside that range gives null, unlike the German 12-hour
  // form above, which exists but is an empty text.
  EXPECT_EQ(fresh(KyrTime_formatWithLocale(kJune1Noon, 12, "en_US")), "(NULL)");
  EXPECT_EQ(fresh(KyrTime_formatWithLocale(kJune1Noon, -1, "en_US")), "(NULL)");
  EXPECT_EQ(fresh(KyrTime_formatWithLocale(NAN, 0, "en_US")), "(NULL)");
  // A name that looks like a path is treated as any other unknown locale.
  EXPECT_EQ(fresh(KyrTime_formatWithLocale(kJune1Noon, 8, "../../etc")), "Jun  1, 2021");

  // Only the environment changes between the two calls, so a locale remembered from the first
  // would make the second one fail.
  setLocale("de_DE.UTF-8");
  EXPECT_EQ(fresh(KyrTime_format(kJune1Noon, 9)), "Dienstag, Juni  1, 2021");
  setLocale("en_US.UTF-8");
  EXPECT_EQ(fresh(KyrTime_format(kJune1Noon, 9)), "Tuesday, June  1, 2021");
}

// The texts are strftime patterns. Format 0 is the same fixed pattern whatever the locale, while 2
// and 7 take the German day.month.year order.
TEST_F(KyrTimeTest, FormatTextsByNumber) {
  // This returns zero if the German locale isn't installed on the machine, and the test then stops
  // here, as the calls below need a real locale.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
  ASSERT_NE(german, (locale_t)0);
  struct Case {
    int32_t format;
    const char *expected;
  } cases[] = {
      {0, "%Y-%m-%d %H:%M:%SZ"}, {2, "%d.%m.%Y %T"}, {4, "%b %e, %Y %T"},
      {7, "%d.%m.%Y"},           {9, "%A, %B %e, %Y"}, {11, "%T"},
  };
  for (const Case &c : cases) {
    char *text = KyrTime_stringForFormat(c.format, german);
    ASSERT_NE(text, nullptr) << c.format;
    EXPECT_STREQ(text, c.expected) << c.format;
    // Each pattern is a heap string that the caller must free.
    free(text);
  }
  EXPECT_EQ(KyrTime_stringForFormat(-1, german), nullptr);
  EXPECT_EQ(KyrTime_stringForFormat(12, german), nullptr);
  freelocale(german);
}

TEST_F(KyrTimeTest, ListsAndTimesOfDay) {
  // The earliest and latest times are 60 seconds apart. A tolerance of exactly one minute is
  // enough, so the limit is inclusive, but 0.9 minutes, which is 54 seconds, is not.
  KyrList_KyrTime list = times({100, 130, 160});
  EXPECT_TRUE(KyrTime_areEqualWithinTolerance(list, KyrTimeUnit_Minute, 1));
  EXPECT_FALSE(KyrTime_areEqualWithinTolerance(list, KyrTimeUnit_Minute, 0.9));
  KyrList_KyrTime_release(list);
  // A NaN in the list makes it unequal, however wide the tolerance; here it is 100 days.
  list = times({100, NAN});
  EXPECT_FALSE(KyrTime_areEqualWithinTolerance(list, KyrTimeUnit_Day, 100));
  KyrList_KyrTime_release(list);
  // A null list counts as equal even with no tolerance, since it holds no two times that differ.
  EXPECT_TRUE(KyrTime_areEqualWithinTolerance(nullptr, KyrTimeUnit_Second, 0));

  // Whole days of 86400 seconds are dropped and the remainder keeps its sign, so an hour before
  // the reference date stays -3600 and doesn't become 82800.
  EXPECT_EQ(KyrTime_removeDate(86400 * 3 + 3600), 3600);
  EXPECT_EQ(KyrTime_removeDate(-3600), -3600);

  // 23:55 one day and 00:05 the next are ten minutes apart across midnight.
  list = times({86400 * 10 + 86100, 86400 * 11 + 300});
  EXPECT_TRUE(KyrTime_areTimesOfDayEqualWithinTolerance(list, KyrTimeUnit_Minute, 15));
  // A plain difference of the times of day would be 85800 seconds. Going round midnight it is 600,
  // which is within 15 minutes but not within 5.
  EXPECT_FALSE(KyrTime_areTimesOfDayEqualWithinTolerance(list, KyrTimeUnit_Minute, 5));
  KyrList_KyrTime_release(list);

  const double h = 3600;
  // The third argument is the time at which the day is taken to start. From 22:00, 23:00 is one
  // hour in and 01:00 is three hours in, so 23:00 comes first; from midnight the order is
  // reversed.
  EXPECT_TRUE(KyrTime_isTimeOfDayLessThan(23 * h, 1 * h, 22 * h));
  EXPECT_FALSE(KyrTime_isTimeOfDayLessThan(23 * h, 1 * h, 0));
  // The dates are dropped from all three arguments, including the start of the day.
  EXPECT_TRUE(KyrTime_isTimeOfDayLessThan(86400 * 5 + 23 * h, 86400 * 2 + 1 * h, 86400 * 9 + 22 * h));
  EXPECT_TRUE(KyrTime_isTimeOfDayLessThan(-1 * h, 1 * h, 22 * h));  // 23:00 before the reference date
  EXPECT_FALSE(KyrTime_isTimeOfDayLessThan(5 * h, 5 * h, 0));
}

TEST_F(KyrTimeTest, CurrentTime) {
  // The system clock counts from 1970, so the offset must be taken off to get seconds from 2001.
  // The tolerance of 5 seconds covers the whole-second clock and the delay between the two
  // readings.
  double expected = (double)time(nullptr) - KyrTime_unixEpochOffset;
  EXPECT_NEAR(KyrTime_getCurrent(), expected, 5);
}

}  // namespace
