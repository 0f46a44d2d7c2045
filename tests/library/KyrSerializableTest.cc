// The serializable registry: lookup by "type", replacement of makers, class names, JSON form
// and the heap life of objects.

#include "library/KyrSerializable.h"

#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Classes of the test, at namespace scope so that their run-time names are their plain names.
class KyrSerializableTestShape : public KyrSerializable {
 public:
  // Serves as the registration key and has to equal the class name, because getType() is expected
  // to return the same string that the JSON carries.
  static constexpr const char *type = "KyrSerializableTestShape";
  static int made;
  // Shared by the whole run and not reset, so a test has to compare it with a value it noted
  // beforehand.
  static int destroyed;
  explicit KyrSerializableTestShape(int sides) : sides(sides) { ++made; }
  ~KyrSerializableTestShape() override { ++destroyed; }
  static KyrSerializable *makeFromJson(json_object *js) {
    // Stays null when the key is absent, which selects the default of 4 sides. The value is
    // borrowed from js, so it is not put here.
    json_object *sidesJs = nullptr;
    json_object_object_get_ex(js, "sides", &sidesJs);
    return new KyrSerializableTestShape(sidesJs ? json_object_get_int(sidesJs) : 4);
  }
  json_object *getJson() const override {
    // The base class supplies the object with "type" already in it. json-c keeps insertion order,
    // so "sides" comes second, and the exact-string test relies on that.
    json_object *js = KyrSerializable::getJson();
    json_object_object_add(js, "sides", json_object_new_int(sides));
    return js;
  }
  char *getSummary() const override { return strdup("Shape"); }
  // An object of another class fails the cast and compares unequal instead of being read as a
  // shape.
  bool operator==(const KyrSerializable &other) const override {
    auto *shape = dynamic_cast<const KyrSerializableTestShape *>(&other);
    return shape && shape->sides == sides;
  }
  // Shapes are ordered by their sides; against any other class the type names decide.
  bool operator<(const KyrSerializable &other) const override {
    auto *shape = dynamic_cast<const KyrSerializableTestShape *>(&other);
    return shape ? sides < shape->sides : getType() < other.getType();
  }
  const int sides;
};
int KyrSerializableTestShape::made = 0;
int KyrSerializableTestShape::destroyed = 0;

namespace {

// Registered at load, as every subclass does.
[[maybe_unused]] const bool registered = KyrSerializable::registerSubclass(
    KyrSerializableTestShape::type, KyrSerializableTestShape::makeFromJson);

// Made by the replacement maker: a triangle whatever the JSON says.
KyrSerializable *makeTriangle(json_object *) { return new KyrSerializableTestShape(3); }

// The caller owns the result and must put it. The text "null" parses to a null pointer, which
// json_object_put accepts.
json_object *parse(const char *text) { return json_tokener_parse(text); }

// An object read from JSON text, held for the test.
struct Read {
  KyrSerializable *object;
  explicit Read(const char *text) {
    json_object *js = parse(text);
    object = KyrSerializable::makeFromJson(js);
    // The tree can go before the object is used, because the maker has copied the number out of
    // it.
    json_object_put(js);
    // A new object starts with a count of 0, so this makes the test its one holder and the release
    // in the destructor frees it.
    KyrRetain(object);
  }
  // A copy would release the same object a second time.
  Read(const Read &) = delete;
  ~Read() { KyrRelease(object); }
};

TEST(KyrSerializableTest, ReadsTheClassThatTypeNames) {
  Read shape(R"({"type":"KyrSerializableTestShape","sides":5})");
  ASSERT_NE(shape.object, nullptr);
  EXPECT_EQ(shape.object->getType(), "KyrSerializableTestShape");
  EXPECT_EQ(dynamic_cast<KyrSerializableTestShape *>(shape.object)->sides, 5);
}

TEST(KyrSerializableTest, UnusableJsonGivesNoObject) {
  // Covers values that are not objects, a missing, null or empty type, the base class's own name,
  // an unregistered name, a name in the wrong case, and types that are not strings. The array and
  // the nested object contain a valid name, so turning them into text and searching it would not
  // do.
  const char *cases[] = {
      "null",
      "[1, 2]",
      R"("KyrSerializableTestShape")",
      R"({"sides":5})",
      R"({"type":null})",
      R"({"type":""})",
      R"({"type":"KyrSerializable"})",
      R"({"type":"KyrUnknownClass"})",
      R"({"type":"kyrserializabletestshape"})",
      R"({"type":12})",
      R"({"type":["KyrSerializableTestShape"]})",
      R"({"type":{"name":"KyrSerializableTestShape"}})",
  };
  for (const char *text : cases) {
    json_object *js = parse(text);
    EXPECT_EQ(KyrSerializable::makeFromJson(js), nullptr) << text;
    json_object_put(js);
  }
  EXPECT_EQ(KyrSerializable::makeFromJson(nullptr), nullptr);
}

TEST(KyrSerializableTest, JsonStartsWithTheTypeAndReadsBackEqual) {
  Read shape(R"({"type":"KyrSerializableTestShape","sides":6})");
  json_object *js = shape.object->getJson();
  EXPECT_STREQ(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN),
               R"({"type":"KyrSerializableTestShape","sides":6})");
  KyrSerializable *again = KyrSerializable::makeFromJson(js);
  // Our reference to the tree is given up only after the second object has been built from it.
  json_object_put(js);
  KyrRetain(again);
  EXPECT_TRUE(*again == *shape.object);
  KyrRelease(again);
}

TEST(KyrSerializableTest, ARegistrationReplacesTheMakerOfItsName) {
  // Replacing an existing entry also reports true, not just a first registration.
  EXPECT_TRUE(KyrSerializable::registerSubclass("KyrSerializableTestShape", makeTriangle));
  {
    Read shape(R"({"type":"KyrSerializableTestShape","sides":8})");
    EXPECT_EQ(dynamic_cast<KyrSerializableTestShape *>(shape.object)->sides, 3);
  }
  // The registry outlives this test, so the real maker must be put back; otherwise later reads
  // would yield triangles whatever their JSON says.
  EXPECT_TRUE(KyrSerializable::registerSubclass(KyrSerializableTestShape::type,
                                                KyrSerializableTestShape::makeFromJson));
  Read shape(R"({"type":"KyrSerializableTestShape","sides":8})");
  EXPECT_EQ(dynamic_cast<KyrSerializableTestShape *>(shape.object)->sides, 8);
}

TEST(KyrSerializableTest, ObjectsAreHeapValuesFreedByTheirLastRelease) {
  // Noted first because shapes from other tests also add to the counter.
  int destroyed = KyrSerializableTestShape::destroyed;
  auto *shape = new KyrSerializableTestShape(3);
  // The count runs 0, 1, 2, 1 and then 0, and only the last step runs the destructor.
  EXPECT_EQ(KyrHeap_getReferenceCount(shape), 0);
  KyrRetain(shape);
  KyrRetain(shape);
  KyrRelease(shape);
  EXPECT_EQ(KyrSerializableTestShape::destroyed, destroyed);
  KyrRelease(shape);
  EXPECT_EQ(KyrSerializableTestShape::destroyed, destroyed + 1);
  KyrSerializable::destroy(nullptr);  // ignored
}

}  // namespace
