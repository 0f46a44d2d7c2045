// Mesh utilities on small meshes with known answers: normals, cubic and spherical texture
// coordinates, seams and the removal of unused vertices. Meshes upload to the GL layer, which
// runs headless.

#include "library/KyrMeshUtility.h"

#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrLog.h"
#include "tests/KyrTestLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Floats = std::vector<float>;
using Elements = std::vector<unsigned int>;

/// The mesh's arrays, copied out (an absent array is empty).
struct Contents {
  unsigned int vertexCount = 0;
  Floats positions, normals, textureCoordinates, colors;
  Elements elements;
};

Contents contentsOf(KyrMesh mesh) {
  Contents c;
  float *p, *n, *t, *col;
  unsigned int elementCount, *e;
  KyrMesh_getCPUBuffers(mesh, &c.vertexCount, &p, &n, &t, &col, &elementCount, &e);
  auto take = [&](float *array, size_t perVertex) {
    return array ? Floats(array, array + perVertex * c.vertexCount) : Floats();
  };
  c.positions = take(p, 3);
  c.normals = take(n, 3);
  c.textureCoordinates = take(t, 2);
  c.colors = take(col, 4);
  if (e)
    c.elements.assign(e, e + elementCount);
  return c;
}

/// A mesh of the given arrays (empty vectors: absent), retained by the test.
class Mesh {
 public:
  explicit Mesh(const Floats &positions, const Elements &elements = {},
                const Floats &normals = {}, const Floats &colors = {},
                KyrMesh_ElementAssemblyMethod method = KyrMesh_IndividualTriangles,
                const Floats &textureCoordinates = {}) {
    unsigned int count = unsigned(positions.size() / 3);
    float *p = nullptr, *n = nullptr, *t = nullptr, *c = nullptr;
    unsigned int *e = nullptr;
    KyrMesh_allocateCPUBuffers(count, &p, normals.empty() ? nullptr : &n,
                               textureCoordinates.empty() ? nullptr : &t,
                               colors.empty() ? nullptr : &c, unsigned(elements.size()), &e);
    // An empty vector's data may be NULL, which memcpy must not get even for no bytes.
    auto copy = [](auto *to, const auto &from) {
      if (to && !from.empty())
        memcpy(to, from.data(), from.size() * sizeof(from[0]));
    };
    copy(p, positions);
    copy(n, normals);
    copy(t, textureCoordinates);
    copy(c, colors);
    copy(e, elements);
    mesh_ = KyrMesh_makeFromCPUBuffers(count, p, n, t, c, unsigned(elements.size()), e, method);
    KyrMesh_retain(mesh_);
  }
  ~Mesh() { KyrMesh_release(mesh_); }
  Mesh(const Mesh &) = delete;
  Mesh &operator=(const Mesh &) = delete;
  operator KyrMesh() const { return mesh_; }
  Contents contents() const { return contentsOf(mesh_); }

 private:
  KyrMesh mesh_;
};

void expectPoint(const Floats &array, unsigned int vertex, KyrPoint3d expected,
                 float tolerance = 1e-5f) {
  EXPECT_NEAR(array[3 * vertex], expected.x, tolerance) << "vertex " << vertex;
  EXPECT_NEAR(array[3 * vertex + 1], expected.y, tolerance) << "vertex " << vertex;
  EXPECT_NEAR(array[3 * vertex + 2], expected.z, tolerance) << "vertex " << vertex;
}

/// A unit sphere of latitude rings (no vertex at the poles), outward triangles.
Mesh *makeSphere(int rings, int segments) {
  Floats positions;
  Elements elements;
  const float pi = 3.14159265f;
  for (int r = 0; r < rings; ++r) {
    float latitude = -pi / 2 + pi * (r + 0.5f) / rings;
    for (int s = 0; s < segments; ++s) {
      float longitude = 2 * pi * s / segments;
      positions.insert(positions.end(), {std::cos(latitude) * std::cos(longitude),
                                         std::sin(latitude),
                                         std::cos(latitude) * std::sin(longitude)});
    }
  }
  for (int r = 0; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      unsigned int a = r * segments + s, b = r * segments + (s + 1) % segments;
      unsigned int c = a + segments, d = b + segments;
      elements.insert(elements.end(), {a, c, b, b, c, d});
    }
  return new Mesh(positions, elements);
}

}  // namespace

