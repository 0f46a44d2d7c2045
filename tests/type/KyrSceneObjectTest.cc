// Scene objects: makers, kinds and their fields, copies, the JSON round trip, summaries and the
// dump, on small fixture trees. Meshes and images live in the GL layer, which runs headless.

#include "type/KyrSceneObject.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

/// Holds one reference for the length of a test.
class Held {
 public:
  // Makers hand out objects with a reference count of zero, so this retain makes the test the
  // owner and the release in the destructor frees the object with what it alone holds.
  explicit Held(KyrSceneObject object) : object_(object) { KyrSceneObject_retain(object_); }
  ~Held() { KyrSceneObject_release(object_); }
  // A copy would release in its own destructor a reference it never took, so copying is ruled out.
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  // The conversion lets a Held go straight into the scene object functions.
  operator KyrSceneObject() const { return object_; }
  // Needed where the conversion does not take place, as in the braced lists of the range loops
  // below: these would be deduced as lists of Held, which need the deleted copy.
  KyrSceneObject get() const { return object_; }

 private:
  KyrSceneObject object_;
};

// Takes ownership of a text from malloc: the characters are copied first and the original is freed
// after. A null text becomes "(null)", so it shows as a failed comparison and not as a crash; free
// accepts null.
std::string take(char *text) {
  std::string value = text ? text : "(null)";
  free(text);
  return value;
}

std::string jsonText(KyrSceneObject object) { return take(KyrSceneObject_getString(object)); }
std::string summary(KyrSceneObject object) { return take(KyrSceneObject_getSummary(object)); }

// The list holds a reference on each object but comes back uncounted itself, so the group it is
// given to becomes its owner. A test that needs the list after the group is gone must retain it.
KyrList_KyrSceneObject listOf(std::initializer_list<KyrSceneObject> objects) {
  KyrList_KyrSceneObject list = KyrListCreate_KyrSceneObject();
  for (KyrSceneObject object : objects)
    KyrListAppendValue_KyrSceneObject(list, object);
  return list;
}

// A transform that only moves: no rotation and unit scale.
KyrTransform at(float x, float y, float z) {
  return KyrTransform_makeEuler({x, y, z}, {0, 0, 0}, {1, 1, 1});
}

// Positions in these lists start at 1, so child(group, 1) is the first child.
KyrSceneObject child(KyrSceneObject group, uint64_t index) {
  return KyrListGetValue_KyrSceneObject(KyrSceneObject_getChildObjects(group), index);
}

// Looks for the quoted key followed directly by its colon, which relies on the compact JSON the
// type writes. Nested objects match too, so a check that a key is absent makes sense only on an
// object without children.
bool hasKey(const std::string &json, const char *key) {
  return json.find(std::string("\"") + key + "\":") != std::string::npos;
}

// The parsed tree is put back before the object is used, so the object must have its own copies of
// all texts. The result is uncounted and may be null, for example for an unknown type.
KyrSceneObject readJson(const std::string &text) {
  json_object *js = json_tokener_parse(text.c_str());
  KyrSceneObject object = KyrSceneObject_makeFromJson(js);
  json_object_put(js);
  return object;
}

const KyrColor red = {1, 0, 0, 1};

}  // namespace

TEST(KyrSceneObject, EmptyAndMeshMakers) {
  Held empty(KyrSceneObject_makeEmpty());
  EXPECT_EQ(KyrSceneObject_getType(empty), KyrSceneObjectSubType_Empty);
  EXPECT_EQ(KyrSceneObject_getId(empty), 0u);
  EXPECT_EQ(KyrSceneObject_getName(empty), nullptr);
  EXPECT_TRUE(KyrTransform_isIdentity(KyrSceneObject_getTransform(empty)));
  EXPECT_FALSE(KyrSceneObject_isPopulated(empty));
  EXPECT_FALSE(KyrSceneObject_isPopulated(nullptr));

  // Without a mesh the null shader stays null; beside a mesh a null shader is replaced by the
  // default one. The default shader is shared, so comparing addresses is enough.
  Held bare(KyrSceneObject_makeMesh(nullptr, nullptr, KyrTransform_makeIdentity()));
  EXPECT_EQ(KyrSceneObject_getShader(bare), nullptr);
  Held cube(KyrSceneObject_makeMesh(KyrMesh_makeCube(), nullptr, KyrTransform_makeIdentity()));
  EXPECT_EQ(KyrSceneObject_getShader(cube), KyrShader_makeDefaultShader());
  EXPECT_TRUE(KyrSceneObject_isPopulated(cube));
  // Each of the 6 faces has 4 corners of its own, which gives 24 vertices, and 2 triangles of 3
  // corners, which gives 36 elements.
  EXPECT_EQ(KyrSceneObject_getVertexCount(cube), 24u);
  EXPECT_EQ(KyrSceneObject_getElementCount(cube), 36u);
  EXPECT_EQ(KyrSceneObject_getVertexCount(bare), 0u);
}

