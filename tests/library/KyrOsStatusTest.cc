/*
 * Looks up status codes through KyrOsStatus_getText and compares each answer with the exact text
 * expected, from known messages down to the fallbacks for codes without one.
 */
#include "library/KyrOsStatus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Takes over the C string: it is copied before being freed, so it must be non-null, come from
// malloc and not be used afterwards.
std::string text(char *heap) {
  std::string s = heap;
  free(heap);
  return s;
}

TEST(KyrOsStatus, KnownCodesAndFallbacks) {
  struct Case {
    int32_t code;
    const char *text;
  };
  // Without a message, four printable bytes give a quoted tag (0x61626364 is 'abcd'); otherwise
  // the signed decimal is expected.
  const Case cases[] = {
      {0, "(no error)"},
      {-43, "File not found"},
      {-67072, "unimplemented code signing feature"},
      {-67012, ".DS_Store files cannot be a symlink "},
      {-67006, "operation was terminated by explicit cancellation"},
      {-10814, "Application not found (e.g., no application claims the file)"},
      {-10660, "The app cannot be run when inside a Trash folder"},
      {-6672, "The CVDisplayLink has not been started."},
      {1011, "None available."},
      {560100710, "Not enough buffer space."},  // '!buf'
      {0x72756e20, "The function call requires that the hardware be stopped but it isn't."},  // 'run '
      {0x77686f3f, "The object doesn't know about the property at the given address."},     // 'who?'
      {-67038, "-67038"},  // the gap in the code-signing range
      {1, "1"},
      {-50, "-50"},
      {0x61626364, "'abcd'"},
      {0x61626300, "1633837824"},  // a NUL byte is not printable
  };
  for (const Case &c : cases)
    EXPECT_EQ(text(KyrOsStatus_getText(c.code)), c.text) << c.code;
}

}  // namespace
