#pragma once
// The user's current locale and POSIX locale objects by name. Any thread.
//
// The current locale comes from the environment as on any Linux system: LC_ALL, then the
// category's own variable (LC_NUMERIC, LC_TIME, ...), then LANG. Identifiers are given in the
// form "en_US" (language, region); the POSIX locales C and POSIX read as "en_US_POSIX".

#include <locale.h>

#include <cstddef>

#include <string>

/// The identifier ("de_DE") of the user's locale for the category whose environment variable
/// is named (such as "LC_NUMERIC"); "en_US_POSIX" when none is set or it is C or POSIX.
std::string KyrLocale_getCurrentIdentifier(const char *categoryVariable);
/// An identifier from a POSIX locale name: "de_DE.UTF-8@euro" gives "de_DE".
std::string KyrLocale_identifierFromPosixName(const char *posixName);
/// The POSIX locale object (all categories) for an identifier, trying its UTF-8 form first
/// ("de_DE.UTF-8", then "de_DE"); "en_US_POSIX" opens "C.UTF-8". Opened once per process
/// and never freed; (locale_t)0 when the system has no such locale, or when the process
/// has already opened as many locales as it keeps (256 identifiers).
locale_t KyrLocale_getPosixLocale(const char *identifier);
/// How many identifiers have opened a locale so far (tests).
size_t KyrLocale_getOpenedCount(void);
/// The name under which the system opened a locale object ("de_DE.UTF-8").
std::string KyrLocale_getPosixLocaleName(locale_t locale);