TEST(KyrSceneObject, ImageQuadFollowsTheImageAspect) {
  KyrImage image = KyrImage_makeColorImage(red, 200, 100);
  ASSERT_NE(image, nullptr);
  // Each quad is freed at the end of its pass through the loop. Without a reference held by the
  // test, the first quad would take the image with it and the second case would use freed memory.
  KyrRetain(image);
  struct Case {
    int32_t fixed;
    float width, height;
  } cases[] = {{0, 1, 0.5f}, {1, 2, 1}, {-7, 2, 1}};
  for (const Case &c : cases) {
    Held quad(KyrSceneObject_makeImage(image, {1, 2, 3}, {0, 0, 90}, 1, c.fixed, 0.5));
    KyrTransform t = KyrSceneObject_getTransform(quad);
    EXPECT_FLOAT_EQ(t.scale.x, c.width) << c.fixed;
    EXPECT_FLOAT_EQ(t.scale.y, c.height) << c.fixed;
    EXPECT_FLOAT_EQ(t.scale.z, 1);
    EXPECT_FLOAT_EQ(t.translation.z, 3);
    EXPECT_NEAR(t.euler.z, 3.14159265 / 2, 1e-6);  // degrees in, radians stored
    // The mesh makers hand out shared meshes, so the expected mesh can be had by calling the maker
    // again. The unlit quad goes without normals; the lit one below needs them and takes the other
    // mesh.
    EXPECT_EQ(KyrSceneObject_getMesh(quad), KyrMesh_makeQuadWithoutNormals());
    EXPECT_EQ(KyrShader_getUniform_KyrImage(KyrSceneObject_getShader(quad), "texture"), image);
  }
  Held lit(KyrSceneObject_makeLitImage(image, {0, 0, 0}, {0, 0, 0}, 3, 0, 1, red, 0.5));
  EXPECT_EQ(KyrSceneObject_getMesh(lit), KyrMesh_makeQuad());
  // Size 3 is the width here, so the height is 3 × 100 / 200 = 1.5.
  EXPECT_FLOAT_EQ(KyrSceneObject_getTransform(lit).scale.y, 1.5f);
  // Without an image there is no aspect to follow, and no object is made.
  EXPECT_EQ(KyrSceneObject_makeImage(nullptr, {0, 0, 0}, {0, 0, 0}, 1, 0, 1), nullptr);
  KyrRelease(image);
}

TEST(KyrSceneObject, Cubes) {
  KyrShader shaders[6];
  for (int i = 0; i < 6; ++i) {
    // Six separate shaders, so that an address tells which argument ended up on which face.
    shaders[i] = KyrShader_make(std::to_string(i).c_str());
    KyrShader_retain(shaders[i]);
  }
  Held cube(KyrSceneObject_makeCube(at(1, 0, 0), shaders[0], shaders[1], shaders[2], shaders[3],
                                    shaders[4], shaders[5]));
  ASSERT_EQ(KyrSceneObject_getType(cube), KyrSceneObjectSubType_Group);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(cube)), 6u);
  // The faces come as front, left, right, back, top and bottom, in the order of the shader
  // arguments, each half a unit from the centre. The positions are relative to the group: the
  // cube's own move by (1, 0, 0) does not show in them.
  const KyrPoint3d positions[6] = {{0, 0, 0.5f}, {-0.5f, 0, 0}, {0.5f, 0, 0},
                                   {0, 0, -0.5f}, {0, 0.5f, 0}, {0, -0.5f, 0}};
  for (uint64_t i = 0; i < 6; ++i) {
    KyrSceneObject face = child(cube, i + 1);
    EXPECT_EQ(KyrSceneObject_getShader(face), shaders[i]);
    EXPECT_EQ(KyrSceneObject_getMesh(face), KyrMesh_makeQuad());
    EXPECT_TRUE(KyrPoint3d_areEqual(KyrSceneObject_getTranslation(face), positions[i])) << i;
  }

  // Vertex counts limited to 2 to 512 per side; one mesh per pair of faces.
  Held multi(KyrSceneObject_makeCubeMulti(KyrTransform_makeIdentity(), 1, 1000, 3, shaders[0],
                                          shaders[1], shaders[2], shaders[3], shaders[4],
                                          shaders[5]));
  // The counts 1, 1000 and 3 become 2, 512 and 3. The front takes the first two, a side the last
  // two and the top the first and third, which gives 1024, 1536 and 6 vertices.
  EXPECT_EQ(KyrSceneObject_getVertexCount(child(multi, 1)), 2u * 512);  // columns × rows
  EXPECT_EQ(KyrSceneObject_getVertexCount(child(multi, 2)), 3u * 512);  // slices × rows
  EXPECT_EQ(KyrSceneObject_getVertexCount(child(multi, 5)), 2u * 3);   // columns × slices
  // Children 1 and 4 are front and back, which differ only in where they are placed and so can
  // share a mesh.
  EXPECT_EQ(KyrSceneObject_getMesh(child(multi, 1)), KyrSceneObject_getMesh(child(multi, 4)));

  // A cube map's faces on 2 × 2 planes, each lit with its image; a missing face gets the
  // default shader.
  KyrImage face = KyrImage_makeColorImage(red, 4, 4);
  // The null is in third place, so child 3 is the face that must fall back to the default shader;
  // the images follow the same order as the children.
  KyrCubemap cubemap = KyrCubemap_makeFromImages(face, face, nullptr, face, face, face);
  KyrCubemap_retain(cubemap);
  Held mapped(KyrSceneObject_makeCube_KyrCubemap(KyrTransform_makeIdentity(), cubemap));
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(mapped)), 6u);
  EXPECT_EQ(KyrSceneObject_getVertexCount(child(mapped, 1)), 4u);
  EXPECT_EQ(KyrShader_getUniform_KyrImage(KyrSceneObject_getShader(child(mapped, 1)), "texture"),
            face);
  EXPECT_EQ(KyrSceneObject_getShader(child(mapped, 3)), KyrShader_makeDefaultShader());
  KyrCubemap_release(cubemap);

  // A cube of one colour is a single object with the shared cube mesh, not a group of six faces,
  // so mesh and shader are read from the object itself.
  Held coloured(KyrSceneObject_makeCube_KyrColor(KyrTransform_makeIdentity(), red));
  EXPECT_EQ(KyrSceneObject_getMesh(coloured), KyrMesh_makeCube());
  EXPECT_NE(KyrSceneObject_getShader(coloured), nullptr);
  Held plain(KyrSceneObject_makeCube1(KyrTransform_makeIdentity(), nullptr));
  EXPECT_EQ(KyrSceneObject_getShader(plain), KyrShader_makeDefaultShader());
  // The cubes are still alive here, as their Held destructors run later. They must therefore hold
  // references of their own on the shaders.
  for (KyrShader shader : shaders)
    KyrShader_release(shader);
}