TEST(KyrMeshUtility, NormalsOfOneTriangle) {
  const Floats triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (bool withElements : {true, false}) {
    SCOPED_TRACE(withElements ? "elements" : "vertex triples");
    Mesh mesh(triangle, withElements ? Elements{0, 1, 2} : Elements{});
    KyrMeshUtility_calculateNormals(mesh);
    Contents c = mesh.contents();
    ASSERT_EQ(c.normals.size(), 9u);
    for (unsigned int v = 0; v < 3; ++v)
      expectPoint(c.normals, v, {0, 0, 1});
    EXPECT_EQ(c.positions, triangle);
  }
}

TEST(KyrMeshUtility, NormalsAverageWithoutRenormalising) {
  // Two triangles folded at 90 degrees along the edge from vertex 0 to vertex 1; vertex 4 is
  // used by no triangle.
  Mesh mesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5}, {0, 1, 2, 1, 0, 3});
  KyrMeshUtility_calculateNormals(mesh);
  Contents c = mesh.contents();
  expectPoint(c.normals, 2, {0, 0, 1});
  expectPoint(c.normals, 3, {0, 1, 0});
  for (unsigned int v : {0u, 1u}) {
    expectPoint(c.normals, v, {0, 0.5f, 0.5f});
    EXPECT_NEAR(std::hypot(c.normals[3 * v + 1], c.normals[3 * v + 2]), 0.7071, 1e-4);
  }
  EXPECT_TRUE(std::isnan(c.normals[12]));  // 0 / 0
}

TEST(KyrMeshUtility, NormalsNeedIndividualTriangles) {
  Mesh strip({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {}, KyrMesh_TriangleStrip);
  KyrTestLogCapture log;
  KyrMeshUtility_calculateNormals(strip);
  EXPECT_TRUE(log.contains("KyrMeshUtility_calculateNormals() requires element assembly method "
                           "KyrMesh_IndividualTriangles."));
  EXPECT_TRUE(strip.contents().normals.empty());
  // A triangle that names a missing vertex is passed over.
  Mesh broken({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 1, 7});
  KyrMeshUtility_calculateNormals(broken);
  expectPoint(broken.contents().normals, 0, {0, 0, 1});
  KyrMeshUtility_calculateNormals(nullptr);
}

TEST(KyrMeshUtility, BestPlane) {
  const struct {
    KyrPoint3d normal;
    KyrMeshUtility_Plane face;
  } cases[] = {
      {{1, 0, 0}, KyrMeshUtility_PlanePositiveX},   {{-2, 1, 1}, KyrMeshUtility_PlaneNegativeX},
      {{0, 1, 0.5f}, KyrMeshUtility_PlanePositiveY}, {{0.1f, -1, 0}, KyrMeshUtility_PlaneNegativeY},
      {{0, 0, 1}, KyrMeshUtility_PlanePositiveZ},   {{0, 0, -1}, KyrMeshUtility_PlaneNegativeZ},
      {{1, 1, 0}, KyrMeshUtility_PlanePositiveZ},   {{-1, -1, -0.5f}, KyrMeshUtility_PlaneNegativeZ},
      {{0, 0, 0}, KyrMeshUtility_PlanePositiveZ},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KyrMeshUtility_calculateBestPlane(c.normal), c.face)
        << c.normal.x << ", " << c.normal.y << ", " << c.normal.z;
}

TEST(KyrMeshUtility, Bounds) {
  Mesh mesh({1, -2, 3, -1, 4, 0, 0, 0, 9});
  KyrPoint3d smallest{7, 7, 7}, largest{7, 7, 7};
  ASSERT_TRUE(KyrMeshUtility_bounds(mesh, &smallest, &largest));
  EXPECT_TRUE(KyrPoint3d_areEqual(smallest, {-1, -2, 0}));
  EXPECT_TRUE(KyrPoint3d_areEqual(largest, {1, 4, 9}));
  Mesh empty({});
  smallest = {7, 7, 7};
  EXPECT_FALSE(KyrMeshUtility_bounds(empty, &smallest, &largest));
  EXPECT_FALSE(KyrMeshUtility_bounds(nullptr, &smallest, &largest));
  EXPECT_TRUE(KyrPoint3d_areEqual(smallest, {7, 7, 7}));
}

TEST(KyrMeshUtility, CubicTextureCoordinatesPerVertex) {
  // Box from (0, 0, 0) to (2, 4, 8); each vertex's normal picks the face.
  Mesh mesh({0, 0, 0, 2, 4, 8, 1, 1, 2, 1, 2, 6}, {0, 1, 2},
            {1, 0, 0, 0, -1, 0, 0, 0, 1, 1, 1, 0});
  KyrMeshUtility_calculateCubicUVs(mesh);
  Floats uv = mesh.contents().textureCoordinates;
  const Floats expected = {0, 0,          // x face: (z', y')
                           1, 1,          // y face: (x', z')
                           0.5f, 0.25f,   // z face: (x', y')
                           0.5f, 0.5f};   // tie of x and y: a z face
  ASSERT_EQ(uv.size(), expected.size());
  for (size_t i = 0; i < uv.size(); ++i)
    EXPECT_NEAR(uv[i], expected[i], 1e-6) << i;
}

TEST(KyrMeshUtility, CubicTextureCoordinatesPerTriangle) {
  // Two triangles: the first's normals average to +x, the second's to -y. Vertex 2 is
  // shared and keeps the second triangle's; vertex 5 is in no triangle.
  Mesh mesh({0, 0, 0, 2, 4, 8, 1, 1, 2, 1, 2, 6, 0, 4, 8, 2, 2, 2},
            {0, 1, 2, 2, 3, 4},
            {1, 0, 0, 1, 0.5f, 0, 1, -0.5f, 0, 0, -1, 0, 0, -1, 0, 0, 0, 1});
  KyrMeshUtility_calculateCubicUVsPerTriangle(mesh);
  Floats uv = mesh.contents().textureCoordinates;
  const Floats expected = {0, 0,       1, 1,       0.5f, 0.25f,  // (z', y') then vertex 2 (x', z')
                           0.5f, 0.75f, 0, 1,      0, 0};
  ASSERT_EQ(uv.size(), expected.size());
  for (size_t i = 0; i < uv.size(); ++i)
    EXPECT_NEAR(uv[i], expected[i], 1e-6) << i;
}

TEST(KyrMeshUtility, CubicMappingsNeedNormals) {
  const Floats uv = {0.25f, 0.75f, 0.5f, 0.5f, 1, 0};
  Mesh mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {}, {}, KyrMesh_IndividualTriangles, uv);
  KyrMeshUtility_calculateCubicUVs(mesh);
  EXPECT_EQ(mesh.contents().textureCoordinates, uv);
  KyrMeshUtility_calculateCubicUVsPerTriangle(mesh);
  EXPECT_EQ(mesh.contents().textureCoordinates, uv);
}

