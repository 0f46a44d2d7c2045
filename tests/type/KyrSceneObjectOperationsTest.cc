// Walks over scene trees on small fixtures: visiting order and matrices, changes to every
// object, bounds, centring and normalising, searches, cameras and lights, flattening, and
// constructive solid geometry of scene objects. Meshes live in the GL layer (headless).

#include "type/KyrSceneObject.h"

#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps one reference to an object for the length of a scope. Objects come from the library with
// no reference of their own, so wrapping a result in Held is what keeps it alive, and the
// destructor's release is what lets it go.
class Held {
 public:
  explicit Held(KyrSceneObject object) : object_(object) { KyrSceneObject_retain(object_); }
  ~Held() { KyrSceneObject_release(object_); }
  // A copy would release the object a second time against a single retain, so copying is ruled
  // out.
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  // Lets a Held stand wherever a plain object is expected. The pointer it gives carries no
  // reference of its own and must not outlive the Held.
  operator KyrSceneObject() const { return object_; }
  KyrSceneObject get() const { return object_; }

 private:
  KyrSceneObject object_;
};

/// A list of the objects, retained by the test (the list holds the objects).
class List {
 public:
  explicit List(std::initializer_list<KyrSceneObject> objects)
      : list_(KyrListCreate_KyrSceneObject()) {
    // The list is held before it is filled. Objects made inside the braces of a test then live as
    // long as this List does.
    KyrList_KyrSceneObject_retain(list_);
    for (KyrSceneObject object : objects)
      KyrListAppendValue_KyrSceneObject(list_, object);
  }
  ~List() { KyrList_KyrSceneObject_release(list_); }
  List(const List &) = delete;
  List &operator=(const List &) = delete;
  operator KyrList_KyrSceneObject() const { return list_; }
  uint64_t count() const { return KyrListGetCount_KyrSceneObject(list_); }
  // Indices start at 1, as in the library's lists: at(1) is the first object and at(count()) the
  // last.
  KyrSceneObject at(uint64_t index) const { return KyrListGetValue_KyrSceneObject(list_, index); }

 private:
  KyrList_KyrSceneObject list_;
};

// Unlike List, this returns the list without retaining it, ready to be handed straight to
// KyrSceneObject_makeGroup.
KyrList_KyrSceneObject listOf(std::initializer_list<KyrSceneObject> objects) {
  KyrList_KyrSceneObject list = KyrListCreate_KyrSceneObject();
  for (KyrSceneObject object : objects)
    KyrListAppendValue_KyrSceneObject(list, object);
  return list;
}

// A pure move: no rotation and unit scale, so nested offsets simply add up in the expected values.
KyrTransform at(float x, float y, float z) {
  return KyrTransform_makeEuler({x, y, z}, {0, 0, 0}, {1, 1, 1});
}

// Hands back the object it was given, so that naming can be nested inside the braces that build a
// tree.
KyrSceneObject named(KyrSceneObject object, const char *name) {
  KyrSceneObject_setName(object, KyrText_make(name));
  return object;
}

KyrSceneObject group(const char *name, KyrTransform transform,
                     std::initializer_list<KyrSceneObject> children) {
  return named(KyrSceneObject_makeGroup(listOf(children), transform), name);
}

// The object has the mesh type but neither mesh nor shader. Searches by kind therefore find it,
// while bounds and flattening get nothing from it.
KyrSceneObject leaf(const char *name, KyrTransform transform = at(0, 0, 0)) {
  return named(KyrSceneObject_makeMesh(nullptr, nullptr, transform), name);
}

// An object without a name gives an empty string, because a std::string must not be built from a
// null pointer.
std::string nameOf(KyrSceneObject object) {
  KyrText name = KyrSceneObject_getName(object);
  return name ? name : "";
}

/// R(A(A1, A2), B(B1)), each level moved along x by its own offset.
KyrSceneObject makeLettersTree() {
  // Along x the offsets add up to R 1, A 1 + 10 = 11, B 1 + 20 = 21, A1 11 + 100 = 111 and B1 21 +
  // 200 = 221. A2 has no offset of its own and stays at 11.
  return group("R", at(1, 0, 0),
               {group("A", at(10, 0, 0), {leaf("A1", at(100, 0, 0)), leaf("A2")}),
                group("B", at(20, 0, 0), {leaf("B1", at(200, 0, 0))})});
}

