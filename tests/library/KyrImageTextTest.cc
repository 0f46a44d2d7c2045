// Text images: drawing, the cache and its sweep (GL on the surfaceless platform).

#include "library/KyrImageText.h"

#include "platform/gl/KyrGlContext.h"
#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// A font name held for the whole test (the cache retains the names of its keys' fonts).
KyrText fontName(const char *name) {
  KyrText text = KyrText_make(name);
  KyrRetain(text);
  return text;
}

KyrFont font(double size = 24, KyrHorizontalAlignment alignment = KyrHorizontalAlignment_Left,
             KyrColor color = KyrColor{1, 1, 1, 1}, const char *name = nullptr) {
  static KyrText light = fontName("Helvetica-Light"), avenir = fontName("Avenir-Medium");
  KyrText chosen = name && !strcmp(name, "Avenir-Medium") ? avenir : light;
  return KyrFont_make(chosen, size, false, color, alignment, 1, 1);
}

// Alpha of a pixel, x from the left, y from the top of the image.
struct Pixels {
  uint64_t width = 0, height = 0;
  const unsigned char *rgba = nullptr;  // bottom row first, as GL reads it
  explicit Pixels(KyrImage image) {
    if (!image)
      return;
    width = image->pixelsWide;
    height = image->pixelsHigh;
    rgba = KyrImage_getBuffer(image, GL_RGBA);
  }
  const unsigned char *at(uint64_t x, uint64_t yFromTop) const {
    return rgba + ((height - 1 - yFromTop) * width + x) * 4;
  }
  int alpha(uint64_t x, uint64_t yFromTop) const { return at(x, yFromTop)[3]; }
  // Inked pixels of a row, or of a column.
  int row(uint64_t yFromTop) const {
    int n = 0;
    for (uint64_t x = 0; x < width; ++x)
      n += alpha(x, yFromTop) > 128;
    return n;
  }
  int column(uint64_t x) const {
    int n = 0;
    for (uint64_t y = 0; y < height; ++y)
      n += alpha(x, y) > 128;
    return n;
  }
  // The inked box: first and last inked row from the top and column from the left.
  void inkBox(int *top, int *bottom, int *left, int *right) const {
    *top = *left = 1 << 30;
    *bottom = *right = -1;
    for (uint64_t y = 0; y < height; ++y)
      for (uint64_t x = 0; x < width; ++x)
        if (alpha(x, y) > 128) {
          *top = std::min(*top, int(y));
          *bottom = std::max(*bottom, int(y));
          *left = std::min(*left, int(x));
          *right = std::max(*right, int(x));
        }
  }
};

std::atomic<double> fakeTime{1000};
double fakeClock(void) { return fakeTime.load(); }

class KyrImageTextTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyrGlContext_isAvailable());
    KyrImageTextCache_setClock(fakeClock);
    // Start every test from an empty cache.
    fakeTime = fakeTime + 100;
    KyrImageTextCache_cleanup();
  }
  void TearDown() override {
    for (KyrImage image : made)
      KyrImage_release(image);
    KyrImageTextCache_setClock(nullptr);
  }

  // KyrImage_makeText, the caller's reference given back when the test ends.
  KyrImage make(KyrText text, KyrFont f, float b, float v, float r, float w,
                KyrPoint2d *corners = nullptr) {
    KyrImage image = KyrImage_makeText(text, f, b, v, r, w, corners);
    made.push_back(image);
    return image;
  }

 private:
  std::vector<KyrImage> made;
};

