// Manufacturer names: the registry file read into a table sorted by code, searched by halves.

#include "type/KyrPnpId.h"

#include "common/KyrLog.h"
#include "type/KyrText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char *KyrPnpId__moduleDetails =
    "{\"title\":\"Plug and Play IDs\",\"keywords\":[],\"version\":\"1.0.0\"}";

namespace {

const char *const registryPath = "/usr/share/hwdata/pnp.ids";

struct Company {
  uint32_t code;  ///< a blank and the three letters, the blank in the highest byte
  std::string name;
};

constexpr uint32_t codeOf(char a, char b, char c) {
  return uint32_t(' ') << 24 | uint32_t(uint8_t(a)) << 16 | uint32_t(uint8_t(b)) << 8 |
         uint32_t(uint8_t(c));
}

bool isBefore(const Company &company, uint32_t code) { return company.code < code; }

/// The registry's rows: "ABC<tab>Company name". Other lines are skipped; of a code listed twice
/// the first row counts. An unreadable file leaves only our own codes (logged).
std::vector<Company> readRegistry() {
  std::vector<Company> table;
  if (FILE *file = fopen(registryPath, "re")) {
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) > 0) {
      while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
      if (length < 5 || line[3] != '\t' || !line[0] || !line[1] || !line[2])
        continue;
      table.push_back({codeOf(line[0], line[1], line[2]), std::string(line + 4)});
    }
    free(line);
    fclose(file);
  } else {
    KYR_LOG("Couldn't read the display manufacturer names from %s: %s", registryPath,
            strerror(errno));
  }
  table.push_back({codeOf('D', 'I', 'P'), "Duet Display"});
  table.push_back({codeOf('H', 'O', 'P'), "HP Compaq"});
  std::stable_sort(table.begin(), table.end(),
                   [](const Company &a, const Company &b) { return a.code < b.code; });
  table.erase(std::unique(table.begin(), table.end(),
                          [](const Company &a, const Company &b) { return a.code == b.code; }),
              table.end());
  return table;
}

const std::vector<Company> &registry() {
  static const std::vector<Company> table = readRegistry();
  return table;
}

}  // namespace

char *KyrPnpId_getString(uint16_t manufacturerId) {
  char letters[3] = {char(0x40 + ((manufacturerId >> 10) & 0x1f)),
                     char(0x40 + ((manufacturerId >> 5) & 0x1f)),
                     char(0x40 + (manufacturerId & 0x1f))};
  uint32_t code = codeOf(letters[0], letters[1], letters[2]);
  const std::vector<Company> &table = registry();
  auto found = std::lower_bound(table.begin(), table.end(), code, isBefore);
  if (found != table.end() && found->code == code)
    return strdup(found->name.c_str());
  return KyrText_format("%c%c%c", letters[0], letters[1], letters[2]);
}