TEST(KyrSceneObject, CamerasAndLights) {
  Held fallback(KyrSceneObject_makeDefaultCamera());
  EXPECT_STREQ(KyrSceneObject_getName(fallback), "default camera");
  EXPECT_EQ(KyrSceneObject_getType(fallback), KyrSceneObjectSubType_PerspectiveCamera);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraFieldOfView(fallback), 90);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraDistanceMin(fallback), 0.1f);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraDistanceMax(fallback), 10);
  EXPECT_FLOAT_EQ(KyrSceneObject_getTranslation(fallback).z, 1);

  Held stereo(KyrSceneObject_makeStereoCamera(KyrText_make("s"), at(0, 0, 0), 60, 1, 2, 3, 0.065));
  // The last two numbers given to the maker are the confocal distance, 3, and the intraocular
  // distance, 0.065.
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraConfocalDistance(stereo), 3);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraIntraocularDistance(stereo), 0.065f);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraWidth(stereo), 0);  // not set by this maker

  const struct {
    float given, stored;
  } sharpness[] = {{1.5f, 1}, {-0.2f, 0}, {NAN, 0}, {0.25f, 0.25f}};
  // Sharpness is kept within 0 to 1 by both makers. NaN needs a case of its own because it
  // compares false with either bound; it has to end up as 0.
  for (const auto &s : sharpness) {
    Held point(KyrSceneObject_makePointLight(red, 2, {1, 2, 3}, 5, s.given));
    EXPECT_FLOAT_EQ(KyrSceneObject_getLightSharpness(point), s.stored) << s.given;
    Held spot(KyrSceneObject_makeSpotlight(red, 2, at(0, 0, 0), 0.5f, 5, s.given));
    EXPECT_FLOAT_EQ(KyrSceneObject_getLightSharpness(spot), s.stored) << s.given;
  }
  Held point(KyrSceneObject_makePointLight(red, 2, {1, 2, 3}, 5, 0.5f));
  EXPECT_STREQ(KyrSceneObject_getName(point), "Point Light");
  // A point light has no position field of its own to read: the point given to the maker becomes
  // the translation of its transform.
  EXPECT_TRUE(KyrPoint3d_areEqual(KyrSceneObject_getTranslation(point), {1, 2, 3}));
  EXPECT_TRUE(KyrColor_areEqual(KyrSceneObject_getLightColor(point), red));
  Held ambient(KyrSceneObject_makeAmbientLight(red, 0.3f));
  EXPECT_STREQ(KyrSceneObject_getName(ambient), "Ambient Light");
}

