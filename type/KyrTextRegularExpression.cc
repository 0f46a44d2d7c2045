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

/// Reads a bound "{m}", "{m,}" or "{m,n}" at `p` (at '{'): the number of copies the compiler
/// makes of the repeated piece. False when `p` is no bound.
bool readBound(const char *p, const char **end, double *copies) {
  const char *q = p + 1;
  if (*q < '0' || *q > '9')
    return false;
  double low = strtod(q, const_cast<char **>(&q));
  double high = low;
  if (*q == ',') {
    ++q;
    if (*q >= '0' && *q <= '9')
      high = strtod(q, const_cast<char **>(&q));
    else
      high = low + 1;  // {m,} is m copies and one starred
  }
  if (*q != '}')
    return false;
  *end = q + 1;
  *copies = high > low ? high : low;
  if (*copies < 1)
    *copies = 1;
  return true;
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
    double last = 0;  // 0: nothing to repeat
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
      groups.pop_back();
      groups.back().last = inside > 1 ? inside : 1;
      ++p;
    } else if (c == '|') {
      group.closed += group.last;
      group.last = 0;
      ++p;
    } else if (c == '*' || c == '?' || c == '+') {
      group.last *= c == '+' ? 2 : 1;  // a+ is compiled as aa*
      ++p;
    } else if (double copies = 1; c == '{' && group.last > 0 && readBound(p, &p, &copies)) {
      group.last *= copies;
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
    }
    Group &now = groups.back();
    if (now.last > KyrTextRegularExpression_maxRepetition)
      return refuse("its repetition counts multiply past the bound");
    if (now.closed + now.last > KyrTextRegularExpression_maxSize)
      return refuse("it repeats too much in all");
  }
  return true;
}