TEST(KyrMeshUtility, SeamCopiesTheVertexBehindTheCentre) {
  // Bounds centred on the origin. The triangle (0, 1, 2) crosses the seam at vertex 0, on
  // two of its edges: two fresh copies, the last of which the triangle keeps.
  const Floats positions = {-1, -1, -1, -1, -1, 1, -1, 1, 0, 1, 0, 0};
  const Floats normals = {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4};
  const Floats colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
  const Floats uv = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  Mesh mesh(positions, {0, 1, 2}, normals, colors, KyrMesh_IndividualTriangles, uv);
  KyrMeshUtility_insertSeam(mesh);
  Contents c = mesh.contents();
  ASSERT_EQ(c.vertexCount, 6u);
  EXPECT_EQ(c.elements, (Elements{5, 1, 2}));
  for (unsigned int copy : {4u, 5u}) {
    expectPoint(c.positions, copy, {-1, -1, -1});
    expectPoint(c.normals, copy, {0, 0, 1});
    EXPECT_EQ(Floats(c.textureCoordinates.begin() + 2 * copy,
                     c.textureCoordinates.begin() + 2 * copy + 2),
              (Floats{0.1f, 0.2f}));
    // The copies keep their colour: no vertex colour is lost.
    EXPECT_EQ(Floats(c.colors.begin() + 4 * copy, c.colors.begin() + 4 * copy + 4),
              (Floats{1, 0, 0, 1}));
  }
  EXPECT_EQ(Floats(c.colors.begin(), c.colors.begin() + 16), colors);
}