TEST(KyrSceneObject, GettersGiveNeutralValuesForAnotherKind) {
  KyrFont font = KyrFont_make(KyrText_make("Avenir-Medium"), 24, false, red,
                              KyrHorizontalAlignment_Left, 1, 1);
  Held text(KyrSceneObject_makeText(KyrText_make("hello"), font, true, 2));
  Held camera(KyrSceneObject_makeOrthographicCamera(nullptr, at(0, 0, 0), 4, 1, 9));
  Held light(KyrSceneObject_makeSpotlight(red, 2, at(0, 0, 0), 0.5f, 5, 0.5f));
  Held group(KyrSceneObject_makeGroup(listOf({KyrSceneObject_makeEmpty()}), at(0, 0, 0)));

  // Each getter first answers for its own kind, so that the neutral values below are known to come
  // from the check of the kind and not from fields nobody filled in.
  EXPECT_STREQ(KyrSceneObject_getText(text), "hello");
  EXPECT_STREQ(KyrSceneObject_getTextFont(text).fontName, "Avenir-Medium");
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraWidth(camera), 4);
  EXPECT_FLOAT_EQ(KyrSceneObject_getLightCone(light), 0.5f);

  // Every kind-specific getter on every other kind.
  for (KyrSceneObject other : {camera.get(), light.get(), group.get()}) {
    EXPECT_EQ(KyrSceneObject_getText(other), nullptr);
    EXPECT_TRUE(KyrFont_areEqual(KyrSceneObject_getTextFont(other), KyrFont_makeDefault()));
    EXPECT_FALSE(KyrSceneObject_shouldTextScaleWithScene(other));
    // Zero is the answer for an object that is no text. A text read without a wrap width gives
    // infinity instead, so the two cases can be told apart.
    EXPECT_EQ(KyrSceneObject_getTextWrapWidth(other), 0);
  }
  for (KyrSceneObject other : {text.get(), light.get(), group.get()}) {
    EXPECT_EQ(KyrSceneObject_getCameraWidth(other), 0);
    EXPECT_EQ(KyrSceneObject_getCameraDistanceMax(other), 0);
  }
  for (KyrSceneObject other : {text.get(), camera.get(), group.get()}) {
    EXPECT_EQ(KyrSceneObject_getLightBrightness(other), 0);
    EXPECT_TRUE(KyrColor_areEqual(KyrSceneObject_getLightColor(other), KyrColor{0, 0, 0, 0}));
  }
  for (KyrSceneObject other : {text.get(), camera.get(), light.get()})
    EXPECT_EQ(KyrSceneObject_getChildObjects(other), nullptr);
  // Null is answered like an object of another kind: the default font here, the identity transform
  // below.
  EXPECT_TRUE(KyrFont_areEqual(KyrSceneObject_getTextFont(nullptr), KyrFont_makeDefault()));
  EXPECT_TRUE(KyrTransform_isIdentity(KyrSceneObject_getTransform(nullptr)));

  // Setters of a kind's fields leave other kinds alone.
  KyrSceneObject_setText(camera, KyrText_make("ignored"));
  KyrSceneObject_setChildObjects(text, listOf({}));
  EXPECT_EQ(KyrSceneObject_getText(camera), nullptr);
  EXPECT_EQ(KyrSceneObject_getChildObjects(text), nullptr);
}

TEST(KyrSceneObject, ChangingTheKindKeepsEachKindsFields) {
  // A group becomes a text: its children are hidden, and freeing it releases both the list
  // it holds and the text it was given afterwards.
  KyrSceneObject leaf = KyrSceneObject_makeEmpty();
  // The leaf, the list and the text each get a reference of the test's own, so that their counts
  // can still be read once the object that used them is gone.
  KyrSceneObject_retain(leaf);
  KyrList_KyrSceneObject children = listOf({leaf});
  KyrList_KyrSceneObject_retain(children);
  KyrText words = KyrText_make("words");
  KyrText_retain(words);

  KyrSceneObject object = KyrSceneObject_makeGroup(children, at(0, 0, 0));
  KyrSceneObject_retain(object);
  // One reference is the test's and one the group's.
  EXPECT_EQ(KyrHeap_getReferenceCount(children), 2);
  // Only the kind changes. The list and the reference on it stay in the object, hidden by the
  // getter's check of the kind, and the same pointer is back below when the kind is group again.
  KyrSceneObject_setType(object, KyrSceneObjectSubType_Text);
  EXPECT_EQ(KyrSceneObject_getChildObjects(object), nullptr);
  EXPECT_EQ(KyrSceneObject_getText(object), nullptr);  // never the list's pointer
  KyrSceneObject_setText(object, words);
  EXPECT_STREQ(KyrSceneObject_getText(object), "words");
  // The object now holds a list and a text at once, one reference on each, whatever its kind says.
  EXPECT_EQ(KyrHeap_getReferenceCount(words), 2);
  KyrSceneObject_setType(object, KyrSceneObjectSubType_Group);
  EXPECT_EQ(KyrSceneObject_getChildObjects(object), children);
  EXPECT_EQ(KyrSceneObject_getText(object), nullptr);

  // This drops the object's last reference while it is a group. Freeing must not go by the kind
  // alone: the hidden text has to be released along with the list, which takes both counts from 2
  // to 1.
  KyrSceneObject_release(object);
  EXPECT_EQ(KyrHeap_getReferenceCount(children), 1);
  EXPECT_EQ(KyrHeap_getReferenceCount(words), 1);
  // The list goes from 1 to 0 and is freed, and gives up its reference on the leaf, which falls
  // from 2 to 1. The leaf outlives it through the test's reference.
  KyrList_KyrSceneObject_release(children);
  EXPECT_EQ(KyrHeap_getReferenceCount(leaf), 1);
  KyrSceneObject_release(leaf);
  KyrText_release(words);
}

