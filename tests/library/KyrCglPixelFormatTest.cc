/*
 * Checks the texts made for GL renderer ids and EGL config attributes, and the log written when
 * two pixel formats are compared. The names come back as heap texts, which a small helper copies
 * and frees. The comparison is judged by the lines caught in a log capture, one capture for each
 * pair of formats.
 */
#include "library/KyrCglPixelFormat.h"

#include "platform/gl/KyrGlEgl.h"
#include "tests/type/KyrImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string text(char *heap) {
  std::string s = heap;
  free(heap);
  return s;
}

TEST(KyrCglRenderer, NamesMaskedIdentifiers) {
  EXPECT_EQ(text(KyrCglRenderer_getText(0x20400)), "Mesa llvmpipe (software)");
  EXPECT_EQ(text(KyrCglRenderer_getText(0x24408)), "Intel (Mesa iris)");        // low byte masked
  EXPECT_EQ(text(KyrCglRenderer_getText(0x1020400)), "Mesa llvmpipe (software)");  // bit 24 masked
  EXPECT_EQ(text(KyrCglRenderer_getText(0x25000)), "unknown (0x25000)");
  EXPECT_EQ(text(KyrCglRenderer_getText(0x30000)), "unknown (0x20000)");  // bit 16 masked
  // The id of the context in use must have a name too, whichever renderer runs the test.
  uint32_t id = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) { id = KyrGlContext_getRendererId(context); });
  EXPECT_EQ(text(KyrCglRenderer_getText(id)).find("unknown"), std::string::npos);
}

TEST(KyrCglPixelFormat, NamesAttributes) {
  EXPECT_EQ(text(KyrCglPixelFormat_getAttributeText(EGL_DEPTH_SIZE)), "EGL_DEPTH_SIZE");
  EXPECT_EQ(text(KyrCglPixelFormat_getAttributeText(2)), "unknown (2)");
}

TEST(KyrCglPixelFormat, LogsDifferences) {
  KyrGlPixelFormatObj a = KyrGlContext_makePlatformPixelFormat(false, false, -1);
  KyrGlPixelFormatObj b = KyrGlContext_makePlatformPixelFormat(false, false, -1);
  {
    KyrTestLogCapture log;
    KyrCglPixelFormat_logDiff(a, b);
    EXPECT_TRUE(log.contains("EGL config differences:"));
    EXPECT_TRUE(log.contains("\t(none)"));
  }
  {
    // With no second format the attributes can't be read, and the log must say so instead of
    // reporting equality.
    KyrTestLogCapture log;
    KyrCglPixelFormat_logDiff(a, nullptr);
    EXPECT_TRUE(log.contains("\tError retrieving EGL_RED_SIZE: EGL_BAD_CONFIG"));
  }
  KyrGlPixelFormatObj deep = KyrGlContext_makePlatformPixelFormat(true, false, -1);
  int depth = 0;
  // Checked only if the config found has a depth buffer, since otherwise there may be no
  // difference to log.
  if (KyrGlPixelFormat_describe(deep, EGL_DEPTH_SIZE, &depth, nullptr) && depth > 0) {
    KyrTestLogCapture log;
    KyrCglPixelFormat_logDiff(a, deep);
    EXPECT_TRUE(log.contains("EGL_DEPTH_SIZE: 0 vs"));
    EXPECT_FALSE(log.contains("(none)"));
  }
  KyrGlPixelFormat_release(a);
  KyrGlPixelFormat_release(b);
  KyrGlPixelFormat_release(deep);
}

}  // namespace
