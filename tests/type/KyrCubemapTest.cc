/*
 * Checks that a cubemap holds its six optional face images correctly, both when built from images
 * and when read from JSON. The first test counts references on one image shared by several faces,
 * and the second sends a cubemap through JSON and back. Cubemaps start without a hold, so each is
 * retained after it is made and released at the end.
 */
#include "type/KyrCubemap.h"

#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrImageTestSupport.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>

namespace {

// Frees the heap string after copying it. The argument must not be null.
std::string text(char *heap) {
  std::string s = heap;
  free(heap);
  return s;
}

TEST(KyrCubemap, HoldsOneReferencePerFace) {
  KyrImage shared = kyrtest::makeSolidImage(1, 1, 1, 255, 4, 2);
  KyrImage_retain(shared);
  KyrCubemap cubemap = KyrCubemap_makeFromImages(shared, nullptr, shared, nullptr, nullptr, shared);
  KyrCubemap_retain(cubemap);
  // Our own hold plus one for each of the three faces that use the image.
  EXPECT_EQ(KyrHeap_getReferenceCount(shared), 4);
  EXPECT_EQ(KyrCubemap_getFront(cubemap), shared);
  EXPECT_EQ(KyrCubemap_getLeft(cubemap), nullptr);
  EXPECT_EQ(KyrCubemap_getBottom(cubemap), shared);
  EXPECT_EQ(text(KyrCubemap_getSummary(cubemap)),
            "<table><tr><th>Front</th><td>4×2</td></tr><tr><th>Left</th><td>0×0</td></tr>"
            "<tr><th>Right</th><td>4×2</td></tr><tr><th>Back</th><td>0×0</td></tr>"
            "<tr><th>Top</th><td>0×0</td></tr><tr><th>Bottom</th><td>4×2</td></tr>");
  KyrCubemap_release(cubemap);
  EXPECT_EQ(KyrHeap_getReferenceCount(shared), 1);  // each face released once; still ours
  KyrImage_release(shared);
}

TEST(KyrCubemap, JsonFaces) {
  KyrImage front = kyrtest::makeSolidImage(1, 1, 1, 255, 3, 3);
  json_object *js = json_object_new_object();
  json_object_object_add(js, "front", KyrImage_getJson(front));
  KyrCubemap cubemap = KyrCubemap_makeFromJson(js);
  KyrCubemap_retain(cubemap);
  // The same image object comes back, not a copy. The test takes no hold on it, so the cubemaps
  // are released only after the last comparison.
  EXPECT_EQ(KyrCubemap_getFront(cubemap), front);
  EXPECT_EQ(KyrCubemap_getTop(cubemap), nullptr);
  json_object_put(js);
  json_object *written = KyrCubemap_getJson(cubemap);
  // Missing faces are written too, as JSON null.
  EXPECT_EQ(json_object_object_length(written), 6);
  json_object *back = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(written, "back", &back));
  EXPECT_EQ(back, nullptr);
  KyrCubemap again = KyrCubemap_makeFromJson(written);
  KyrCubemap_retain(again);
  EXPECT_EQ(KyrCubemap_getFront(again), front);
  json_object_put(written);
  KyrCubemap_release(again);
  KyrCubemap_release(cubemap);
  EXPECT_EQ(KyrCubemap_makeFromJson(nullptr), nullptr);
  EXPECT_EQ(text(KyrCubemap_getString(nullptr)), "null");
}

}  // namespace