TEST_F(KyrImageTextTest, TheSameTextAndFontGiveTheSameImage) {
  KyrImage a = KyrImage_makeText("Same text", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_TRUE(a);
  KyrImage b = KyrImage_makeText("Same text", font(), 1, 1, 0, INFINITY, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 1u);
  EXPECT_EQ(KyrHeap_getReferenceCount(a), 3);  // the cache's and each caller's
  KyrImage_release(a);
  KyrImage_release(b);
  EXPECT_EQ(KyrHeap_getReferenceCount(a), 1);  // the cache's reference only
}

TEST_F(KyrImageTextTest, EveryPartOfTheKeyMakesItsOwnImage) {
  KyrImage base = make("Key", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_TRUE(base);
  std::set<KyrImage> images{base};
  images.insert(make("Key!", font(), 1, 1, 0, INFINITY, nullptr));
  images.insert(make("Key", font(25), 1, 1, 0, INFINITY, nullptr));
  images.insert(make("Key", font(24, KyrHorizontalAlignment_Left, KyrColor{1, 0, 0, 1}), 1, 1, 0,
                     INFINITY, nullptr));
  images.insert(make("Key", font(24, KyrHorizontalAlignment_Left, KyrColor{1, 1, 1, 1},
                                 "Avenir-Medium"), 1, 1, 0, INFINITY, nullptr));
  images.insert(make("Key", font(), 2, 1, 0, INFINITY, nullptr));
  images.insert(make("Key", font(), 1, 0.5, 0, INFINITY, nullptr));
  images.insert(make("Key", font(), 1, 1, 0.3f, INFINITY, nullptr));
  images.insert(make("Key", font(), 1, 1, 0, 0.5f, nullptr));
  images.erase(nullptr);
  EXPECT_EQ(images.size(), 9u);
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 9u);
}

TEST_F(KyrImageTextTest, BackingScaleTwoIsAnotherImageOfAboutTwiceTheSize) {
  KyrImage one = make("Retina", font(), 1, 1, 0, INFINITY, nullptr);
  KyrImage two = make("Retina", font(), 2, 1, 0, INFINITY, nullptr);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one, two);
  EXPECT_NEAR(double(two->pixelsWide - 2), 2.0 * double(one->pixelsWide - 2), 2);
  EXPECT_NEAR(double(two->pixelsHigh - 2), 2.0 * double(one->pixelsHigh - 2), 2);
}

TEST_F(KyrImageTextTest, UnusedImagesAreSweptAfterTwoSeconds) {
  KyrImage kept = KyrImage_makeText("Swept", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_TRUE(kept);
  EXPECT_EQ(KyrHeap_getReferenceCount(kept), 2);

  // Used within the second: a sweep keeps it, and each use restarts its time.
  fakeTime = fakeTime + 0.9;
  KyrImageTextCache_cleanup();
  EXPECT_EQ(make("Swept", font(), 1, 1, 0, INFINITY), kept);
  fakeTime = fakeTime + 0.9;
  KyrImageTextCache_cleanup();
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 1u);

  // Two seconds unused: gone, and the cache's reference with it.
  fakeTime = fakeTime + 2;
  KyrImageTextCache_cleanup();
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 0u);
  EXPECT_EQ(KyrHeap_getReferenceCount(kept), 2);  // the two callers'

  // The next request draws it again.
  KyrImage again = make("Swept", font(), 1, 1, 0, INFINITY);
  ASSERT_TRUE(again);
  EXPECT_NE(again, kept);
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 1u);
  EXPECT_TRUE(KyrImage_areEqual(again, kept));
  KyrImage_release(kept);
}

TEST_F(KyrImageTextTest, TheCallersImageOutlivesTheSweepOfItsEntry) {
  // The sweep runs on the timer's thread and may come right after the call returns, before
  // the caller has used the image: here it comes there, for an image drawn anew and for one
  // found in the cache.
  KyrImage drawn = KyrImage_makeText("Held", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_TRUE(drawn);
  KyrImage found = KyrImage_makeText("Held", font(), 1, 1, 0, INFINITY, nullptr);
  ASSERT_EQ(found, drawn);
  fakeTime = fakeTime + 2;
  KyrImageTextCache_cleanup();
  ASSERT_EQ(KyrImageTextCache_getEntryCount(), 0u);

  ASSERT_EQ(KyrHeap_getReferenceCount(drawn), 2);
  Pixels p(drawn);
  EXPECT_TRUE(p.rgba);
  EXPECT_GT(p.row(p.height / 2), 0);
  KyrImage_release(found);
  KyrImage_release(drawn);
}

TEST_F(KyrImageTextTest, TheTimerSweepsOnItsOwn) {
  ASSERT_TRUE(make("Timer", font(), 1, 1, 0, INFINITY));
  fakeTime = fakeTime + 2;
  // The sweep runs every second: wait for it rather than sweeping by hand.
  for (int i = 0; i < 300 && KyrImageTextCache_getEntryCount() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 0u);
}

TEST_F(KyrImageTextTest, NothingToDrawGivesNoImage) {
  EXPECT_FALSE(KyrImage_makeText(nullptr, font(), 1, 1, 0, INFINITY, nullptr));
  EXPECT_FALSE(KyrImage_makeText("", font(), 1, 1, 0, INFINITY, nullptr));
  EXPECT_FALSE(KyrImage_makeText("x", font(0), 1, 1, 0, INFINITY, nullptr));
  EXPECT_FALSE(KyrImage_makeText("x", font(), 1, 0, 0, INFINITY, nullptr));
  EXPECT_FALSE(KyrImage_makeText("x\xC3(", font(), 1, 1, 0, INFINITY, nullptr));
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 0u);
  KyrRectangle r = KyrImage_getTextRectangle("", font(), 1, 1, 0, INFINITY);
  EXPECT_EQ(r.size.x, 0);
  EXPECT_EQ(r.size.y, 0);
  KyrPoint2d size = KyrImageText_getTextSize("", font(), 1024, 1);
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
}