// The tolerance is absolute and applies to each coordinate on its own, so larger coordinates or
// sums of many roundings may need a wider one.
void expectPoint(KyrPoint3d actual, KyrPoint3d expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// A mesh object over copies of the arrays.
KyrSceneObject meshObject(const std::vector<float> &positions, const std::vector<unsigned> &elements,
                          KyrMesh_ElementAssemblyMethod method, KyrTransform transform,
                          const std::vector<float> &normals = {}) {
  // Three floats make a vertex, so nine positions give a count of 3.
  unsigned int count = unsigned(positions.size() / 3);
  float *p = nullptr, *n = nullptr;
  unsigned int *e = nullptr;
  // Normals are asked for only when the caller gave some. Otherwise n stays null, which skips the
  // copy below and makes a mesh without normals.
  KyrMesh_allocateCPUBuffers(count, &p, normals.empty() ? nullptr : &n, nullptr, nullptr,
                             unsigned(elements.size()), &e);
  memcpy(p, positions.data(), positions.size() * sizeof(float));
  if (n)
    memcpy(n, normals.data(), normals.size() * sizeof(float));
  if (e)
    memcpy(e, elements.data(), elements.size() * sizeof(unsigned));
  // The buffers allocated above pass to the mesh here, and nothing in this function frees them.
  // With no elements the count is 0 and the vertices are used in their stored order.
  KyrMesh mesh = KyrMesh_makeFromCPUBuffers(count, p, n, nullptr, nullptr, unsigned(elements.size()),
                                            e, method);
  return KyrSceneObject_makeMesh(mesh, nullptr, transform);
}

// Borrowed pointers into the mesh of an object, not copies: the object has to stay held while they
// are read. Everything starts at zero or null.
struct MeshArrays {
  unsigned int vertexCount = 0, elementCount = 0;
  float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr;
  unsigned int *elements = nullptr;
};

MeshArrays arraysOf(KyrSceneObject object) {
  MeshArrays a;
  KyrMesh_getCPUBuffers(KyrSceneObject_getMesh(object), &a.vertexCount, &a.positions, &a.normals,
                        &a.textureCoordinates, nullptr, &a.elementCount, &a.elements);
  return a;
}

/// The enclosed volume of a closed triangle mesh object (divergence theorem).
double volume(KyrSceneObject object) {
  // The raw mesh positions are read and the object's own transform is not applied, so the result
  // is the volume in mesh space.
  MeshArrays a = arraysOf(object);
  double sum = 0;
  // Testing i + 2 against the count takes whole triangles only. The count is unsigned, so writing
  // elementCount - 2 instead would wrap round for an empty mesh, which here gives 0.
  for (unsigned int i = 0; i + 2 < a.elementCount; i += 3) {
    const float *p = a.positions + 3 * a.elements[i], *q = a.positions + 3 * a.elements[i + 1],
                *r = a.positions + 3 * a.elements[i + 2];
    // This is p · (q × r), six times the signed volume of the tetrahedron from the origin to the
    // triangle. Parts outside the solid cancel out when every triangle faces outward; if all are
    // turned inward the sum is negative.
    sum += p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
           p[2] * (q[0] * r[1] - q[1] * r[0]);
  }
  // Takes the factor of six out once for the whole sum.
  return sum / 6;
}

/// A sphere of latitude rings closed by two pole vertices, outward triangles.
KyrSceneObject sphereObject(float radius, int rings, int segments) {
  // Vertex 0 is the bottom pole; the rings follow from index 1, and the top pole comes last.
  std::vector<float> positions = {0, -radius, 0};
  std::vector<unsigned> elements;
  const float pi = 3.14159265f;
  // Only the rings between the poles are made, rings - 1 of them, since at a pole all the segments
  // would fall on one point.
  for (int r = 1; r < rings; ++r) {
    // Runs from just above -90 to just below 90 degrees. With 24 rings the step is 7.5 degrees and
    // r = 12 lies on the equator.
    float latitude = -pi / 2 + pi * r / rings;
    for (int s = 0; s < segments; ++s) {
      float longitude = 2 * pi * s / segments;
      positions.insert(positions.end(),
                       {radius * std::cos(latitude) * std::cos(longitude), radius * std::sin(latitude),
                        radius * std::cos(latitude) * std::sin(longitude)});
    }
  }
  positions.insert(positions.end(), {0, radius, 0});
  // The index of the vertex just added. With 24 rings of 48 segments there are 23 * 48 = 1104 ring
  // vertices at 1 to 1104, so top is 1105.
  const unsigned top = unsigned(positions.size() / 3 - 1);
  // The remainder joins the last segment to the first: with 48 segments ring(1, 48) is ring(1, 0),
  // vertex 1. Sharing these vertices is what closes the surface at the seam.
  auto ring = [segments](int r, int s) { return unsigned(1 + (r - 1) * segments + (s % segments)); };
  for (int s = 0; s < segments; ++s) {
    elements.insert(elements.end(), {0, ring(1, s), ring(1, s + 1)});
    // The segments are taken in the opposite order to the bottom cap, because seen from above the
    // same order would turn these triangles inward.
    elements.insert(elements.end(), {top, ring(rings - 1, s + 1), ring(rings - 1, s)});
    // Each pair of neighbouring rings gives a four-sided patch, split into two triangles along the
    // diagonal from ring(r, s) to ring(r + 1, s + 1). The last pair is rings - 2 and rings - 1.
    for (int r = 1; r + 1 < rings; ++r)
      elements.insert(elements.end(), {ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s),
                                       ring(r + 1, s + 1), ring(r, s + 1)});
  }
  return meshObject(positions, elements, KyrMesh_IndividualTriangles, KyrTransform_makeIdentity());
}

}  // namespace

TEST(KyrSceneObjectOperations, VisitingOrderAndMatrices) {
  Held tree(makeLettersTree());
  std::vector<std::string> order;
  std::vector<float> x;
  // Element 12 of the matrix is its x translation, the first number of the fourth column when the
  // matrix is stored by columns.
  KyrSceneObject_visit(tree, [&](KyrSceneObject o, const float *m) {
    order.push_back(nameOf(o));
    x.push_back(m[12]);
    return true;
  });
  // The children of an object are all called before any of their own children, and then the last
  // child's subtree comes first: B1 before A1 and A2.
  EXPECT_EQ(order, (std::vector<std::string>{"R", "A", "B", "B1", "A1", "A2"}));
  EXPECT_EQ(x, (std::vector<float>{1, 11, 21, 221, 111, 11}));

  order.clear();
  // Returning false ends the whole walk, not just the branch below A: B, the next sibling, is not
  // reached either.
  KyrSceneObject_visit(tree, [&](KyrSceneObject o, const float *) {
    order.push_back(nameOf(o));
    return nameOf(o) != "A";
  });
  EXPECT_EQ(order, (std::vector<std::string>{"R", "A"}));
  // The callback must not run for a null tree. If it did, it would record a failure itself.
  KyrSceneObject_visit(nullptr, [](KyrSceneObject, const float *) { return ADD_FAILURE(), true; });

  // Apply: depth first, parent before children.
  order.clear();
  KyrSceneObject_apply(tree, [&](KyrSceneObject o, const float *) { order.push_back(nameOf(o)); });
  // Here A's subtree is finished before B is called, unlike the order of KyrSceneObject_visit
  // above. This callback returns nothing, so it cannot end the walk.
  EXPECT_EQ(order, (std::vector<std::string>{"R", "A", "A1", "A2", "B", "B1"}));
}

