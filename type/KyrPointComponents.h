#pragma once
// What the three point types share, written once over their components. Only the point
// modules include this.

#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>

/// Point is KyrPoint2d, 3d or 4d; Traits names its members and list functions.
template <typename Point, typename Traits>
struct KyrPointComponents {
  static constexpr int n = sizeof(Traits::members) / sizeof(Traits::members[0]);

  static float &at(Point &p, int i) { return p.*Traits::members[i]; }
  static float at(const Point &p, int i) { return p.*Traits::members[i]; }

  /// A text of comma-separated numbers, an array, or an object with lower- or upper-case keys.
  static Point makeFromJson(json_object *js, bool componentsAsReals) {
    Point p{};
    json_type type = json_object_get_type(js);
    if (type == json_type_string) {
      float c[4] = {0, 0, 0, 0};
      const char *formats[] = {"", "%20g", "%20g, %20g", "%20g, %20g, %20g",
                               "%20g, %20g, %20g, %20g"};
      sscanf(json_object_get_string(js), formats[n], &c[0], &c[1], &c[2], &c[3]);
      for (int i = 0; i < n; ++i)
        at(p, i) = c[i];
    } else if (type == json_type_array) {
      size_t length = json_object_array_length(js);
      for (int i = 0; i < n && size_t(i) < length; ++i)
        at(p, i) = float(json_object_get_double(json_object_array_get_idx(js, i)));
    } else {
      for (int i = 0; i < n; ++i) {
        json_object *member = nullptr;
        if (!json_object_object_get_ex(js, Traits::keys[i], &member))
          json_object_object_get_ex(js, Traits::upperKeys[i], &member);
        if (member)
          at(p, i) = componentsAsReals ? float(KyrReal_makeFromJson(member))
                                       : float(json_object_get_double(member));
      }
    }
    return p;
  }

  static json_object *getJson(const Point &p, bool componentsAsReals) {
    json_object *js = json_object_new_object();
    for (int i = 0; i < n; ++i)
      json_object_object_add(
          js, Traits::keys[i],
          componentsAsReals ? KyrReal_getJson(at(p, i)) : json_object_new_double(at(p, i)));
    return js;
  }

  static bool isLessThan(const Point &a, const Point &b) {
    for (int i = 0; i < n; ++i) {
      if (KyrReal_isLessThan(at(a, i), at(b, i)))
        return true;
      if (KyrReal_isLessThan(at(b, i), at(a, i)))
        return false;
    }
    return false;
  }

  /// Componentwise reals equality, the 3D and 4D rule.
  static bool areEqualAsReals(const Point &a, const Point &b) {
    for (int i = 0; i < n; ++i)
      if (!KyrReal_areEqual(at(a, i), at(b, i)))
        return false;
    return true;
  }

  static bool isWithinRange(const Point &p, const Point &minimum, const Point &maximum) {
    for (int i = 0; i < n; ++i)
      if (!(at(minimum, i) <= at(p, i) && at(p, i) <= at(maximum, i)))
        return false;
    return true;
  }

  template <typename List>
  static bool areEqualListWithinTolerance(List list, const Point &tolerance) {
    uint64_t count = Traits::getCount(list);
    if (count < 2)
      return true;
    Point low = Traits::getValue(list, 1), high = low;
    for (uint64_t k = 2; k <= count; ++k) {
      Point p = Traits::getValue(list, k);
      low = Traits::min(low, p);
      high = Traits::max(high, p);
    }
    for (int i = 0; i < n; ++i)
      if (!(at(tolerance, i) >= at(high, i) - at(low, i)))
        return false;
    return true;
  }

  /// The least (or, with `greatest`, the greatest) point and its 1-based position. The search
  /// starts from the first element, so the result is always an element of the list and the
  /// position is always set, even when every element is infinite or NaN.
  template <typename List>
  static Point extremum(List list, uint64_t *position, bool greatest) {
    uint64_t count = Traits::getCount(list);
    if (position)
      *position = 0;
    if (count == 0)
      return Point{};
    Point best = Traits::getValue(list, 1);
    uint64_t bestPosition = 1;
    for (uint64_t k = 2; k <= count; ++k) {
      Point p = Traits::getValue(list, k);
      if (greatest ? isLessThan(best, p) : isLessThan(p, best)) {
        best = p;
        bestPosition = k;
      }
    }
    if (position)
      *position = bestPosition;
    return best;
  }

  template <typename List>
  static Point average(List list) {
    uint64_t count = Traits::getCount(list);
    Point sum{};
    if (count == 0)
      return sum;
    for (uint64_t k = 1; k <= count; ++k) {
      Point p = Traits::getValue(list, k);
      for (int i = 0; i < n; ++i)
        at(sum, i) += at(p, i);
    }
    for (int i = 0; i < n; ++i)
      at(sum, i) /= float(count);
    return sum;
  }

  static Point random(const Point &minimum, const Point &maximum) {
    Point p{};
    for (int i = 0; i < n; ++i)
      at(p, i) = float(KyrReal_random(at(minimum, i), at(maximum, i)));
    return p;
  }

  static Point randomWithState(unsigned short state[3], const Point &minimum,
                               const Point &maximum) {
    Point p{};
    for (int i = 0; i < n; ++i)
      at(p, i) = float(KyrReal_randomWithState(state, at(minimum, i), at(maximum, i)));
    return p;
  }
};