TEST(KyrSceneObject, SettersRetainBeforeReleasing) {
  Held object(KyrSceneObject_makeEmpty());
  KyrText name = KyrText_make("name");
  KyrSceneObject_setName(object, name);
  KyrSceneObject_setName(object, name);  // the same text again must survive
  EXPECT_STREQ(KyrSceneObject_getName(object), "name");
  // The one reference left is the object's. During the second call the count goes from 1 to 2 and
  // back to 1; releasing first would take it to 0 and free the text just before it is retained.
  EXPECT_EQ(KyrHeap_getReferenceCount(name), 1);
  KyrSceneObject_setTranslation(object, {1, 2, 3});
  KyrSceneObject_setScale(object, {2, 2, 2});
  KyrTransform t = KyrSceneObject_getTransform(object);
  EXPECT_FLOAT_EQ(t.translation.y, 2);
  EXPECT_FLOAT_EQ(t.scale.z, 2);
  // The value is set while the object is still empty, a kind that has no field of view. It has to
  // be stored all the same, since it is expected back once the kind is a camera.
  KyrSceneObject_setCameraFieldOfView(object, 45.5);
  KyrSceneObject_setType(object, KyrSceneObjectSubType_PerspectiveCamera);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraFieldOfView(object), 45.5f);
  // A null object is accepted and nothing is set.
  KyrSceneObject_setName(nullptr, name);
  KyrSceneObject_setId(object, 42);
  EXPECT_EQ(KyrSceneObject_getId(object), 42u);
}

namespace {

/// A tree of every kind: a group holding a named mesh, a text, four cameras, three lights and
/// a nested group with a mesh.
KyrSceneObject makeFixtureTree() {
  KyrSceneObject mesh = KyrSceneObject_makeMesh(KyrMesh_makeCube(), nullptr, at(1, 2, 3));
  KyrSceneObject_setName(mesh, KyrText_make("box"));
  // This differs from the blend mode of a fresh mesh and is therefore written to JSON.
  // JsonKeysByKind relies on it and checks that a plain mesh leaves the key out.
  KyrSceneObject_setBlendMode(mesh, KyrBlendMode_Multiply);
  KyrSceneObject_setRealSize(mesh, true);
  KyrFont font = KyrFont_make(KyrText_make("Helvetica"), 12, true, red,
                              KyrHorizontalAlignment_Right, 1.5, 2);
  // The slash is there because json-c escapes it unless told not to, so it tests writing and
  // reading together. The infinite wrap width means no wrapping, and JSON has no number for it.
  KyrSceneObject text = KyrSceneObject_makeText(KyrText_make("a/b"), font, true, INFINITY);
  KyrSceneObject_setTransform(text, at(0, 1, 0));
  // The only rotated and scaled object of the tree, so that a lost part of a transform shows in
  // the round trip and the copy.
  KyrSceneObject nested = KyrSceneObject_makeGroup(
      listOf({KyrSceneObject_makeQuad(nullptr, {0, 0, 0}, {0, 0, 0}, 2, 1)}),
      KyrTransform_makeEuler({0, 0, -1}, {0.5f, 0, 0}, {2, 2, 2}));
  // Later tests pick children by place: 1 mesh, 2 text, 3 to 6 the cameras in the order below, 7
  // ambient, 8 point and 9 spot light, 10 the nested group. A new child belongs at the end, or
  // those numbers have to change with it.
  KyrSceneObject tree = KyrSceneObject_makeGroup(
      listOf({mesh, text,
              KyrSceneObject_makePerspectiveCamera(KyrText_make("main"), at(0, 0, 5), 60, 0.5f, 50),
              KyrSceneObject_makeStereoCamera(KyrText_make("eyes"), at(0, 0, 4), 70, 1, 20, 3, 0.07),
              KyrSceneObject_makeOrthographicCamera(KyrText_make("plan"), at(0, 9, 0), 8, 1, 30),
              KyrSceneObject_makeRizezodCamera(KyrText_make("dome"), at(0, 0, 0), 180, 0.1f, 99, 0.2,
                                               0.8),
              KyrSceneObject_makeAmbientLight(red, 0.25f),
              KyrSceneObject_makePointLight(red, 0.5f, {1, 1, 1}, 4, 0.3f),
              KyrSceneObject_makeSpotlight(red, 0.75f, at(0, 3, 0), 0.4f, 6, 0.9f), nested}),
      at(0, 0, 0));
  uint64_t id = 100;
  // Gives each of the 12 objects its own identifier, 100 to 111. The root is visited first and
  // gets 100, which the round trip checks.
  KyrSceneObject_apply(tree, [&id](KyrSceneObject o, const float *) { KyrSceneObject_setId(o, id++); });
  return tree;
}

}  // namespace

