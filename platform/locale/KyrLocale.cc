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

locale_t KyrLocale_getPosixLocale(const char *identifier) {
  // The opened locales live as long as the process: the table is never destroyed.
  static std::mutex mutex;
  static auto *opened = new std::map<std::string, locale_t>;
  std::string key = identifier ? identifier : "";
  std::lock_guard<std::mutex> lock(mutex);
  auto found = opened->find(key);
  if (found != opened->end())
    return found->second;

  locale_t locale = (locale_t)0;
  if (key.empty() || key == "en_US_POSIX") {
    locale = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
  } else if (key.find('/') == std::string::npos) {  // a name, never a path to locale files
    for (const char *suffix : {".UTF-8", ".utf8", ""}) {
      locale = newlocale(LC_ALL_MASK, (key + suffix).c_str(), (locale_t)0);
      if (locale)
        break;
    }
  }
  opened->emplace(key, locale);
  return locale;
}

std::string KyrLocale_getPosixLocaleName(locale_t locale) {
  if (!locale)
    return std::string();
  const char *name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale);
  return name ? name : "";
}
