#pragma once
// Lists of texts for tests: made from C strings, and read back as strings.

#include "type/list/KyrList_KyrText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kyrtest {

/// A held list of texts (NULL entries give NULL texts); the caller releases it.
inline KyrList_KyrText texts(const std::vector<const char *> &items) {
  KyrList_KyrText list = KyrListCreate_KyrText();
  KyrList_KyrText_retain(list);
  for (const char *item : items)
    KyrListAppendValue_KyrText(list, item ? KyrText_make(item) : nullptr);
  return list;
}

/// The list's texts in order, "(null)" for a NULL text.
inline std::vector<std::string> contents(KyrList_KyrText list) {
  std::vector<std::string> items;
  for (uint64_t i = 1; i <= KyrListGetCount_KyrText(list); ++i) {
    KyrText t = KyrListGetValue_KyrText(list, i);
    items.push_back(t ? t : "(null)");
  }
  return items;
}

}  // namespace kyrtest