TEST(KyrSceneObjectOperations, CompositeAppliesTheChildFirst) {
  // The parent turns a quarter about z; the child sits at (1, 0, 0) in it, so at (0, 1, 0).
  Held tree(group("P", KyrTransform_makeEuler({0, 0, 0}, {0, 0, 3.14159265f / 2}, {2, 2, 2}),
                  {leaf("C", at(1, 0, 0))}));
  KyrPoint3d place{};
  KyrSceneObject_visit(tree, [&](KyrSceneObject o, const float *m) {
    if (nameOf(o) == "C")
      place = KyrTransform_getMatrix4x4Translation(m);
    return true;
  });
  // The parent's scale of 2 counts as well as its turn: (1, 0, 0) grows to (2, 0, 0) and then
  // turns to (0, 2, 0). Multiplying the matrices the other way round would leave the child at (1,
  // 0, 0).
  expectPoint(place, {0, 2, 0});
}

TEST(KyrSceneObjectOperations, ChangesToEveryObject) {
  Held tree(group("R", at(0, 0, 0),
                  {KyrSceneObject_makeCube1(at(0, 0, 0), nullptr),
                   group("G", at(0, 0, 0), {KyrSceneObject_makeQuad(nullptr, {0, 0, 0}, {0, 0, 0}, 1, 1)}),
                   leaf("no mesh")}));
  // Fetched for comparison: the address of the stock cube mesh tells whether the tree's cube still
  // shares it after the change.
  KyrMesh cube = KyrMesh_makeCube();
  KyrSceneObject_setFaceCulling(tree, KyrMesh_CullNone);
  KyrSceneObject_setBlendMode(tree, KyrBlendMode_Screen);
  // The blend mode has to arrive at every object, groups and the leaf without a mesh included,
  // while culling is a property of the mesh and is checked only where there is one.
  KyrSceneObject_visit(tree, [&](KyrSceneObject o, const float *) {
    EXPECT_EQ(KyrSceneObject_getBlendMode(o), KyrBlendMode_Screen);
    if (KyrMesh mesh = KyrSceneObject_getMesh(o)) {
      EXPECT_EQ(KyrMesh_getFaceCulling(mesh), KyrMesh_CullNone);
      EXPECT_NE(mesh, cube);  // a shallow copy: the shared stock mesh is untouched
    }
    return true;
  });
  // Had the setter written through the shared mesh, every other user of the stock cube would have
  // lost its culling too.
  EXPECT_EQ(KyrMesh_getFaceCulling(cube), KyrMesh_CullBackfaces);
  // The third child had no mesh, and setting the culling must not give it one.
  EXPECT_EQ(KyrSceneObject_getMesh(KyrListGetValue_KyrSceneObject(
                KyrSceneObject_getChildObjects(tree), 3)),
            nullptr);

  Held object(leaf("o", KyrTransform_makeEuler({1, 2, 3}, {0, 0, 0}, {1, 2, 3})));
  // Translating adds to the translation, (1, 2, 3) + (1, 1, 1) = (2, 3, 4). Scaling multiplies the
  // scale by components, (1 * 2, 2 * 0.5, 3 * 1) = (2, 1, 3), and leaves the translation alone.
  KyrSceneObject_translate(object, {1, 1, 1});
  KyrSceneObject_scale(object, {2, 0.5f, 1});
  KyrTransform t = KyrSceneObject_getTransform(object);
  expectPoint(t.translation, {2, 3, 4});
  expectPoint(t.scale, {2, 1, 3});
  // Followed by a quarter turn about z: (2, 3, 4) goes to (-3, 2, 4).
  KyrSceneObject_transform(object, KyrTransform_makeEuler({0, 0, 0}, {0, 0, 3.14159265f / 2}, {1, 1, 1}));
  expectPoint(KyrSceneObject_getTranslation(object), {-3, 2, 4});
  // A null object is accepted and ignored.
  KyrSceneObject_translate(nullptr, {1, 1, 1});
}

