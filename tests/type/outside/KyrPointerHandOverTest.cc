// Every type with a pointer JSON form hands the reference that writing took to one reader only:
// a text parsed and read twice, or a forged address of a live value, gives NULL and leaves the
// holder's value alive.

#include "platform/runtime/KyrHandOver.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrImageTestSupport.h"
#include "type/KyrImage.h"
#include "type/KyrMesh.h"
#include "type/KyrShader.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct PointerType {
  const char *name;
  void *(*make)();
  json_object *(*getJson)(void *);
  void *(*makeFromJson)(json_object *);
  void (*retain)(void *);
  void (*release)(void *);
};

const PointerType pointerTypes[] = {
    {"image", [] { return static_cast<void *>(kyrtest::makeSolidImage(1, 2, 3, 255, 4, 2)); },
     [](void *v) { return KyrImage_getJson(static_cast<KyrImage>(v)); },
     [](json_object *js) { return static_cast<void *>(KyrImage_makeFromJson(js)); },
     [](void *v) { KyrImage_retain(static_cast<KyrImage>(v)); },
     [](void *v) { KyrImage_release(static_cast<KyrImage>(v)); }},
    {"mesh", [] { return static_cast<void *>(KyrMesh_makePlane(2, 2)); },
     [](void *v) { return KyrMesh_getJson(static_cast<KyrMesh>(v)); },
     [](json_object *js) { return static_cast<void *>(KyrMesh_makeFromJson(js)); },
     [](void *v) { KyrMesh_retain(static_cast<KyrMesh>(v)); },
     [](void *v) { KyrMesh_release(static_cast<KyrMesh>(v)); }},
    {"shader", [] { return static_cast<void *>(KyrShader_make("Hand-over")); },
     [](void *v) { return KyrShader_getJson(static_cast<KyrShader>(v)); },
     [](json_object *js) { return static_cast<void *>(KyrShader_makeFromJson(js)); },
     [](void *v) { KyrShader_retain(static_cast<KyrShader>(v)); },
     [](void *v) { KyrShader_release(static_cast<KyrShader>(v)); }},
};

void PrintTo(const PointerType &type, std::ostream *out) {
  *out << type.name;
}

class PointerHandOver : public ::testing::TestWithParam<PointerType> {
 protected:
  void SetUp() override {
    value = GetParam().make();
    ASSERT_NE(value, nullptr);
    GetParam().retain(value);  // the holder's reference
  }
  void TearDown() override {
    // The holder's reference is the last: the value was never freed under the holder.
    EXPECT_EQ(KyrHeap_getReferenceCount(value), 1);
    EXPECT_EQ(KyrHandOver_getOutstandingCount(value), 0);
    GetParam().release(value);
  }
  std::string writtenText() {
    json_object *js = GetParam().getJson(value);
    std::string text = json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN);
    json_object_put(js);  // the written reference stays outstanding for the text's reader
    return text;
  }
  void *value = nullptr;
};

TEST_P(PointerHandOver, OneTextParsedTwiceIsHandedOverOnce) {
  std::string text = writtenText();
  EXPECT_EQ(KyrHeap_getReferenceCount(value), 2);
  json_object *first = json_tokener_parse(text.c_str());
  json_object *second = json_tokener_parse(text.c_str());
  EXPECT_EQ(GetParam().makeFromJson(first), value);
  EXPECT_EQ(GetParam().makeFromJson(first), value);  // the same object again: no new take
  KyrTestLogCapture log;
  EXPECT_EQ(GetParam().makeFromJson(second), nullptr);
  EXPECT_TRUE(log.contains("handed over already")) << GetParam().name;
  json_object_put(second);
  json_object_put(first);
}

TEST_P(PointerHandOver, ForgedAddressOfALiveValueIsRefused) {
  std::string forged = "{\"pointer\": " + std::to_string(intptr_t(value)) + "}";
  json_object *js = json_tokener_parse(forged.c_str());
  EXPECT_EQ(GetParam().makeFromJson(js), nullptr);
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(value), 1);
}

TEST_P(PointerHandOver, WrittenObjectReadBackReleasesWithTheObject) {
  // The usual path: the written object itself is read, then freed.
  json_object *js = GetParam().getJson(value);
  EXPECT_EQ(KyrHandOver_getOutstandingCount(value), 1);
  EXPECT_EQ(GetParam().makeFromJson(js), value);
  EXPECT_EQ(KyrHandOver_getOutstandingCount(value), 0);
  json_object_put(js);
  // Two writings, two readers: each reads once.
  std::string a = writtenText(), b = writtenText();
  json_object *ja = json_tokener_parse(a.c_str()), *jb = json_tokener_parse(b.c_str());
  EXPECT_EQ(GetParam().makeFromJson(ja), value);
  EXPECT_EQ(GetParam().makeFromJson(jb), value);
  EXPECT_EQ(KyrHeap_getReferenceCount(value), 3);
  json_object_put(ja);
  json_object_put(jb);
}

INSTANTIATE_TEST_SUITE_P(EveryPointerType, PointerHandOver, ::testing::ValuesIn(pointerTypes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KyrHandOver, CountsPerValueAndNeverBelowZero) {
  int a = 0, b = 0;
  EXPECT_FALSE(KyrHandOver_take(&a));
  EXPECT_FALSE(KyrHandOver_take(nullptr));
  KyrHandOver_offer(&a);
  KyrHandOver_offer(&a);
  KyrHandOver_offer(&b);
  EXPECT_TRUE(KyrHandOver_take(&a));
  EXPECT_TRUE(KyrHandOver_take(&a));
  EXPECT_FALSE(KyrHandOver_take(&a));
  KyrHandOver_forget(&b);
  EXPECT_FALSE(KyrHandOver_take(&b));
}

}  // namespace
