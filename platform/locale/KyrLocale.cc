// Locale identifiers from the environment, and glibc locale objects.

#include "platform/locale/KyrLocale.h"

#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

std::string KyrLocale_identifierFromPosixName(const char *posixName) {
  if (!posixName || !*posixName || !strcmp(posixName, "C") || !strcmp(posixName, "POSIX") ||
      !strncmp(posixName, "C.", 2))
    return "en_US_POSIX";
  std::string name(posixName);
  size_t end = name.find_first_of(".@");
  if (end != std::string::npos)
    name.resize(end);
  return name.empty() ? "en_US_POSIX" : name;
}

std::string KyrLocale_getCurrentIdentifier(const char *categoryVariable) {
  for (const char *variable : {"LC_ALL", categoryVariable, "LANG"}) {
    if (!variable)
      continue;
    const char *value = getenv(variable);
    if (value && *value)
      return KyrLocale_identifierFromPosixName(value);
  }
  return "en_US_POSIX";
}

namespace {

// The opened locales live as long as the process: the table is never destroyed. Only
// identifiers that opened a locale are remembered, and no more than a bounded number of
// them, so a stream of made-up identifiers can't grow it.
constexpr size_t maxOpenedLocales = 256;
std::mutex openedMutex;
std::map<std::string, locale_t> &openedLocales() {
  static auto *opened = new std::map<std::string, locale_t>;
  return *opened;
}

locale_t openLocale(const std::string &key) {
  if (key.empty() || key == "en_US_POSIX")
    return newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
  if (key.find('/') != std::string::npos)  // a name, never a path to locale files
    return (locale_t)0;
  for (const char *suffix : {".UTF-8", ".utf8", ""})
    if (locale_t locale = newlocale(LC_ALL_MASK, (key + suffix).c_str(), (locale_t)0))
      return locale;
  return (locale_t)0;
}

}  // namespace

locale_t KyrLocale_getPosixLocale(const char *identifier) {
  std::string key = identifier ? identifier : "";
  std::lock_guard<std::mutex> lock(openedMutex);
  std::map<std::string, locale_t> &opened = openedLocales();
  auto found = opened.find(key);
  if (found != opened.end())
    return found->second;
  if (opened.size() >= maxOpenedLocales)
    return (locale_t)0;
  locale_t locale = openLocale(key);
  if (locale)
    opened.emplace(key, locale);
  return locale;
}

size_t KyrLocale_getOpenedCount(void) {
  std::lock_guard<std::mutex> lock(openedMutex);
  return openedLocales().size();
}

std::string KyrLocale_getPosixLocaleName(locale_t locale) {
  if (!locale)
    return std::string();
  const char *name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale);
  return name ? name : "";
}