TEST_F(KyrImageTextTest, TextReadsUprightWithTheFirstLineAtTheTop) {
  // "T" over "_": the T's bar is the widest row of the upper half, the underscore lowest.
  KyrImage image = make("T\n_", font(40), 1, 1, 0, INFINITY, nullptr);
  ASSERT_TRUE(image);
  Pixels p(image);
  ASSERT_TRUE(p.rgba);
  int top, bottom, left, right;
  p.inkBox(&top, &bottom, &left, &right);
  ASSERT_GE(bottom, 0);
  EXPECT_GT(p.row(top + 1), 3 * p.row(top + 8));  // the bar above the stem
  EXPECT_GT(p.row(bottom), 10);                   // the underscore at the bottom
  EXPECT_GT(uint64_t(bottom), p.height / 2);
  EXPECT_LT(uint64_t(top), p.height / 4);
}

TEST_F(KyrImageTextTest, ColourIsPremultiplied) {
  KyrImage image = make("M", font(40, KyrHorizontalAlignment_Left, KyrColor{1, 0.5, 0, 0.5}), 1,
                        1, 0, INFINITY, nullptr);
  ASSERT_TRUE(image);
  Pixels p(image);
  int maxAlpha = 0;
  for (uint64_t y = 0; y < p.height; ++y)
    for (uint64_t x = 0; x < p.width; ++x) {
      const unsigned char *c = p.at(x, y);
      EXPECT_LE(c[0], c[3]);
      EXPECT_EQ(c[2], 0);
      if (c[3] > maxAlpha) {
        maxAlpha = c[3];
        EXPECT_NEAR(c[1], c[3] / 2, 2);
      }
    }
  EXPECT_NEAR(maxAlpha, 128, 2);
}

TEST_F(KyrImageTextTest, RotationByARightAngleSwapsWidthAndHeight) {
  KyrPoint2d flat[4], turned[4];
  KyrImage a = make("Sideways", font(30), 1, 1, 0, INFINITY, flat);
  KyrImage b = make("Sideways", font(30), 1, 1, float(M_PI / 2), INFINITY, turned);
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(double(b->pixelsWide), double(a->pixelsHigh), 1);
  EXPECT_NEAR(double(b->pixelsHigh), double(a->pixelsWide), 1);
  // The corners turn with it: the flat box's lower-left corner is the turned one's upper left.
  EXPECT_NEAR(flat[0].x, 0, 1e-3);
  EXPECT_NEAR(flat[0].y, 0, 1e-3);
  EXPECT_NEAR(turned[0].x, 0, 1e-3);
  EXPECT_NEAR(turned[0].y, flat[2].x, 1e-2);
  // A positive rotation turns the text counter-clockwise: it runs upwards, its first letter
  // at the bottom. "W" has far more ink than ".".
  KyrImage w = make("W....", font(30), 1, 1, float(M_PI / 2), INFINITY, nullptr);
  Pixels p(w);
  int top, bottom, left, right;
  p.inkBox(&top, &bottom, &left, &right);
  EXPECT_GT(bottom - top, 2 * (right - left));
  int upper = 0, lower = 0;
  for (int y = top; y <= bottom; ++y)
    (y < (top + bottom) / 2 ? upper : lower) += p.row(uint64_t(y));
  EXPECT_GT(lower, 3 * upper);
  // The rectangle's size is the corners' extent.
  KyrRectangle r = KyrImage_getTextRectangle("Sideways", font(30), 1, 1, M_PI / 2, INFINITY);
  EXPECT_NEAR(r.size.x, flat[2].y, 1e-2);
  EXPECT_NEAR(r.size.y, flat[2].x, 1e-2);
  EXPECT_EQ(r.center.x, 0);
}

