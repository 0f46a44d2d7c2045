// Window references to real windows on the private two-monitor X server: JSON forms balance
// their references, name no window that isn't there, and text forms take none; the window's
// position, screen and focus are read on the main thread, its size from its cache on any.

#include "library/KyrWindow.h"

#include "platform/app/KyrApp.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrPoint2d.h"
#include "type/KyrScreen.h"
#include "type/KyrWindowDescription.h"
#include "type/list/KyrList_KyrWindowProperty.h"
#include "type/KyrWindowReference.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/platform/window/KyrWindowTestSupport.h"

namespace {

using kyrtest::pumpUntil;
using kyrtest::runOffMainThread;

class KyrWindowReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyrWindowSystem_hasDisplay()) << "run through ctest (fixture \"display\")";
    KyrDispatch_setMainThread();
    KyrApp_windowFadeSeconds = 0;
    runOffMainThread([&] {
      window_ = KyrWindowOpenGl_make(nullptr, nullptr, nullptr, nullptr, nullptr);
      KyrRetain(window_);
    });
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    void *window = window_;
    runOffMainThread([&] { KyrWindowOpenGl_close(window, nullptr); });
    KyrRelease(window);
    EXPECT_TRUE(pumpUntil([&] { return !KyrGraphicsWindow::isLive(window); }));
  }
  void *window_ = nullptr;
};

TEST_F(KyrWindowReferenceTest, JsonFormsBalanceTheirReferences) {
  EXPECT_EQ(KyrHeap_getReferenceCount(window_), 1);
  json_object *js = KyrWindowReference_getJson(window_);
  EXPECT_EQ(KyrHeap_getReferenceCount(window_), 2);
  // Read once or twice, the object releases the one reference the writing took.
  EXPECT_EQ(KyrWindowReference_makeFromJson(js), window_);
  EXPECT_EQ(KyrWindowReference_makeFromJson(js), window_);
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(window_), 1);

  // Text forms take no reference (the window is not kept alive by them), and hold none to
  // hand over when read back, so reading one releases none either.
  for (int i = 0; i < 3; ++i) {
    char *text = KyrWindowReference_getString(window_);
    EXPECT_EQ(KyrHeap_getReferenceCount(window_), 1);
    json_object *parsed = json_tokener_parse(text);
    EXPECT_EQ(KyrWindowReference_makeFromJson(parsed), nullptr);
    json_object_put(parsed);
    free(text);
  }
  EXPECT_EQ(KyrHeap_getReferenceCount(window_), 1);
}

TEST_F(KyrWindowReferenceTest, AForgedAddressNamesNoWindow) {
  const char *forms[] = {"{\"pointer\":4096}", "{\"pointer\":0}", "{}", "null"};
  for (const char *form : forms) {
    json_object *js = json_tokener_parse(form);
    EXPECT_EQ(KyrWindowReference_makeFromJson(js), nullptr) << form;
    json_object_put(js);
  }
  char *summary = KyrWindowReference_getSummary(nullptr);
  EXPECT_STREQ(summary, "No window");
  free(summary);
  EXPECT_TRUE(std::isnan(KyrWindowReference_getAspectRatio(nullptr)));
}

TEST_F(KyrWindowReferenceTest, ReadsTheWindowsStateOnTheMainThread) {
  KyrList_KyrWindowProperty properties = nullptr;
  runOffMainThread([&] {
    json_object *js = json_tokener_parse(
        "[{\"width\":800,\"height\":600,\"unit\":\"points\"},{\"left\":100,\"top\":50,\"unit\":\"points\"},"
        "{\"title\":\"Controls\"}]");
    properties = KyrWindowDescription_makeFromJson(js);
    json_object_put(js);
    KyrRetain(properties);
    KyrWindowOpenGl_setProperties(window_, properties);
  });
  KyrRelease(properties);
  int64_t width = 0, height = 0;
  float scale = 0;
  KyrPoint2d position{};
  bool focused = false;
  KyrScreen screen{};
  char *summary = nullptr;
  runOffMainThread([&] {
    KyrWindowReference_getContentSize(window_, &width, &height, &scale);
    position = KyrWindowReference_getPosition(window_);
    focused = KyrWindowReference_isFocused(window_);
    screen = KyrWindowReference_getScreen(window_);
    summary = KyrWindowReference_getSummary(window_);
  });
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_FLOAT_EQ(scale, 1);
  EXPECT_NEAR(KyrWindowReference_getAspectRatio(window_), 800.0 / 600.0, 1e-9);
  EXPECT_FLOAT_EQ(position.x, 100);
  EXPECT_FLOAT_EQ(position.y, 50);
  EXPECT_TRUE(focused);
  EXPECT_TRUE(screen.isRealized);
  EXPECT_EQ(screen.width, 1280);
  EXPECT_STREQ(summary, "Title: “Controls”");
  KyrText_retain(screen.name);
  KyrText_release(screen.name);
  free(summary);
  EXPECT_FALSE(KyrWindowReference_isFullscreen(window_));
}

// Every control asks for its window's size on every event: the answer must not wait for the
// main thread, which may be busy drawing for a long while.
TEST_F(KyrWindowReferenceTest, TheContentSizeIsReadWhileTheMainThreadIsBusy) {
  runOffMainThread([&] {
    json_object *js = json_tokener_parse("[{\"width\":640,\"height\":480,\"unit\":\"points\"}]");
    KyrList_KyrWindowProperty properties = KyrWindowDescription_makeFromJson(js);
    json_object_put(js);
    KyrRetain(properties);
    KyrWindowOpenGl_setProperties(window_, properties);
    KyrRelease(properties);
  });
  ASSERT_TRUE(pumpUntil([&] {
    return static_cast<KyrGraphicsWindow *>(window_)->contentRectCached().width == 640;
  }));

  // This thread stands for the busy main thread: it neither pumps nor drains while it waits.
  std::atomic<bool> read{false};
  int64_t width = 0, height = 0;
  std::thread reader([&] {
    KyrWindowReference_getContentSize(window_, &width, &height, nullptr);
    read = true;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!read && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(read) << "the size was read through the main thread";
  // Lets a reader that waits for the main thread go, so that it can be joined.
  pumpUntil([&] { return read.load(); });
  reader.join();
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

TEST_F(KyrWindowReferenceTest, AnAspectRatioThatIsNoNumberIsRefused) {
  KyrList_KyrWindowProperty properties = KyrListCreate_KyrWindowProperty();
  KyrRetain(properties);
  for (double ratio : {std::nan(""), 0.00005, 20000.0}) {
    KyrWindowProperty property{};
    property.type = KyrWindowProperty_AspectRatio;
    property.aspectRatio = ratio;
    KyrListAppendValue_KyrWindowProperty(properties, property);
  }
  runOffMainThread([&] { KyrWindowOpenGl_setProperties(window_, properties); });
  uint32_t width = 1, height = 1;
  static_cast<KyrGraphicsWindow *>(window_)->contentAspectRatio(&width, &height);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  KyrRelease(properties);
}

}  // namespace