TEST(KyrSceneObjectOperations, Bounds) {
  // A real-size quad: a point at its translation.
  KyrSceneObject quad = KyrSceneObject_makeQuad(nullptr, {1, 2, 3}, {0, 0, 0}, 5, 5);
  // With real size set, the 5 by 5 extent of the quad does not count and only its position enters
  // the box.
  KyrSceneObject_setRealSize(quad, true);
  Held realSize(group("g", at(0, 0, 0), {quad}));
  KyrBox box = KyrSceneObject_bounds(realSize);
  expectPoint(box.center, {1, 2, 3});
  expectPoint(box.size, {0, 0, 0});

  // Nothing in this group has an extent, so the result is the zero box at the origin, not a box at
  // the group's own position (5, 5, 5).
  Held empty(group("g", at(5, 5, 5), {}));
  box = KyrSceneObject_bounds(empty);
  expectPoint(box.center, {0, 0, 0});
  expectPoint(box.size, {0, 0, 0});
  box = KyrSceneObject_bounds(nullptr);
  expectPoint(box.size, {0, 0, 0});

  // The shader's object scale widens the box about its centre.
  KyrShader scaled = KyrShader_make("half-drawn");
  // The quad is 1 by 1 and flat, so doubling gives 2 by 2 and leaves the depth at 0.
  scaled->objectScale = 2;
  Held unit(KyrSceneObject_makeQuad(scaled, {0, 0, 0}, {0, 0, 0}, 1, 1));
  box = KyrSceneObject_bounds(unit);
  expectPoint(box.size, {2, 2, 0});

  // Two cubes in a moved group: the box around both, in the root's parent's space.
  Held cubes(group("g", at(0, 0, 1),
                   {KyrSceneObject_makeCube1(at(-1, 0, 0), nullptr),
                    KyrSceneObject_makeCube1(
                        KyrTransform_makeEuler({2, 0, 0}, {0, 0, 0}, {1, 3, 1}), nullptr)}));
  // Along x the cubes cover -1.5 to -0.5 and 1.5 to 2.5, together a size of 4 around 0.5. The
  // second is 3 high, and the group's own move puts the centre at z = 1.
  box = KyrSceneObject_bounds(cubes);
  expectPoint(box.center, {0.5f, 0, 1});
  expectPoint(box.size, {4, 3, 1});

  KyrBox one;
  // Mesh bounds report failure through the return value, both for a null object and for one that
  // has no mesh.
  EXPECT_FALSE(KyrSceneObject_meshBounds(nullptr, &one, nullptr));
  Held noMesh(leaf("x"));
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(KyrSceneObject_meshBounds(noMesh, &one, identity));
}

TEST(KyrSceneObjectOperations, CenterAndNormalize) {
  // Bounds of size (4, 2, 0) centred at (3, 1, 0).
  Held quad(KyrSceneObject_makeQuad(nullptr, {3, 1, 0}, {0, 0, 0}, 4, 2));
  KyrSceneObject_normalize(quad);
  KyrTransform t = KyrSceneObject_getTransform(quad);
  // The largest extent, 4, becomes 1. The quad's scale (4, 2, 1) is divided by 4, and so is its
  // translation: (3, 1, 0) becomes (0.75, 0.25, 0). Normalising alone does not centre.
  expectPoint(t.scale, {1, 0.5f, 0.25f});
  expectPoint(t.translation, {0.75f, 0.25f, 0});
  KyrSceneObject_center(quad);
  expectPoint(KyrSceneObject_getTranslation(quad), {0, 0, 0});
  expectPoint(KyrSceneObject_bounds(quad).size, {1, 0.5f, 0});

  // Nothing to measure: unchanged.
  Held flat(KyrSceneObject_makeQuad(nullptr, {3, 1, 0}, {0, 0, 0}, 0, 0));
  // Every extent is 0, so there is no size to divide by, and the transform has to come through as
  // it was.
  KyrSceneObject_normalize(flat);
  t = KyrSceneObject_getTransform(flat);
  expectPoint(t.translation, {3, 1, 0});
  expectPoint(t.scale, {0, 0, 1});
  KyrSceneObject_normalize(nullptr);
  KyrSceneObject_center(nullptr);
}

TEST(KyrSceneObjectOperations, SearchesByNameIdAndKind) {
  Held tree(makeLettersTree());
  uint64_t id = 1;  // R 1, A 2, A1 3, A2 4, B 5, B1 6
  // The numbering relies on the order of KyrSceneObject_apply, parent before children. A walk with
  // KyrSceneObject_visit would give other ids.
  KyrSceneObject_apply(tree, [&id](KyrSceneObject o, const float *) { KyrSceneObject_setId(o, id++); });
  List ancestors({});
  KyrSceneObject found = nullptr;
  ASSERT_TRUE(KyrSceneObject_find(tree, KyrText_make("B1"), ancestors, &found));
  EXPECT_EQ(nameOf(found), "B1");
  ASSERT_EQ(ancestors.count(), 2u);  // the root and the child, not the found object
  // Ancestors run from the root down to the direct parent of the object that was found.
  EXPECT_EQ(nameOf(ancestors.at(1)), "R");
  EXPECT_EQ(nameOf(ancestors.at(2)), "B");

  // Failure leaves the ancestors and the result as they were.
  KyrSceneObject before = found;
  EXPECT_FALSE(KyrSceneObject_find(tree, KyrText_make("C"), ancestors, &found));
  EXPECT_EQ(found, before);
  EXPECT_EQ(ancestors.count(), 2u);

  List path({});
  // Id 4 is A2, whose ancestors are R and A.
  ASSERT_TRUE(KyrSceneObject_findById(tree, 4, path, &found));
  EXPECT_EQ(nameOf(found), "A2");
  EXPECT_EQ(path.count(), 2u);
  EXPECT_FALSE(KyrSceneObject_findById(tree, 7, path, &found));
  List none({});
  // A1 is the first mesh object depth first. In the order of KyrSceneObject_visit it would have
  // been B1.
  EXPECT_TRUE(KyrSceneObject_findWithType(tree, KyrSceneObjectSubType_Mesh, none, &found));
  EXPECT_EQ(nameOf(found), "A1");
  EXPECT_EQ(none.count(), 2u);
  EXPECT_FALSE(KyrSceneObject_findWithType(tree, KyrSceneObjectSubType_Text, none, &found));
  EXPECT_EQ(none.count(), 2u);
  // The root itself can be the match, and both the ancestors and the result may be left out with
  // null.
  EXPECT_TRUE(KyrSceneObject_find(tree, KyrText_make("R"), nullptr, nullptr));
  EXPECT_FALSE(KyrSceneObject_find(nullptr, KyrText_make("R"), nullptr, &found));
}