TEST(KyrSceneObject, JsonRoundTrip) {
  Held tree(makeFixtureTree());
  const std::string written = jsonText(tree);
  Held read(readJson(written));
  ASSERT_NE(read.get(), nullptr);
  // Writing the tree again compares all written keys at once. It cannot show a value that is
  // missing from both texts, which is why single values are read from the objects below.
  EXPECT_EQ(jsonText(read), written);

  // What came back, beyond the text.
  EXPECT_EQ(KyrSceneObject_getId(read), 100u);
  KyrSceneObject mesh = child(read, 1);
  EXPECT_STREQ(KyrSceneObject_getName(mesh), "box");
  EXPECT_EQ(KyrSceneObject_getBlendMode(mesh), KyrBlendMode_Multiply);
  EXPECT_TRUE(KyrSceneObject_isRealSize(mesh));
  // A standard mesh comes back as the shared mesh itself, not as a copy with the same vertices.
  EXPECT_EQ(KyrSceneObject_getMesh(mesh), KyrMesh_makeCube());
  EXPECT_EQ(KyrSceneObject_getShader(mesh), KyrShader_makeDefaultShader());
  KyrSceneObject text = child(read, 2);
  EXPECT_STREQ(KyrSceneObject_getText(text), "a/b");
  // Infinity has to survive although JSON cannot write it as a number.
  EXPECT_TRUE(std::isinf(KyrSceneObject_getTextWrapWidth(text)));
  EXPECT_TRUE(KyrFont_areEqual(KyrSceneObject_getTextFont(text),
                               KyrSceneObject_getTextFont(child(tree, 2))));
  KyrSceneObject stereo = child(read, 4);
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraIntraocularDistance(stereo), 0.07f);
  KyrSceneObject point = child(read, 8);
  EXPECT_TRUE(KyrPoint3d_areEqual(KyrSceneObject_getTranslation(point), {1, 1, 1}));
  EXPECT_FLOAT_EQ(KyrSceneObject_getLightRange(point), 4);
}

TEST(KyrSceneObject, JsonKeysByKind) {
  Held tree(makeFixtureTree());
  std::string fisheye = jsonText(child(tree, 6));
  // This camera was made with the distances 0.1 and 99. Neither is written, so a round trip gives
  // them back as 0.
  EXPECT_FALSE(hasKey(fisheye, "cameraDistanceMin"));
  EXPECT_FALSE(hasKey(fisheye, "cameraDistanceMax"));
  EXPECT_TRUE(hasKey(fisheye, "cameraVignetteSharpness"));
  std::string ortho = jsonText(child(tree, 5));
  // An orthographic camera is described by the width it shows, in place of an angle.
  EXPECT_TRUE(hasKey(ortho, "cameraWidth"));
  EXPECT_FALSE(hasKey(ortho, "cameraFieldOfView"));
  std::string ambient = jsonText(child(tree, 7));
  // Ambient light comes from nowhere in particular, so neither a place nor a range is written.
  EXPECT_FALSE(hasKey(ambient, "transform"));
  EXPECT_FALSE(hasKey(ambient, "lightRange"));
  EXPECT_TRUE(hasKey(jsonText(child(tree, 9)), "lightCone"));
  EXPECT_TRUE(hasKey(jsonText(child(tree, 1)), "blendMode"));
  Held plain(KyrSceneObject_makeMesh(KyrMesh_makeCube(), nullptr, at(0, 0, 0)));
  std::string mesh = jsonText(plain);
  EXPECT_FALSE(hasKey(mesh, "blendMode"));
  EXPECT_TRUE(hasKey(mesh, "isRealSize"));
  // Position 1 is right after the opening brace: the identifier and the type come first, in that
  // order, in text without blanks.
  EXPECT_EQ(mesh.find("\"id\":0,\"type\":\"mesh\""), 1u);
  EXPECT_EQ(KyrSceneObject_getJson(nullptr), nullptr);
}

TEST(KyrSceneObject, JsonReading) {
  // An empty object can be made and written about, but its type is not accepted when reading. It
  // gives null, as do a missing type, an unknown one and one that is not a text.
  EXPECT_EQ(readJson(R"({"type":"empty"})"), nullptr);
  EXPECT_EQ(readJson(R"({"id":4})"), nullptr);
  EXPECT_EQ(readJson(R"({"type":"teapot"})"), nullptr);
  EXPECT_EQ(readJson(R"({"type":7})"), nullptr);
  EXPECT_EQ(KyrSceneObject_makeFromJson(nullptr), nullptr);

  // A group ignores its name; a mesh keeps it.
  Held group(readJson(R"({"type":"group","name":"g","id":5})"));
  EXPECT_EQ(KyrSceneObject_getName(group), nullptr);
  EXPECT_EQ(KyrSceneObject_getId(group), 5u);
  // A missing list of children stays null; no empty list is made for it.
  EXPECT_EQ(KyrSceneObject_getChildObjects(group), nullptr);
  Held mesh(readJson(R"({"type":"mesh","name":"m"})"));
  EXPECT_STREQ(KyrSceneObject_getName(mesh), "m");
  EXPECT_EQ(KyrSceneObject_getMesh(mesh), nullptr);

  // Missing values: zeros for cameras and lights, the default font and no wrapping for text.
  Held fisheye(readJson(R"({"type":"camera-fisheye","cameraFieldOfView":180})"));
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraFieldOfView(fisheye), 180);
  // The same zero as for a fisheye camera that was written out, since its distances are not among
  // the keys.
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraDistanceMax(fisheye), 0);
  Held text(readJson(R"({"type":"text","text":"hi","name":"n"})"));
  EXPECT_STREQ(KyrSceneObject_getText(text), "hi");
  EXPECT_EQ(KyrSceneObject_getName(text), nullptr);
  EXPECT_TRUE(KyrFont_areEqual(KyrSceneObject_getTextFont(text), KyrFont_makeDefault()));
  EXPECT_TRUE(std::isinf(KyrSceneObject_getTextWrapWidth(text)));
  Held light(readJson(R"({"type":"light-point","transform":{"translation":[1,2,3]},
                          "lightSharpness":7})"));
  EXPECT_TRUE(KyrPoint3d_areEqual(KyrSceneObject_getTranslation(light), {1, 2, 3}));
  // Reading applies the same limits as the makers: 7 becomes 1.
  EXPECT_FLOAT_EQ(KyrSceneObject_getLightSharpness(light), 1);
  // Wrong kinds of values read as neutral ones.
  Held odd(readJson(R"({"type":"group","childObjects":"none","transform":[1]})"));
  // A text where the list of children belongs and a list where the transform belongs do not make
  // reading fail: there is still a group, without children.
  EXPECT_EQ(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(odd)), 0u);
}

