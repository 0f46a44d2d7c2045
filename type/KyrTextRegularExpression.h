#pragma once
// The cost of compiling a regular expression that comes as text, bounded before the system's
// compiler sees it: that compiler copies a repeated piece once per count, so nested counts
// multiply (a pattern of twenty bytes can ask for gigabytes).

#include <string>

/// The longest pattern compiled, in bytes.
constexpr size_t KyrTextRegularExpression_maxLength = 4096;
/// The most copies of one piece (of a group with all it holds, or of one character) that the
/// repetition counts around it ask for.
constexpr double KyrTextRegularExpression_maxRepetition = 1000;
/// The most copies of all pieces together, at any level of groups.
constexpr double KyrTextRegularExpression_maxSize = 4000;

/// True when the extended regular expression `pattern` is within both bounds; otherwise false,
/// with the reason in `why` (when given). Says nothing of whether the pattern is well formed.
bool KyrTextRegularExpression_isWithinBounds(const char *pattern, std::string *why = nullptr);