TEST(KyrSceneObjectOperations, CameraSearch) {
  KyrSceneObject left = KyrSceneObject_makePerspectiveCamera(
      KyrText_make("Camera left eye"), KyrTransform_makeEuler({1, 0, 0}, {0, 0.5f, 0}, {1, 1, 1}),
      60, 1, 10);
  // Stands before the left-eye camera in the same group, so it would be found first if the search
  // took no notice of case.
  KyrSceneObject upper = KyrSceneObject_makeOrthographicCamera(KyrText_make("Left"), at(0, 0, 0), 4, 1, 10);
  KyrSceneObject anonymous = KyrSceneObject_makeRizezodCamera(nullptr, at(0, 0, 0), 180, 1, 10, 0, 0);
  Held tree(group("R", at(0, 0, 0),
                  {anonymous, group("rig", at(0, 5, 0), {upper, left}), leaf("box")}));
  // Saved so that the search can be shown not to write the world placement back into the tree.
  const KyrTransform leftBefore = KyrSceneObject_getTransform(left);

  KyrSceneObject camera = nullptr;
  // The name is matched as a part of the camera's name and with case: "left" is in "Camera left
  // eye" but not in "Left".
  ASSERT_TRUE(KyrSceneObject_findCamera(tree, KyrText_make("left"), &camera));
  // The camera comes back without a reference, so the test has to hold it.
  Held first(camera);
  EXPECT_STREQ(KyrSceneObject_getName(camera), "Camera left eye");
  EXPECT_NE(camera, left);  // a copy, placed in the world
  // The camera's own (1, 0, 0) plus the rig's (0, 5, 0).
  expectPoint(KyrSceneObject_getTranslation(camera), {1, 5, 0});
  EXPECT_FLOAT_EQ(KyrSceneObject_getCameraFieldOfView(camera), 60);

  // The tree is unchanged, so asking again gives the same placement, not one moved twice.
  KyrTransform after = KyrSceneObject_getTransform(left);
  EXPECT_EQ(after.rotationKind, leftBefore.rotationKind);
  expectPoint(after.translation, leftBefore.translation);
  KyrSceneObject again = nullptr;
  ASSERT_TRUE(KyrSceneObject_findCamera(tree, KyrText_make("left"), &again));
  Held second(again);
  expectPoint(KyrSceneObject_getTranslation(again), {1, 5, 0});
  // The rotation survives the trip through the world matrix, not only the position.
  expectPoint(KyrTransform_getEuler(KyrSceneObject_getTransform(again)), {0, 0.5f, 0});

  // No name: the first camera; the empty name: the first named one; no match: untouched.
  KyrSceneObject any = nullptr;
  ASSERT_TRUE(KyrSceneObject_findCamera(tree, nullptr, &any));
  Held anyHeld(any);
  EXPECT_EQ(KyrSceneObject_getType(any), KyrSceneObjectSubType_RizezodCamera);
  KyrSceneObject namedOne = nullptr;
  ASSERT_TRUE(KyrSceneObject_findCamera(tree, KyrText_make(""), &namedOne));
  Held namedHeld(namedOne);
  EXPECT_STREQ(KyrSceneObject_getName(namedOne), "Left");
  // Preset to a known object, so that a write on failure would show.
  KyrSceneObject missing = anonymous;
  EXPECT_FALSE(KyrSceneObject_findCamera(tree, KyrText_make("right"), &missing));
  EXPECT_EQ(missing, anonymous);
  EXPECT_FALSE(KyrSceneObject_findCamera(nullptr, nullptr, &missing));
}