TEST(KyrSceneObject, DeepCopy) {
  Held tree(makeFixtureTree());
  Held copy(KyrSceneObject_copy(tree));
  ASSERT_NE(copy.get(), tree.get());
  EXPECT_EQ(jsonText(copy), jsonText(tree));
  // New objects at every level, the same identifiers; meshes and shaders shared.
  std::vector<KyrSceneObject> originals, copies;
  // Both walks take the same order, so the same index gives an object and its copy in the loop
  // below.
  KyrSceneObject_visit(tree, [&](KyrSceneObject o, const float *) { return originals.push_back(o), true; });
  KyrSceneObject_visit(copy, [&](KyrSceneObject o, const float *) { return copies.push_back(o), true; });
  ASSERT_EQ(originals.size(), copies.size());
  for (size_t i = 0; i < originals.size(); ++i) {
    EXPECT_NE(originals[i], copies[i]);
    EXPECT_EQ(KyrSceneObject_getId(originals[i]), KyrSceneObject_getId(copies[i]));
    EXPECT_EQ(KyrSceneObject_getMesh(originals[i]), KyrSceneObject_getMesh(copies[i]));
    EXPECT_EQ(KyrSceneObject_getShader(originals[i]), KyrSceneObject_getShader(copies[i]));
  }
  // Changing the copy leaves the original alone.
  KyrSceneObject_setTranslation(child(copy, 1), {9, 9, 9});
  // The second change is two levels down, in the nested group. It would reach the original if the
  // copy shared the inner list or its objects.
  KyrSceneObject_setTranslation(child(child(copy, 10), 1), {9, 9, 9});
  EXPECT_TRUE(KyrPoint3d_areEqual(KyrSceneObject_getTranslation(child(tree, 1)), {1, 2, 3}));
  EXPECT_TRUE(KyrPoint3d_areEqual(KyrSceneObject_getTranslation(child(child(tree, 10), 1)),
                                  {0, 0, 0}));
  EXPECT_EQ(KyrSceneObject_copy(nullptr), nullptr);
}

TEST(KyrSceneObject, Summaries) {
  EXPECT_EQ(summary(nullptr), "No object");
  Held empty(KyrSceneObject_makeEmpty());
  EXPECT_EQ(summary(empty), "No object");

  // A group with one child that has two children: one child object, three descendants.
  KyrSceneObject quad = KyrSceneObject_makeQuad(nullptr, {0, 0, 0}, {0, 0, 0}, 1, 1);
  Held group(KyrSceneObject_makeGroup(
      listOf({KyrSceneObject_makeGroup(listOf({quad, KyrSceneObject_makeEmpty()}), at(0, 0, 0))}),
      at(0, 0, 0)));
  KyrSceneObject_setName(group, KyrText_make("outer"));
  std::string text = summary(group);
  // A group has no mesh, so its own counts are 0; the vertices of its descendants appear only in
  // the total further on.
  EXPECT_EQ(text.find("<div>Object named \"outer\"</div>\n<div>0 vertices, 0 elements</div>"), 0u)
      << text;
  EXPECT_NE(text.find("<div>1 child object</div>"), std::string::npos) << text;
  // The three are the inner group, the quad and the empty object. Only the quad adds to the total:
  // 4 corners and 2 triangles of 3, hence 6 elements.
  EXPECT_NE(text.find("<div>3 descendants</div>\n<div>Total, including descendants:</div>\n"
                      "<div>4 vertices, 6 elements</div>"),
            std::string::npos)
      << text;
  // The list names shaders found among the descendants. The quad was made with a null shader and
  // so shows the default one.
  EXPECT_NE(text.find("\n<div>Shaders:<ul>\n<li>Default Shader (Checkerboard)</li></ul></div>"),
            std::string::npos)
      << text;
  EXPECT_NE(summary(quad).find("<div>4 vertices, 6 elements</div>"), std::string::npos);
  EXPECT_NE(summary(quad).find("<div>0 child objects</div>"), std::string::npos);

  Held camera(KyrSceneObject_makePerspectiveCamera(
      KyrText_make("cam"), KyrTransform_makeEuler({1, 2, 3}, {0, 3.14159265f / 2, 0}, {1, 1, 1}),
      60, 0.5f, 50));
  // The transform keeps radians and the summary prints degrees with the sign turned: a half of π
  // about y reads as -90, while the two zeros must print as 0 and not as -0.
  EXPECT_EQ(summary(camera),
            "<div>Camera-perspective named \"cam\"</div>\n<div>At (1, 2, 3)</div>\n"
            "<div>Rotated (0, -90, 0)</div>\n<div>60° field of view</div>\n"
            "<div>Shows objects between depth 0.5 and 50</div>");
  Held ortho(KyrSceneObject_makeOrthographicCamera(nullptr, at(0, 0, 0), 8, 1, 30));
  // A camera without a name is still given one, as empty quotes. The light below is different: its
  // summary leaves the name out, though the maker set one.
  EXPECT_NE(summary(ortho).find("named \"\"</div>"), std::string::npos);
  EXPECT_NE(summary(ortho).find("<div>8 unit width</div>"), std::string::npos);

  Held point(KyrSceneObject_makePointLight(red, 0.5f, {1, 2, 3}, 4, 0.25f));
  std::string light = summary(point);
  EXPECT_EQ(light.find("<div>Light-point</div>\n<div>Color "), 0u) << light;
  EXPECT_NE(light.find("<div>Brightness 0.5</div>\n<div>Position (1, 2, 3)</div>\n"
                       "<div>Range 4 units (0.25 sharpness)</div>"),
            std::string::npos)
      << light;
  Held spot(KyrSceneObject_makeSpotlight(red, 1, at(0, 0, 0), 3.14159265f / 4, 4, 0.25f));
  // The cone of π/4 prints as 45 degrees, and a light that is not rotated points along x.
  EXPECT_NE(summary(spot).find("<div>Direction (1, 0, 0)</div>\n<div>Cone 45°</div>"),
            std::string::npos)
      << summary(spot);

  KyrFont font = KyrFont_make(KyrText_make("Helvetica"), 12, false, red,
                              KyrHorizontalAlignment_Left, 1, 1);
  Held words(KyrSceneObject_makeText(KyrText_make("hi"), font, false, INFINITY));
  KyrSceneObject_setTranslation(words, {0.5f, -1, 0});
  KyrSceneObject_setId(words, 9);
  std::string textSummary = summary(words);
  // A text has a form of its own: no line breaks between the parts, and a position of x and y
  // alone without a blank after the comma.
  EXPECT_EQ(textSummary.find("<div>\"hi\"</div><div>Helvetica 12pt"), 0u) << textSummary;
  EXPECT_NE(textSummary.find("at (0.5,-1)</div><div>ID 9</div>"), std::string::npos) << textSummary;
}