TEST_F(KyrImageTextTest, AlignmentPlacesShortLines) {
  const char *text = "i\nwide line here";
  auto inkOfFirstLine = [&](KyrHorizontalAlignment alignment, int *left, int *right) {
    KyrImage image = make(text, font(30, alignment), 1, 1, 0, INFINITY, nullptr);
    Pixels p(image);
    int top, bottom;
    p.inkBox(&top, &bottom, left, right);
    // Only the first line's half.
    *left = 1 << 30;
    *right = -1;
    for (uint64_t y = 0; y < p.height / 2; ++y)
      for (uint64_t x = 0; x < p.width; ++x)
        if (p.alpha(x, y) > 128) {
          *left = std::min(*left, int(x));
          *right = std::max(*right, int(x));
        }
    return int(p.width);
  };
  int l, r;
  int width = inkOfFirstLine(KyrHorizontalAlignment_Left, &l, &r);
  EXPECT_LT(r, width / 4);
  inkOfFirstLine(KyrHorizontalAlignment_Right, &l, &r);
  EXPECT_GT(l, width * 3 / 4);
  inkOfFirstLine(KyrHorizontalAlignment_Center, &l, &r);
  EXPECT_NEAR((l + r) / 2.0, width / 2.0, width / 10.0);
}

TEST_F(KyrImageTextTest, WrapWidthBreaksLines) {
  const char *text = "one two three four five six";
  KyrImage unwrapped = make(text, font(), 1, 1, 0, INFINITY, nullptr);
  // 0.2 × half the default window width: about 100 pixels.
  KyrImage wrapped = make(text, font(), 1, 1, 0, 0.2f, nullptr);
  ASSERT_TRUE(unwrapped && wrapped);
  EXPECT_LE(wrapped->pixelsWide, uint64_t(1024 * 0.2 * 0.5) + 3);
  EXPECT_GT(wrapped->pixelsHigh, 2 * unwrapped->pixelsHigh);
  // At backing scale 2 the wrap width doubles in pixels with the text: the same lines.
  KyrImage twice = make(text, font(), 2, 1, 0, 0.2f, nullptr);
  EXPECT_NEAR(double(twice->pixelsHigh - 2), 2.0 * double(wrapped->pixelsHigh - 2), 3);
}

TEST_F(KyrImageTextTest, TextSizeInSceneUnits) {
  KyrRectangle r = KyrImage_getTextRectangle("Size me", font(), 1, 1, 0, INFINITY);
  KyrPoint2d size = KyrImageText_getTextSize("Size me", font(), 1024, 1);
  EXPECT_NEAR(size.x, r.size.x / 1024 * 2, 1e-6);
  EXPECT_NEAR(size.y, r.size.y / 1024 * 2, 1e-5);
  // The screen width cancels out; the backing scale does not change the size in units.
  KyrPoint2d other = KyrImageText_getTextSize("Size me", font(), 333, 1);
  EXPECT_NEAR(other.x, size.x, 1e-6);
  KyrPoint2d retina = KyrImageText_getTextSize("Size me", font(), 2048, 2);
  EXPECT_NEAR(retina.x, size.x, 2.0 / 1024);
}

TEST_F(KyrImageTextTest, ThreadsAskingForTheSameTextShareOneImage) {
  std::vector<std::thread> threads;
  std::vector<KyrImage> results(6, nullptr);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        KyrImage_release(results[t]);
        results[t] = KyrImage_makeText("Shared by threads", font(), 1, 1, 0, INFINITY, nullptr);
      }
    });
  for (auto &thread : threads)
    thread.join();
  for (KyrImage image : results)
    EXPECT_EQ(image, results[0]);
  EXPECT_EQ(KyrImageTextCache_getEntryCount(), 1u);
  EXPECT_EQ(KyrHeap_getReferenceCount(results[0]), 1 + 6);  // the cache's and each thread's
  for (KyrImage image : results)
    KyrImage_release(image);
  EXPECT_EQ(KyrHeap_getReferenceCount(results[0]), 1);
}

TEST(KyrImageTextExit, TheProcessEndsCleanlyWithCachedImages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 20; ++i) {
          char text[32];
          snprintf(text, sizeof text, "Exit %d", i);
          KyrImage_release(KyrImage_makeText(text, font(), 1, 1, 0, INFINITY, nullptr));
        }
        // The terminator stops the sweep and releases the images while exiting.
        exit(KyrImageTextCache_getEntryCount() == 20 ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
