#pragma once
// The log. Any thread. One line per message on standard error, the source shown from the
// project folder on without its extension:
//   <time> halcyra[<pid>] <module> <source>:<line> <function>: <message>
// Debug output is on when the environment variable HALCYRA_DEBUG is set to a value other
// than "" or "0".

#include <functional>
#include <string>

void KyrLog(const char *moduleName, const char *file, unsigned int linenumber, const char *func,
            const char *format, ...) __attribute__((format(printf, 5, 6)));
bool KyrIsDebugEnabled(void);

/// Seconds of the wall clock.
double KyrLogGetTime(void);
/// Seconds since a fixed point early in the process (monotonic).
double KyrLogGetElapsedTime(void);

/// Sends every formatted line (without its newline) to `sink` as well as to standard error;
/// an empty function removes the sink. For tests that check what was logged.
void KyrLog_setSink(std::function<void(const std::string &line)> sink);
/// Turns debug output on or off regardless of the environment (tests).
void KyrLog_setDebugEnabled(bool enabled);