TEST(KyrSceneObject, Dump) {
  Held tree(makeFixtureTree());
  // The dump goes to standard error, so it has to be captured from before the first call until
  // after the last.
  testing::internal::CaptureStderr();
  KyrSceneObject_dump(tree);
  KyrSceneObject_dump(nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  // The root starts at the first character without a tab. Below, a child has one tab and a
  // grandchild two, so the tabs show the depth.
  EXPECT_EQ(out.find("group \"(no name)\" (Identity transform (no change)) \n"), 0u) << out;
  EXPECT_NE(out.find("\n\tmesh \"box\" ("), std::string::npos) << out;
  EXPECT_NE(out.find("24 vertices, 36 elements, shader 'Default Shader (Checkerboard)'"),
            std::string::npos);
  EXPECT_NE(out.find("\n\t\tmesh \"(no name)\""), std::string::npos) << out;  // nested quad
  EXPECT_NE(out.find("\nno object\n"), std::string::npos);
}

TEST(KyrSceneObject, ReferencesBalance) {
  // Every object of a tree is held once (by its parent's list, the root by the test); copies
  // and trees read from JSON free every object of theirs when released.
  auto objectsOf = [](KyrSceneObject root) {
    // Only addresses are collected, without retaining, as any extra reference would change the
    // counts this test is about.
    std::vector<KyrSceneObject> objects;
    KyrSceneObject_visit(root, [&](KyrSceneObject o, const float *) {
      objects.push_back(o);
      return true;
    });
    return objects;
  };
  Held tree(makeFixtureTree());
  const std::vector<KyrSceneObject> originals = objectsOf(tree);
  for (KyrSceneObject o : originals)
    EXPECT_EQ(KyrHeap_getReferenceCount(o), 1);

  KyrSceneObject copy = KyrSceneObject_copy(tree);
  KyrSceneObject_retain(copy);
  const std::vector<KyrSceneObject> copies = objectsOf(copy);
  KyrSceneObject read = readJson(jsonText(tree));
  KyrSceneObject_retain(read);
  const std::vector<KyrSceneObject> readBack = objectsOf(read);
  ASSERT_EQ(copies.size(), originals.size());
  ASSERT_EQ(readBack.size(), originals.size());
  KyrSceneObject_release(copy);
  KyrSceneObject_release(read);
  // These addresses are stale now and may only be passed to the count, which answers -1 for memory
  // that is no longer in use. Nothing should be allocated between the releases and this loop,
  // since a reused address could report the count of a new object.
  for (KyrSceneObject o : copies)
    EXPECT_EQ(KyrHeap_getReferenceCount(o), -1);
  for (KyrSceneObject o : readBack)
    EXPECT_EQ(KyrHeap_getReferenceCount(o), -1);
  // Still 1: neither copying nor reading kept a reference on the objects of the tree they started
  // from.
  for (KyrSceneObject o : originals)
    EXPECT_EQ(KyrHeap_getReferenceCount(o), 1);
}
