// Units of time from the longest to the shortest: keys, labels and the menu order.

#include "type/KyrTimeUnit.h"

#include "type/KyrEnumeration.h"
#include "type/list/KyrList_KyrTimeUnit.h"

#include <iterator>

// Describes the units of time in one table of numbers, keys and labels, and gives each a nominal
// length in seconds. JSON, text and the list of allowed values are all delegated to a shared
// enumeration object built on that table, while ordering and lengths are worked out here from the
// unit's number.
const char *KyrTimeUnit__moduleDetails =
    "{\"title\":\"Time Unit\",\"description\":\"A delineation of time.\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrList_KyrTimeUnit\"]}";

namespace {

// Keys are what JSON carries, so changing one affects data already stored, whereas labels are for
// display.
const KyrEnumerationMember members[] = {
    {KyrTimeUnit_Millennium, "millennium", "Millennium"},
    {KyrTimeUnit_Century, "century", "Century"},
    {KyrTimeUnit_Decade, "decade", "Decade"},
    {KyrTimeUnit_Year, "year", "Year"},
    {KyrTimeUnit_Quarter, "quarter", "Quarter"},
    {KyrTimeUnit_Month, "month", "Month"},
    {KyrTimeUnit_WeekSunday, "week-sunday", "Week (Sunday–Saturday)"},
    {KyrTimeUnit_WeekMonday, "week-monday", "Week (Monday–Sunday)"},
    {KyrTimeUnit_Day, "day", "Day"},
    {KyrTimeUnit_Hour, "hour", "Hour"},
    {KyrTimeUnit_HalfHour, "half-hour", "Half Hour"},
    {KyrTimeUnit_QuarterHour, "quarter-hour", "Quarter Hour"},
    {KyrTimeUnit_Minute, "minute", "Minute"},
    {KyrTimeUnit_Second, "second", "Second"},
};

const int32_t menu[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// The table sizes come from std::size, so they follow when a row is added to either table.
const KyrEnumeration enumeration = {
    members, std::size(members), nullptr, 0,
    KyrTimeUnit_Millennium, "millennium", "Millennium",
    menu, std::size(menu)};

}  // namespace

KyrTimeUnit KyrTimeUnit_makeFromJson(json_object *js) { return static_cast<KyrTimeUnit>(enumeration.makeFromJson(js)); }

json_object *KyrTimeUnit_getJson(KyrTimeUnit value) { return enumeration.getJson(value); }

char *KyrTimeUnit_getSummary(KyrTimeUnit value) { return enumeration.getSummary(value); }

char *KyrTimeUnit_getString(KyrTimeUnit value) { return enumeration.getString(value); }

KyrList_KyrTimeUnit KyrTimeUnit_getAllowedValues(void) {
  // The list's own create and append functions are passed in, so the shared template can fill a
  // list of this type.
  return enumeration.makeAllowedValues<KyrTimeUnit>(KyrListCreate_KyrTimeUnit, KyrListAppendValue_KyrTimeUnit);
}

bool KyrTimeUnit_areEqual(KyrTimeUnit value1, KyrTimeUnit value2) { return value1 == value2; }

// The comparison is reversed because larger numbers mean shorter units: Second (13) is less than
// Hour (9). The two weeks are equally long but still ordered, Monday's first. Negative numbers
// turn large when unsigned and so sort before every unit.
bool KyrTimeUnit_isLessThan(KyrTimeUnit a, KyrTimeUnit b) { return (uint32_t)a > (uint32_t)b; }

void KyrTimeUnit_retain(KyrTimeUnit) {}

void KyrTimeUnit_release(KyrTimeUnit) {}

int64_t KyrTimeUnit_getSeconds(KyrTimeUnit unit) {
  switch (unit) {
    // A millennium exceeds 32 bits, hence the 64-bit result. Leap days are not counted: this is
    // 1000 times 365 days.
    case KyrTimeUnit_Millennium: return 31536000000;
    case KyrTimeUnit_Century: return 3153600000;
    case KyrTimeUnit_Decade: return 315360000;
    case KyrTimeUnit_Year: return 31536000;
    case KyrTimeUnit_Quarter: return 10454400;
    case KyrTimeUnit_Month: return 2592000;
    case KyrTimeUnit_WeekSunday:
    case KyrTimeUnit_WeekMonday: return 604800;
    case KyrTimeUnit_Day: return 86400;
    case KyrTimeUnit_Hour: return 3600;
    case KyrTimeUnit_HalfHour: return 1800;
    case KyrTimeUnit_QuarterHour: return 900;
    case KyrTimeUnit_Minute: return 60;
    case KyrTimeUnit_Second: return 1;
  }
  return 1;
}