TEST(KyrSceneObjectOperations, DefaultLightRig) {
  Held tree(makeLettersTree());
  KyrColor ambient{};
  // A value no light would add up to, so the check below proves that the function wrote the
  // brightness.
  float brightness = -1;
  KyrList_KyrSceneObject points = nullptr, spots = nullptr;
  // The letters tree holds no lights at all. In that case the function gives a fixed rig of three
  // point lights and a faint white ambient light.
  KyrSceneObject_findLights(tree, &ambient, &brightness, &points, &spots);
  // Both lists come back without a reference, like the other results. Holding them also keeps the
  // lights inside alive until the release at the end.
  KyrList_KyrSceneObject_retain(points);
  KyrList_KyrSceneObject_retain(spots);
  EXPECT_TRUE(KyrColor_areEqual(ambient, {1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(brightness, 0.05f);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(points), 3u);
  EXPECT_EQ(KyrListGetCount_KyrSceneObject(spots), 0u);
  const struct {
    float brightness;
    KyrPoint3d position;
    float sharpness;
  } rig[] = {{0.7f, {-1, 1, 1}, 0.5f}, {0.2f, {0.5f, 0, 1}, 0}, {0.15f, {1, 0.75f, -0.5f}, 0}};
  // The table counts from 0 and the list from 1, hence i + 1.
  for (uint64_t i = 0; i < 3; ++i) {
    KyrSceneObject light = KyrListGetValue_KyrSceneObject(points, i + 1);
    EXPECT_FLOAT_EQ(KyrSceneObject_getLightBrightness(light), rig[i].brightness);
    expectPoint(KyrSceneObject_getTranslation(light), rig[i].position);
    EXPECT_FLOAT_EQ(KyrSceneObject_getLightSharpness(light), rig[i].sharpness);
    EXPECT_FLOAT_EQ(KyrSceneObject_getLightRange(light), 5);
    EXPECT_TRUE(KyrColor_areEqual(KyrSceneObject_getLightColor(light), {1, 1, 1, 1}));
  }
  KyrList_KyrSceneObject_release(points);
  KyrList_KyrSceneObject_release(spots);
}

TEST(KyrSceneObjectOperations, LightsOfATree) {
  const KyrColor red = {1, 0, 0, 1}, blue = {0, 0, 1, 1};
  KyrSceneObject point = KyrSceneObject_makePointLight(red, 0.5f, {1, 0, 0}, 3, 0.2f);
  Held tree(group("R", at(0, 0, 0),
                  {KyrSceneObject_makeAmbientLight(red, 0.1f),
                   group("moved", at(0, 2, 0),
                         {point, KyrSceneObject_makeAmbientLight(blue, 0.2f),
                          KyrSceneObject_makeSpotlight(blue, 1, at(0, 0, 1), 0.3f, 4, 1)})}));
  KyrColor ambient{};
  float brightness = 0;
  KyrList_KyrSceneObject points = nullptr, spots = nullptr;
  KyrSceneObject_findLights(tree, &ambient, &brightness, &points, &spots);
  KyrList_KyrSceneObject_retain(points);
  KyrList_KyrSceneObject_retain(spots);
  // Ambient colours are averaged without regard to brightness: red and blue give (0.5, 0, 0.5).
  // Weighting by 0.1 and 0.2 would have leaned towards blue. The brightnesses are added, 0.1 + 0.2
  // = 0.3.
  EXPECT_TRUE(KyrColor_areEqual(ambient, {0.5f, 0, 0.5f, 1}));
  EXPECT_NEAR(brightness, 0.3f, 1e-6);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(points), 1u);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(spots), 1u);
  KyrSceneObject placed = KyrListGetValue_KyrSceneObject(points, 1);
  // The list holds copies placed in the world, here (1, 0, 0) + (0, 2, 0), so callers can read
  // positions without knowing the tree.
  EXPECT_NE(placed, point);
  expectPoint(KyrSceneObject_getTranslation(placed), {1, 2, 0});
  expectPoint(KyrSceneObject_getTranslation(point), {1, 0, 0});  // the tree is unchanged
  EXPECT_FLOAT_EQ(KyrSceneObject_getLightRange(placed), 3);
  expectPoint(KyrSceneObject_getTranslation(KyrListGetValue_KyrSceneObject(spots, 1)), {0, 2, 1});
  KyrList_KyrSceneObject_release(points);
  KyrList_KyrSceneObject_release(spots);

  // Without places for the lists nothing is left behind.
  KyrSceneObject_findLights(tree, &ambient, &brightness, nullptr, nullptr);
}

