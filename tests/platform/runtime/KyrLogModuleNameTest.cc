// The log module name: the rule that turns an image's path into the name, and the name this
// module got at load (the test program's own).

#include "common/KyrLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KyrLogModuleName, FollowsTheRuleForImagePaths) {
  struct Case {
    const char *path;
    const char *name;
  };
  const Case cases[] = {
      {"/usr/bin/halcyra", "halcyra"},           // no "." keeps the whole base name
      {"/usr/lib/libkyr.so", "kyr"},             // "lib" dropped, cut at the last "."
      {"/usr/lib/libkyr.so.1", "kyr.so"},
      {"/opt/lib/lib", ""},                      // "lib" alone leaves nothing
      {"lib.so", ""},
      {"/home/a.b/player", "player"},            // a "." in a folder doesn't count
      {"/home/lib/player.app", "player"},        // nor does a folder named "lib"
      {"libretto", "retto"},
      {"halcyra", "halcyra"},
      {"/path/to/", ""},
  };
  for (const Case &c : cases) {
    const char *name = KyrLog_moduleNameOfImagePath(c.path);
    ASSERT_NE(name, nullptr) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
  EXPECT_EQ(KyrLog_moduleNameOfImagePath(""), nullptr);
  EXPECT_EQ(KyrLog_moduleNameOfImagePath(nullptr), nullptr);
}

TEST(KyrLogModuleName, IsSetAtLoadToTheProgramsName) {
  ASSERT_NE(KyrLog_moduleName, nullptr);
  EXPECT_STREQ(KyrLog_moduleName, "KyrLogModuleNameTest");
}

}  // namespace
