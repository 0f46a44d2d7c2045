// Bounds of a regular expression's compiling cost: a walk over the pattern that keeps, per
// open group, the repetition product around it, and stops at the first piece past the bound.

#include "type/KyrTextRegularExpression.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

/// The end of the bracket expression starting at `p` (at '['), or NULL when it doesn't end.
const char *bracketEnd(const char *p) {
  ++p;
  if (*p == '^')
    ++p;
  if (*p == ']')
    ++p;
  while (*p && *p != ']') {
    if (*p == '[' && (p[1] == ':' || p[1] == '=' || p[1] == '.')) {
      char close = p[1];
      const char *end = p + 2;
      while (*end && !(end[0] == close && end[1] == ']'))
        ++end;
      if (!*end)
        return nullptr;
      p = end + 2;
    } else {
      ++p;
    }
  }
  return *p ? p : nullptr;
}

/// A repetition: the copies the compiler makes of the repeated piece, whether it may match
/// nothing ("a*", "a?", "a{0,3}") and whether it loops without end ("a*", "a+", "a{2,}").
struct Repetition {
  double copies = 1;
  bool mayBeEmpty = false;
  bool unbounded = false;
};

/// Reads a bound "{m}", "{m,}", "{m,n}", or the compiler's own "{,n}" and "{,}" (from 0), at
/// `p` (at '{'). False when `p` is no bound.
bool readBound(const char *p, const char **end, Repetition *repetition) {
  const char *q = p + 1;
  if ((*q < '0' || *q > '9') && *q != ',')
    return false;
  double low = *q == ',' ? 0 : strtod(q, const_cast<char **>(&q));
  double high = low;
  bool unbounded = false;
  if (*q == ',') {
    ++q;
    if (*q >= '0' && *q <= '9') {
      high = strtod(q, const_cast<char **>(&q));
    } else {
      high = low + 1;  // {m,} is m copies and one starred
      unbounded = true;
    }
  }
  if (*q != '}')
    return false;
  *end = q + 1;
  repetition->copies = high > low ? high : low;
  if (repetition->copies < 1)
    repetition->copies = 1;
  repetition->mayBeEmpty = low < 1;
  repetition->unbounded = unbounded;
  return true;
}

/// The repetition of "*", "?" or "+".
Repetition operatorRepetition(char c) {
  if (c == '+')
    return {2, false, true};  // a+ is compiled as aa*
  return {1, true, c == '*'};
}

}  // namespace

bool KyrTextRegularExpression_isWithinBounds(const char *pattern, std::string *why) {
  auto refuse = [why](const char *reason) {
    if (why)
      *why = reason;
    return false;
  };
  if (!pattern)
    return true;
  if (strlen(pattern) > KyrTextRegularExpression_maxLength)
    return refuse("the pattern is too long");
  // Per open group: the copies of the pieces closed so far and of the piece just read, each
  // piece counted once per copy the compiler makes of it.
  struct Group {
    double closed = 0;
    double last = 0;              // 0: nothing to repeat
    bool lastHoldsEmptyLoop = false;  // the piece just read holds a repetition that may match nothing
    bool holdsEmptyLoop = false;      // some piece of the group does
  };
  // An endless loop around a piece that may loop on nothing ("a**", "(a*b*)+", "(a?){2,}") makes
  // the compiler's closures over the empty matches grow far faster than the copies: such a
  // piece counts this many times over.
  constexpr double emptyLoopWeight = 4;
  auto repeat = [&](Group &group, const Repetition &repetition) {
    double weight = repetition.unbounded && group.lastHoldsEmptyLoop ? emptyLoopWeight : 1;
    group.last *= repetition.copies * weight;
    if (repetition.mayBeEmpty)
      group.lastHoldsEmptyLoop = group.holdsEmptyLoop = true;
  };
  std::vector<Group> groups(1);
  for (const char *p = pattern; *p;) {
    Group &group = groups.back();
    char c = *p;
    if (c == '(') {
      group.closed += group.last;
      group.last = 0;
      groups.emplace_back();
      ++p;
    } else if (c == ')' && groups.size() > 1) {
      double inside = group.closed + group.last;
      bool emptyLoopInside = group.holdsEmptyLoop;
      groups.pop_back();
      groups.back().last = inside > 1 ? inside : 1;
      groups.back().lastHoldsEmptyLoop = emptyLoopInside;
      groups.back().holdsEmptyLoop |= emptyLoopInside;
      ++p;
    } else if (c == '|') {
      group.closed += group.last;
      group.last = 0;
      ++p;
    } else if (c == '*' || c == '?' || c == '+') {
      repeat(group, operatorRepetition(c));
      ++p;
    } else if (Repetition bound; c == '{' && group.last > 0 && readBound(p, &p, &bound)) {
      repeat(group, bound);
    } else {
      if (c == '[') {
        const char *end = bracketEnd(p);
        p = end ? end + 1 : p + strlen(p);
      } else if (c == '\\' && p[1]) {
        p += 2;
      } else {
        ++p;
      }
      group.closed += group.last;
      group.last = 1;
      group.lastHoldsEmptyLoop = false;
    }
    Group &now = groups.back();
    if (now.last > KyrTextRegularExpression_maxRepetition)
      return refuse("its repetition counts multiply past the bound");
    if (now.closed + now.last > KyrTextRegularExpression_maxSize)
      return refuse("it repeats too much in all");
  }
  return true;
}