TEST(KyrSceneObjectOperations, FlattenStrip) {
  // A strip of four vertices becomes two individual triangles: (0, 1, 2) and (2, 1, 3).
  Held strip(meshObject({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {}, KyrMesh_TriangleStrip,
                        at(0, 0, 0)));
  // Every second triangle of a strip runs the other way round, so its first two vertices are
  // swapped to keep the facing: (1, 2, 3) becomes (2, 1, 3).
  Held flat(KyrSceneObject_flatten(strip));
  ASSERT_EQ(KyrSceneObject_getType(flat), KyrSceneObjectSubType_Mesh);
  EXPECT_EQ(KyrMesh_getElementAssemblyMethod(KyrSceneObject_getMesh(flat)),
            KyrMesh_IndividualTriangles);
  EXPECT_EQ(KyrSceneObject_getShader(flat), KyrShader_makeDefaultShader());
  MeshArrays a = arraysOf(flat);
  ASSERT_EQ(a.elementCount, 6u);
  EXPECT_EQ(std::vector<unsigned>(a.elements, a.elements + 6), (std::vector<unsigned>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(a.textureCoordinates, nullptr);  // no mesh had any

  // A fan and strips over elements, in world space, with normals turned by the matrix.
  Held tree(group("g", at(0, 0, 1),
                  {meshObject({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {3, 0, 1, 2},
                              KyrMesh_TriangleFan,
                              KyrTransform_makeEuler({0, 0, 0}, {0, 0, 3.14159265f / 2}, {2, 2, 2}),
                              {0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0}),
                   meshObject({0, 0, 0, 1, 0, 0, 2, 0, 0}, {}, KyrMesh_IndividualTriangles,
                              at(5, 0, 0))}));
  // All vertices go into one array in tree order, 4 from the fan and 3 from the triangle. The
  // second mesh's elements are therefore shifted by 4.
  Held merged(KyrSceneObject_flatten(tree));
  a = arraysOf(merged);
  ASSERT_EQ(a.vertexCount, 7u);
  ASSERT_EQ(a.elementCount, 9u);
  EXPECT_EQ(std::vector<unsigned>(a.elements, a.elements + 9),
            (std::vector<unsigned>{3, 0, 1, 3, 1, 2, 4, 5, 6}))
      << "the fan's (3, 0, 1) and (3, 1, 2), then the triangle after the fan's 4 vertices";
  // Scaled to (2, 0, 0), turned to (0, 2, 0), then moved by the group to z = 1.
  expectPoint({a.positions[3], a.positions[4], a.positions[5]}, {0, 2, 1});  // (1, 0, 0) turned
  expectPoint({a.positions[12], a.positions[13], a.positions[14]}, {5, 0, 1});
  // Normals take the scale and the turn but not the move, so (1, 0, 0) becomes (0, 2, 0) with
  // length 2.
  expectPoint({a.normals[6], a.normals[7], a.normals[8]}, {0, 2, 0});  // not renormalised
  // One mesh with normals gives the merged mesh a normal for every vertex; those from a mesh
  // without any are filled with zeros.
  expectPoint({a.normals[12], a.normals[13], a.normals[14]}, {0, 0, 0});  // had none
}

TEST(KyrSceneObjectOperations, FlattenByPrimitiveKind) {
  Held tree(group("g", at(0, 0, 0),
                  {meshObject({0, 0, 0, 1, 0, 0, 2, 0, 0}, {}, KyrMesh_Points, at(0, 0, 0)),
                   KyrSceneObject_makeCube1(at(0, 0, 0), nullptr),
                   meshObject({0, 0, 0, 1, 0, 0, 1, 1, 0}, {}, KyrMesh_LineStrip, at(0, 0, 0))}));
  Held flat(KyrSceneObject_flatten(tree));
  ASSERT_EQ(KyrSceneObject_getType(flat), KyrSceneObjectSubType_Group);
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(flat);
  ASSERT_EQ(KyrListGetCount_KyrSceneObject(children), 3u);
  // The parts come in this fixed order of kinds, whatever the order in the tree, where the points
  // stand first.
  const KyrMesh_ElementAssemblyMethod methods[3] = {KyrMesh_IndividualTriangles,
                                                    KyrMesh_IndividualLines, KyrMesh_Points};
  // The cube has 12 triangles, so 36 elements. A line strip of 3 vertices has 2 lines with 2 ends
  // each, so 4. The 3 points stay 3.
  const unsigned elementCounts[3] = {36, 4, 3};
  for (uint64_t i = 0; i < 3; ++i) {
    KyrSceneObject part = KyrListGetValue_KyrSceneObject(children, i + 1);
    EXPECT_EQ(KyrMesh_getElementAssemblyMethod(KyrSceneObject_getMesh(part)), methods[i]);
    EXPECT_EQ(KyrSceneObject_getElementCount(part), elementCounts[i]);
  }
  // The cube's texture coordinates make every kind carry some.
  EXPECT_NE(arraysOf(KyrListGetValue_KyrSceneObject(children, 3)).textureCoordinates, nullptr);

  EXPECT_EQ(KyrSceneObject_flatten(nullptr), nullptr);
  Held bare(makeLettersTree());
  // A tree without a single mesh gives null, not an empty object.
  EXPECT_EQ(KyrSceneObject_flatten(bare), nullptr);
}

TEST(KyrSceneObjectOperations, UnionIntersectionAndDifferenceOfCubes) {
  KyrSceneObject a = KyrSceneObject_makeCube1(at(0, 0, 0), nullptr);
  KyrSceneObject b = KyrSceneObject_makeCube1(at(0.5f, 0.5f, 0.5f), nullptr);
  List both({a, b});
  Held united(KyrSceneObject_union(both, 1));
  Held common(KyrSceneObject_intersect(both, 1));
  Held rest(KyrSceneObject_subtract(a, b, 1));
  // The unit cubes overlap in a cube of side 0.5, volume 0.125. The union is 2 - 0.125 = 1.875 and
  // the difference 1 - 0.125 = 0.875.
  EXPECT_NEAR(volume(united), 1.875, 1e-4);
  EXPECT_NEAR(volume(common), 0.125, 1e-4);
  EXPECT_NEAR(volume(rest), 0.875, 1e-4);
  KyrBox box = KyrSceneObject_bounds(united);
  expectPoint(box.center, {0.25f, 0.25f, 0.25f});
  expectPoint(box.size, {1.5f, 1.5f, 1.5f});
  box = KyrSceneObject_bounds(common);
  expectPoint(box.center, {0.25f, 0.25f, 0.25f});
  expectPoint(box.size, {0.5f, 0.5f, 0.5f});
  // Only one corner of the first cube is cut away, so its box stays whole.
  expectPoint(KyrSceneObject_bounds(rest).size, {1, 1, 1});
  EXPECT_EQ(KyrMesh_getElementAssemblyMethod(KyrSceneObject_getMesh(united)),
            KyrMesh_IndividualTriangles);
  EXPECT_EQ(KyrSceneObject_getShader(united), KyrShader_makeDefaultShader());

  // The cube of six quads in a moved group is a closed solid too; three objects at once.
  KyrShader none = nullptr;
  KyrSceneObject faces = KyrSceneObject_makeCube(at(2, 0, 0), none, none, none, none, none, none);
  List three({a, b, faces});
  Held all(KyrSceneObject_union(three, 1));
  // The third cube covers x from 1.5 to 2.5 and the second ends at 1, so nothing overlaps and its
  // full volume of 1 is added to 1.875.
  EXPECT_NEAR(volume(all), 2.875, 1e-4);
}

TEST(KyrSceneObjectOperations, CubeAndSphere) {
  const float r = 0.6f;
  KyrSceneObject cube = KyrSceneObject_makeCube1(at(0, 0, 0), nullptr);
  KyrSceneObject sphere = sphereObject(r, 24, 48);
  List both({cube, sphere});
  Held held(sphere);
  const double sphereVolume = volume(sphere);
  const double pi = 3.14159265358979, h = r - 0.5;
  // The sphere less the six caps that stick out of the faces, each of height h = 0.1, about 0.798.
  // The caps do not meet, because the cube's edges lie 0.707 from the centre, beyond the radius of
  // 0.6.
  const double exactCommon = 4.0 / 3 * pi * r * r * r - 6 * pi * h * h * (3 * r - h) / 3;

  Held common(KyrSceneObject_intersect(both, 1));
  Held united(KyrSceneObject_union(both, 1));
  Held rest(KyrSceneObject_subtract(cube, sphere, 1));
  // The tolerance is wide because the mesh has flat facets inside the true sphere and so encloses
  // a little less.
  EXPECT_NEAR(volume(common), exactCommon, 0.02 * exactCommon);
  // These checks use the measured volume of the faceted sphere, not the formula, so they can be
  // much tighter.
  EXPECT_NEAR(volume(united), 1 + sphereVolume - volume(common), 1e-3);
  EXPECT_NEAR(volume(rest), 1 - volume(common), 1e-3);
  expectPoint(KyrSceneObject_bounds(common).size, {1, 1, 1}, 1e-4f);
  KyrBox box = KyrSceneObject_bounds(united);
  expectPoint(box.center, {0, 0, 0}, 1e-3f);
  EXPECT_NEAR(box.size.y, 2 * r, 1e-4);  // the poles stick out
}

TEST(KyrSceneObjectOperations, DegenerateSolids) {
  List empty({});
  EXPECT_EQ(KyrSceneObject_union(empty, 1), nullptr);
  EXPECT_EQ(KyrSceneObject_intersect(empty, 1), nullptr);
  KyrSceneObject cube = KyrSceneObject_makeCube1(at(0, 0, 0), nullptr);
  List one({cube});
  // A list of one gives back its element, not a copy, whatever the quality.
  EXPECT_EQ(KyrSceneObject_union(one, 1), cube);  // the element itself
  EXPECT_EQ(KyrSceneObject_intersect(one, 0.5f), cube);

  // Nothing to cut: an object all the same, with an empty mesh.
  Held nothing(KyrSceneObject_subtract(nullptr, nullptr, 1));
  ASSERT_NE(nothing.get(), nullptr);
  EXPECT_EQ(KyrSceneObject_getVertexCount(nothing), 0u);
  // Lines and groups of several kinds have no solid: they count as empty.
  KyrSceneObject lines = meshObject({0, 0, 0, 1, 0, 0}, {}, KyrMesh_IndividualLines, at(0, 0, 0));
  Held held(lines);
  Held minusLines(KyrSceneObject_subtract(cube, lines, 1));
  EXPECT_NEAR(volume(minusLines), 1, 1e-5);
  // Coplanar faces: two cubes sharing one, and a cube with itself.
  KyrSceneObject next = KyrSceneObject_makeCube1(at(1, 0, 0), nullptr);
  List touching({cube, next});
  Held joined(KyrSceneObject_union(touching, 1));
  // The shared face at x = 0.5 must neither leave a gap nor be counted twice.
  EXPECT_NEAR(volume(joined), 2, 1e-4);
  // The same object stands in the list twice, so every face of one solid lies on a face of the
  // other.
  List same({cube, cube});
  Held self(KyrSceneObject_intersect(same, 1));
  EXPECT_NEAR(volume(self), 1, 1e-4);
  // The coarsest tolerance, and a quality that is no number (taken as 0), still give whole
  // triangles.
  for (float quality : {0.0f, NAN}) {
    Held coarse(KyrSceneObject_union(touching, quality));
    ASSERT_NE(coarse.get(), nullptr);
    // Volume is not checked here, only that the elements still come in complete groups of three.
    EXPECT_EQ(KyrSceneObject_getElementCount(coarse) % 3, 0u);
  }
}

TEST(KyrSceneObjectOperations, ResultsAreFreedByTheirLastRelease) {
  const KyrColor white = {1, 1, 1, 1};
  Held tree(group("R", at(0, 1, 0),
                  {KyrSceneObject_makePointLight(white, 1, {0, 0, 0}, 1, 1),
                   KyrSceneObject_makeSpotlight(white, 1, at(0, 0, 0), 1, 1, 1),
                   KyrSceneObject_makePerspectiveCamera(KyrText_make("c"), at(0, 0, 0), 60, 1, 9),
                   KyrSceneObject_makeCube1(at(0, 0, 0), nullptr)}));
  // Plain pointers without references: they serve only to ask the heap about the objects
  // afterwards.
  std::vector<KyrSceneObject> made;

  KyrList_KyrSceneObject points = nullptr, spots = nullptr;
  KyrSceneObject_findLights(tree, nullptr, nullptr, &points, &spots);
  KyrList_KyrSceneObject_retain(points);
  KyrList_KyrSceneObject_retain(spots);
  // The addresses must be noted before the lists are released, because the lists are all that
  // keeps these copies alive.
  made.push_back(KyrListGetValue_KyrSceneObject(points, 1));
  made.push_back(KyrListGetValue_KyrSceneObject(spots, 1));
  KyrList_KyrSceneObject_release(points);
  KyrList_KyrSceneObject_release(spots);

  KyrSceneObject camera = nullptr;
  ASSERT_TRUE(KyrSceneObject_findCamera(tree, nullptr, &camera));
  EXPECT_EQ(KyrHeap_getReferenceCount(camera), 0);  // for the caller to hold
  // The count goes from 0 to 1 and back to 0, and that last release is what frees the object.
  KyrSceneObject_retain(camera);
  made.push_back(camera);
  KyrSceneObject_release(camera);

  KyrSceneObject flat = KyrSceneObject_flatten(tree);
  KyrSceneObject_retain(flat);
  made.push_back(flat);
  KyrSceneObject_release(flat);
  KyrSceneObject solid = KyrSceneObject_subtract(tree, nullptr, 1);
  KyrSceneObject_retain(solid);
  made.push_back(solid);
  KyrSceneObject_release(solid);

  // Asked only after everything has been released, since a freed address may be given out again to
  // a later result. A count of -1 means the heap no longer knows the object.
  for (KyrSceneObject object : made)
    EXPECT_EQ(KyrHeap_getReferenceCount(object), -1);
  // Only the reference taken by Held is left, so none of the calls kept one on the tree.
  EXPECT_EQ(KyrHeap_getReferenceCount(tree.get()), 1);
}
