// Video frames with images (on the surfaceless GL platform): the image's part in equality,
// order, JSON forms, summary and counting.

#include "type/KyrVideoFrame.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrImageTestSupport.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>

using kyrtest::HeldImage;

namespace {

// Copies and frees a caller-owned string, with "(NULL)" standing for a null pointer.
std::string take(char *s) {
  std::string r = s ? s : "(NULL)";
  free(s);
  return r;
}

TEST(KyrVideoFrameImage, ImagesTakePartInEqualityAndOrder) {
  // red and red2 are made separately from the same arguments, so their equality must come from the
  // pixels and not from the pointer.
  HeldImage red(kyrtest::makeSolidImage(0, 0, 255, 255, 4, 2));
  HeldImage red2(kyrtest::makeSolidImage(0, 0, 255, 255, 4, 2));
  HeldImage blue(kyrtest::makeSolidImage(255, 0, 0, 255, 4, 2));
  HeldImage small(kyrtest::makeSolidImage(0, 0, 255, 255, 2, 2));
  // Later checks compare against a null image, so a failed creation has to stop the test here.
  ASSERT_TRUE(red.image && red2.image && blue.image && small.image);

  KyrVideoFrame frame = {red, 1, 0.04};
  EXPECT_TRUE(KyrVideoFrame_areEqual(frame, KyrVideoFrame{red2, 1, 0.04})) << "pixel-identical images";
  EXPECT_FALSE(KyrVideoFrame_areEqual(frame, KyrVideoFrame{blue, 1, 0.04}));
  EXPECT_FALSE(KyrVideoFrame_areEqual(frame, KyrVideoFrame{nullptr, 1, 0.04}));

  // Equal times: the images decide, by size; any image before none.
  EXPECT_TRUE(KyrVideoFrame_isLessThan(KyrVideoFrame{small, 1, 0.04}, frame));
  // The 2 by 2 image sorts before the 4 by 2 one, so the reverse must be false.
  EXPECT_FALSE(KyrVideoFrame_isLessThan(frame, KyrVideoFrame{small, 1, 0.04}));
  EXPECT_TRUE(KyrVideoFrame_isLessThan(frame, KyrVideoFrame{nullptr, 1, 0.04}));
  // Neither frame is less than the other, so for identical images the order agrees with equality.
  EXPECT_FALSE(KyrVideoFrame_isLessThan(frame, KyrVideoFrame{red2, 1, 0.04}));
  EXPECT_FALSE(KyrVideoFrame_isLessThan(KyrVideoFrame{red2, 1, 0.04}, frame));
  // The times come first.
  EXPECT_TRUE(KyrVideoFrame_isLessThan(frame, KyrVideoFrame{small, 2, 0.04}));
}

TEST(KyrVideoFrameImage, JsonCarriesTheImage) {
  HeldImage image(kyrtest::makeSolidImage(0, 255, 0, 255, 8, 4));
  // Both times have exact binary forms, so they can be compared exactly after the round trip.
  KyrVideoFrame frame = {image, 2.5, 0.125};
  // The count is measured and not assumed, so that it can be compared once the JSON is gone.
  int held = KyrHeap_getReferenceCount(image.image);

  json_object *js = KyrVideoFrame_getJson(frame);
  KyrVideoFrame back = KyrVideoFrame_makeFromJson(js);
  // Within one process the JSON leads back to the very same image, not to a copy.
  EXPECT_EQ(back.image, image.image);
  EXPECT_EQ(back.timestamp, 2.5);
  EXPECT_EQ(back.duration, 0.125);
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(image.image), held) << "the JSON's reference went with it";

  // The form for other processes must name a shared surface, because a pointer means nothing
  // outside this process.
  json_object *interprocess = KyrVideoFrame_getInterprocessJson(frame);
  json_object *member = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(interprocess, "image", &member));
  // Passing null for the value asks only whether the key exists. The member itself is borrowed and
  // goes with the object put below.
  EXPECT_TRUE(json_object_object_get_ex(member, "ioSurface", nullptr));
  EXPECT_FALSE(json_object_object_get_ex(member, "pointer", nullptr));
  json_object_put(interprocess);

  std::string summary = take(KyrVideoFrame_getSummary(frame));
  std::string imageSummary = take(KyrImage_getSummary(image));
  // The frame's summary is the image's own summary followed by the times to three decimals.
  EXPECT_EQ(summary, imageSummary + "<br />Timestamp: <tt>2.500</tt> seconds<br />Frame duration: <tt>0.125</tt> seconds");
}

TEST(KyrVideoFrameImage, RetainAndReleaseActOnTheImage) {
  // Uses the image directly instead of a HeldImage, so the frame's retains are the only ones
  // counted: two give 2, and the second release frees it.
  KyrImage image = kyrtest::makeSolidImage(0, 0, 0, 255, 2, 2);
  KyrVideoFrame frame = {image, 0, 0};
  KyrVideoFrame_retain(frame);
  KyrVideoFrame_retain(frame);
  EXPECT_EQ(KyrHeap_getReferenceCount(image), 2);
  KyrVideoFrame_release(frame);
  EXPECT_EQ(KyrHeap_getReferenceCount(image), 1);
  KyrVideoFrame_release(frame);
  EXPECT_EQ(KyrHeap_getReferenceCount(image), -1);
}

}  // namespace
