#pragma once
// For tests of what follows the locale environment: while an instance lives, LC_ALL,
// LC_NUMERIC and LANG are cleared for the test to set; when it goes, all three are put back
// as they were.

#include <cstdlib>
#include <string>
#include <vector>

namespace kyrtest {

class ClearedLocaleEnvironment {
 public:
  ClearedLocaleEnvironment() {
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
      const char *value = getenv(name);
      saved_.push_back({name, value ? value : "", value != nullptr});
      unsetenv(name);
    }
  }
  ~ClearedLocaleEnvironment() {
    for (const Saved &s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  ClearedLocaleEnvironment(const ClearedLocaleEnvironment &) = delete;
  ClearedLocaleEnvironment &operator=(const ClearedLocaleEnvironment &) = delete;

 private:
  struct Saved {
    const char *name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

}  // namespace kyrtest