TEST(KyrMeshUtility, SeamSkipsTrianglesBeyondTheVertices) {
  Mesh mesh({-1, -1, -1, -1, -1, 1, -1, 1, 0, 1, 0, 0}, {0, 1, 4, 0, 1, 2});
  KyrTestLogCapture log;
  KyrMeshUtility_insertSeam(mesh);
  EXPECT_TRUE(log.contains(
      "Triangle indices are referencing out of bounds vertices. (0, 1, 4)  Vertex Count: 4"));
  Contents c = mesh.contents();
  EXPECT_EQ(c.vertexCount, 6u);
  EXPECT_EQ(c.elements, (Elements{0, 1, 4, 5, 1, 2}));
  EXPECT_TRUE(c.colors.empty());
  // Nothing to do without elements.
  Mesh loose({-1, -1, -1, -1, -1, 1, -1, 1, 0});
  KyrMeshUtility_insertSeam(loose);
  EXPECT_EQ(loose.contents().vertexCount, 3u);
}

TEST(KyrMeshUtility, RemoveUnusedVertices) {
  struct Case {
    const char *name;
    unsigned int vertexCount;
    Elements elements;
    unsigned int keptCount;
    Elements keptElements;
  };
  const Case cases[] = {
      {"gaps between elements", 6, {4, 2, 0}, 4, {2, 1, 0}},  // vertex 5, above all, stays
      {"more vertices than elements", 10, {0, 5, 9}, 3, {0, 1, 2}},
      {"first vertices unused", 5, {3, 4, 3}, 2, {0, 1, 0}},
      {"all used", 3, {2, 1, 0}, 3, {2, 1, 0}},
      {"an element beyond the vertices", 4, {0, 2, 6}, 4, {0, 2, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Floats positions, colors;
    for (unsigned int v = 0; v < c.vertexCount; ++v) {
      positions.insert(positions.end(), {float(v), 0, 0});
      colors.insert(colors.end(), {float(v), 1, 1, 1});
    }
    Mesh mesh(positions, c.elements, {}, colors);
    KyrMeshUtility_removeUnusedVertices(mesh);
    Contents after = mesh.contents();
    ASSERT_EQ(after.vertexCount, c.keptCount);
    EXPECT_EQ(after.elements, c.keptElements);
    ASSERT_EQ(after.colors.size(), 4u * c.keptCount);
    // Each element still names the vertex (and colour) it named before.
    for (size_t i = 0; i < c.elements.size() && c.elements[i] < c.vertexCount; ++i) {
      EXPECT_EQ(after.positions[3 * after.elements[i]], float(c.elements[i]));
      EXPECT_EQ(after.colors[4 * after.elements[i]], float(c.elements[i]));
    }
  }
}

TEST(KyrMeshUtility, SphericalTextureCoordinates) {
  std::unique_ptr<Mesh> sphere(makeSphere(8, 16));
  const Contents before = sphere->contents();
  KyrMeshUtility_calculateSphericalUVs(*sphere);
  Contents c = sphere->contents();

  // Every coordinate within 0 to 1, both ends reached on both axes.
  ASSERT_EQ(c.textureCoordinates.size(), 2u * c.vertexCount);
  float lo[2] = {1, 1}, hi[2] = {0, 0};
  for (unsigned int v = 0; v < c.vertexCount; ++v)
    for (int k = 0; k < 2; ++k) {
      float value = c.textureCoordinates[2 * v + k];
      ASSERT_GE(value, 0);
      ASSERT_LE(value, 1);
      lo[k] = std::min(lo[k], value);
      hi[k] = std::max(hi[k], value);
    }
  EXPECT_FLOAT_EQ(lo[0], 0);
  EXPECT_FLOAT_EQ(lo[1], 0);
  EXPECT_FLOAT_EQ(hi[0], 1);
  EXPECT_FLOAT_EQ(hi[1], 1);

  // The seam added vertices, and no triangle stretches across the texture.
  EXPECT_GT(c.vertexCount, before.vertexCount);
  EXPECT_EQ(c.elements.size(), before.elements.size());
  for (size_t t = 0; t < c.elements.size(); t += 3) {
    float u[3];
    for (int k = 0; k < 3; ++k)
      u[k] = c.textureCoordinates[2 * c.elements[t + k]];
    EXPECT_LT(*std::max_element(u, u + 3) - *std::min_element(u, u + 3), 0.5f) << "triangle " << t / 3;
  }
  // Every vertex is used; the triangles keep their corners' positions.
  std::vector<bool> used(c.vertexCount);
  for (unsigned int e : c.elements)
    used[e] = true;
  EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
  for (size_t i = 0; i < c.elements.size(); ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(c.positions[3 * c.elements[i] + k], before.positions[3 * before.elements[i] + k]);
}
