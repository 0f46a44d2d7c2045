// Constructive solid geometry: splitting by planes, tree walks without recursion, and the
// three operations on cubes and spheres, measured by the volume and bounds of the result.

#include "library/csgjs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float epsilon = 1e-5f;

csgjs_vector vec(float x, float y, float z) { return {x, y, z}; }

csgjs_vertex vertexAt(csgjs_vector p) { return {p, {}, {}}; }

/// Appends one triangle with vertices of its own.
void addTriangle(csgjs_model &model, csgjs_vector a, csgjs_vector b, csgjs_vector c) {
  csgjs_vector n = csgjs_cross(b - a, c - a);
  n = n * (1 / csgjs_length(n));
  int32_t first = int32_t(model.vertices.size());
  for (csgjs_vector p : {a, b, c}) {
    model.vertices.push_back({p, n, {}});
    model.indices.push_back(first++);
  }
}

/// An axis-aligned box from `lo` to `hi`, 12 triangles facing outwards.
csgjs_model box(csgjs_vector lo, csgjs_vector hi) {
  csgjs_model model;
  csgjs_vector c[8];
  for (int i = 0; i < 8; ++i)
    c[i] = vec(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
  // Each face as four corners in counter-clockwise order seen from outside.
  const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto &f : faces) {
    addTriangle(model, c[f[0]], c[f[1]], c[f[2]]);
    addTriangle(model, c[f[0]], c[f[2]], c[f[3]]);
  }
  return model;
}

csgjs_model cube(csgjs_vector center, float size) {
  float h = size / 2;
  return box(center - vec(h, h, h), center + vec(h, h, h));
}

/// A sphere by subdividing an icosahedron, with shared vertices and outward triangles.
csgjs_model sphere(csgjs_vector center, float radius, int subdivisions) {
  const float t = (1 + std::sqrt(5.0f)) / 2;
  std::vector<csgjs_vector> points = {
      vec(-1, t, 0), vec(1, t, 0),  vec(-1, -t, 0), vec(1, -t, 0), vec(0, -1, t), vec(0, 1, t),
      vec(0, -1, -t), vec(0, 1, -t), vec(t, 0, -1),  vec(t, 0, 1),  vec(-t, 0, -1), vec(-t, 0, 1)};
  std::vector<std::array<int, 3>> faces = {
      {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
      {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
      {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  auto unit = [](csgjs_vector p) { return p * (1 / csgjs_length(p)); };
  for (csgjs_vector &p : points)
    p = unit(p);
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<int, int>, int> middles;
    auto middle = [&](int a, int b) {
      auto key = std::minmax(a, b);
      auto found = middles.find(key);
      if (found != middles.end())
        return found->second;
      points.push_back(unit((points[a] + points[b]) * 0.5f));
      return middles[key] = int(points.size()) - 1;
    };
    std::vector<std::array<int, 3>> finer;
    for (auto [a, b, c] : faces) {
      int ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      finer.push_back({a, ab, ca});
      finer.push_back({b, bc, ab});
      finer.push_back({c, ca, bc});
      finer.push_back({ab, bc, ca});
    }
    faces = std::move(finer);
  }
  csgjs_model model;
  for (csgjs_vector p : points)
    model.vertices.push_back({center + p * radius, p, {}});
  for (auto [a, b, c] : faces)
    model.indices.insert(model.indices.end(), {a, b, c});
  return model;
}

csgjs_vector position(const csgjs_model &model, size_t i) {
  return model.vertices[size_t(model.indices[i])].pos;
}

/// The enclosed volume by the divergence theorem: exact for any closed surface, including
/// the T-junctions that splitting leaves behind. Inward-facing surfaces count negative.
double volume(const csgjs_model &model) {
  double sum = 0;
  for (size_t i = 0; i + 2 < model.indices.size(); i += 3)
    sum += csgjs_dot(position(model, i), csgjs_cross(position(model, i + 1), position(model, i + 2)));
  return sum / 6;
}

struct Bounds {
  csgjs_vector lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
};

Bounds bounds(const csgjs_model &model) {
  Bounds b;
  for (size_t i = 0; i < model.indices.size(); ++i) {
    csgjs_vector p = position(model, i);
    b.lo = vec(std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z));
    b.hi = vec(std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z));
  }
  return b;
}

void expectBounds(const csgjs_model &model, csgjs_vector lo, csgjs_vector hi, float tolerance) {
  Bounds b = bounds(model);
  EXPECT_NEAR(b.lo.x, lo.x, tolerance);
  EXPECT_NEAR(b.lo.y, lo.y, tolerance);
  EXPECT_NEAR(b.lo.z, lo.z, tolerance);
  EXPECT_NEAR(b.hi.x, hi.x, tolerance);
  EXPECT_NEAR(b.hi.y, hi.y, tolerance);
  EXPECT_NEAR(b.hi.z, hi.z, tolerance);
}

/// Indices in threes, in range, and numbered 0, 1, 2, ... as the result triangulation gives.
void expectWellFormed(const csgjs_model &model) {
  ASSERT_EQ(model.indices.size() % 3, 0u);
  ASSERT_EQ(model.indices.size(), model.vertices.size());
  for (size_t i = 0; i < model.indices.size(); ++i)
    ASSERT_EQ(model.indices[i], int32_t(i));
}

csgjs_polygon triangle(csgjs_vector a, csgjs_vector b, csgjs_vector c) {
  return csgjs_polygon({vertexAt(a), vertexAt(b), vertexAt(c)});
}

/// A polygon tagged by the x of its first vertex, to follow it through a tree.
csgjs_polygon tagged(float tag) { return triangle(vec(tag, 0, 0), vec(tag, 1, 0), vec(tag, 0, 1)); }

}  // namespace

TEST(Csgjs, PlaneThroughThreePoints) {
  csgjs_plane plane(vec(0, 0, 2), vec(1, 0, 2), vec(0, 1, 2));
  EXPECT_TRUE(plane.ok());
  EXPECT_FLOAT_EQ(plane.normal.z, 1);
  EXPECT_FLOAT_EQ(plane.w, 2);
  plane.flip();
  EXPECT_FLOAT_EQ(plane.normal.z, -1);
  EXPECT_FLOAT_EQ(plane.w, -2);
  EXPECT_FALSE(csgjs_plane().ok());
  // Three points on a line give no usable plane.
  EXPECT_FALSE(csgjs_plane(vec(0, 0, 0), vec(1, 0, 0), vec(2, 0, 0)).ok());
}

TEST(Csgjs, PolygonFlipReversesAndNegates) {
  csgjs_polygon polygon({{vec(0, 0, 0), vec(0, 0, 1), {}},
                         {vec(1, 0, 0), vec(0, 0, 1), {}},
                         {vec(0, 1, 0), vec(0, 0, 1), {}}});
  polygon.flip();
  EXPECT_FLOAT_EQ(polygon.vertices[0].pos.y, 1);
  EXPECT_FLOAT_EQ(polygon.vertices[2].pos.x, 0);
  EXPECT_FLOAT_EQ(polygon.vertices[1].pos.x, 1);
  for (const csgjs_vertex &v : polygon.vertices)
    EXPECT_FLOAT_EQ(v.normal.z, -1);
  EXPECT_FLOAT_EQ(polygon.plane.normal.z, -1);
}

TEST(Csgjs, SplitPolygonSortsIntoTheFourLists) {
  const csgjs_plane plane(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0));  // z = 0, facing +z
  struct Case {
    const char *name;
    csgjs_polygon polygon;
    size_t coplanarFront, coplanarBack, front, back;
  };
  const Case cases[] = {
      {"in front", triangle(vec(0, 0, 1), vec(1, 0, 1), vec(0, 1, 1)), 0, 0, 1, 0},
      {"behind", triangle(vec(0, 0, -1), vec(1, 0, -1), vec(0, 1, -1)), 0, 0, 0, 1},
      {"coplanar, same way", triangle(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)), 1, 0, 0, 0},
      {"coplanar, other way", triangle(vec(0, 0, 0), vec(0, 1, 0), vec(1, 0, 0)), 0, 1, 0, 0},
      {"touching from the front", triangle(vec(0, 0, 0), vec(1, 0, 1), vec(0, 1, 1)), 0, 0, 1, 0},
      {"spanning", triangle(vec(0, 0, -1), vec(1, 0, -1), vec(0, 0, 1)), 0, 0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<csgjs_polygon> cf, cb, f, b;
    plane.splitPolygon(c.polygon, cf, cb, f, b, epsilon);
    EXPECT_EQ(cf.size(), c.coplanarFront);
    EXPECT_EQ(cb.size(), c.coplanarBack);
    EXPECT_EQ(f.size(), c.front);
    EXPECT_EQ(b.size(), c.back);
  }
}

TEST(Csgjs, SpanningPolygonIsCutAtThePlane) {
  const csgjs_plane plane(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0));
  // One corner in front, two behind: a triangle in front and a quad behind.
  csgjs_polygon polygon({{vec(0, 0, 1), vec(1, 0, 0), vec(0, 1, 0)},
                         {vec(0, 0, -1), vec(0, 1, 0), vec(1, 0, 0)},
                         {vec(2, 0, -1), vec(0, 1, 0), vec(1, 1, 0)}});
  std::vector<csgjs_polygon> cf, cb, f, b;
  plane.splitPolygon(polygon, cf, cb, f, b, epsilon);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(f[0].vertices.size(), 3u);
  EXPECT_EQ(b[0].vertices.size(), 4u);
  // The new vertices lie on the plane, with normal and texture coordinate interpolated.
  for (const csgjs_vertex &v : f[0].vertices) {
    if (v.pos.z != 0)
      continue;
    EXPECT_FLOAT_EQ(v.normal.x, 0.5f);
    EXPECT_FLOAT_EQ(v.normal.y, 0.5f);  // not renormalised
  }
  const csgjs_vertex &cut = f[0].vertices[2];  // between corners 2 and 0
  EXPECT_FLOAT_EQ(cut.pos.x, 1);
  EXPECT_FLOAT_EQ(cut.pos.z, 0);
  EXPECT_FLOAT_EQ(cut.uv.x, 0.5f);
  EXPECT_FLOAT_EQ(cut.uv.y, 1);
  EXPECT_FLOAT_EQ(f[0].plane.normal.y, polygon.plane.normal.y);
}

TEST(Csgjs, EpsilonDecidesBetweenCoplanarAndSpanning) {
  const csgjs_plane plane(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0));
  // Corners 0.001 on either side of the plane.
  csgjs_polygon polygon = triangle(vec(0, 0, 0.001f), vec(1, 0, -0.001f), vec(0, 1, 0.001f));
  {
    std::vector<csgjs_polygon> cf, cb, f, b;
    plane.splitPolygon(polygon, cf, cb, f, b, 0.01f);
    EXPECT_EQ(cf.size() + cb.size(), 1u);
    EXPECT_EQ(cf.size() + cb.size() ? (cf.empty() ? cb : cf)[0].vertices.size() : 0u, 3u);
    EXPECT_TRUE(f.empty() && b.empty());
  }
  {
    std::vector<csgjs_polygon> cf, cb, f, b;
    plane.splitPolygon(polygon, cf, cb, f, b, 0.0001f);
    EXPECT_TRUE(cf.empty() && cb.empty());
    EXPECT_EQ(f.size(), 1u);
    EXPECT_EQ(b.size(), 1u);
  }
}

TEST(Csgjs, AllPolygonsIsBreadthFirst) {
  csgjs_csgnode root;
  root.polygons = {tagged(0)};
  root.front = std::make_unique<csgjs_csgnode>();
  root.front->polygons = {tagged(1)};
  root.back = std::make_unique<csgjs_csgnode>();
  root.back->polygons = {tagged(2)};
  root.front->front = std::make_unique<csgjs_csgnode>();
  root.front->front->polygons = {tagged(3)};
  root.front->back = std::make_unique<csgjs_csgnode>();
  root.front->back->polygons = {tagged(4)};

  std::vector<float> order;
  for (const csgjs_polygon &polygon : root.allPolygons())
    order.push_back(polygon.vertices[0].pos.x);
  EXPECT_EQ(order, (std::vector<float>{0, 1, 2, 3, 4}));  // root, F, B, F1, F2

  // The clone has the same shape; inverting swaps front and back everywhere.
  std::unique_ptr<csgjs_csgnode> copy = root.clone();
  copy->invert();
  order.clear();
  for (const csgjs_polygon &polygon : copy->allPolygons())
    order.push_back(polygon.vertices[2].pos.x);  // flipped: the first vertex is now last
  EXPECT_EQ(order, (std::vector<float>{0, 2, 1, 4, 3}));
  EXPECT_EQ(root.allPolygons().size(), 5u);  // the original is untouched
}

TEST(Csgjs, DeepTreesCostNoStack) {
  // A chain of a million nodes: walking it recursively would overflow the stack.
  constexpr int depth = 1000000;
  auto root = std::make_unique<csgjs_csgnode>();
  csgjs_csgnode *node = root.get();
  for (int i = 0; i < depth; ++i) {
    node->plane = csgjs_plane(vec(0, 0, float(i)), vec(1, 0, float(i)), vec(0, 1, float(i)));
    (i % 2 ? node->back : node->front) = std::make_unique<csgjs_csgnode>();
    node = (i % 2 ? node->back : node->front).get();
  }
  node->polygons = {tagged(7)};
  std::unique_ptr<csgjs_csgnode> copy = root->clone();
  copy->invert();
  std::vector<csgjs_polygon> all = copy->allPolygons();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FLOAT_EQ(all[0].vertices[2].pos.x, 7);
  copy.reset();
  root.reset();
}

TEST(Csgjs, TwoOverlappingCubes) {
  const csgjs_model a = cube(vec(0, 0, 0), 1);
  const csgjs_model b = cube(vec(0.5f, 0.5f, 0.5f), 1);

  csgjs_model united = csgjs_union(a, b, epsilon);
  expectWellFormed(united);
  EXPECT_NEAR(volume(united), 2 - 0.125, 1e-4);
  expectBounds(united, vec(-0.5f, -0.5f, -0.5f), vec(1, 1, 1), 1e-5f);

  csgjs_model common = csgjs_intersection(a, b, epsilon);
  expectWellFormed(common);
  EXPECT_NEAR(volume(common), 0.125, 1e-5);
  expectBounds(common, vec(0, 0, 0), vec(0.5f, 0.5f, 0.5f), 1e-5f);

  csgjs_model rest = csgjs_difference(a, b, epsilon);
  expectWellFormed(rest);
  EXPECT_NEAR(volume(rest), 1 - 0.125, 1e-4);
  expectBounds(rest, vec(-0.5f, -0.5f, -0.5f), vec(0.5f, 0.5f, 0.5f), 1e-5f);
}

TEST(Csgjs, CubeAndSphere) {
  const float r = 0.6f;
  const csgjs_model a = cube(vec(0, 0, 0), 1);
  const csgjs_model s = sphere(vec(0, 0, 0), r, 3);
  const double sphereVolume = volume(s);
  // The exact sphere less the six caps that stick out of the cube (they do not overlap).
  const double h = r - 0.5, pi = 3.14159265358979;
  const double exactCommon = 4.0 / 3 * pi * r * r * r - 6 * pi * h * h * (3 * r - h) / 3;

  csgjs_model common = csgjs_intersection(a, s, epsilon);
  csgjs_model united = csgjs_union(a, s, epsilon);
  csgjs_model rest = csgjs_difference(a, s, epsilon);
  csgjs_model sphereRest = csgjs_difference(s, a, epsilon);
  for (const csgjs_model *m : {&common, &united, &rest, &sphereRest})
    expectWellFormed(*m);

  EXPECT_NEAR(volume(common), exactCommon, 0.02 * exactCommon);
  // Inclusion and exclusion hold to rounding, whatever the tessellation.
  EXPECT_NEAR(volume(united), 1 + sphereVolume - volume(common), 1e-4);
  EXPECT_NEAR(volume(rest), 1 - volume(common), 1e-4);
  EXPECT_NEAR(volume(sphereRest), sphereVolume - volume(common), 1e-4);
  EXPECT_GT(volume(rest), 0.1);  // the corners

  expectBounds(common, vec(-0.5f, -0.5f, -0.5f), vec(0.5f, 0.5f, 0.5f), 1e-4f);
  Bounds sphereBounds = bounds(s);
  expectBounds(united, sphereBounds.lo, sphereBounds.hi, 1e-5f);
  expectBounds(rest, vec(-0.5f, -0.5f, -0.5f), vec(0.5f, 0.5f, 0.5f), 1e-5f);
}

TEST(Csgjs, EmptyModelClipsNothing) {
  const csgjs_model empty;
  const csgjs_model b = cube(vec(0, 0, 0), 1);
  struct Case {
    const char *name;
    csgjs_model result;
    double volume;
  };
  const Case cases[] = {
      {"empty union b", csgjs_union(empty, b, epsilon), 1},
      {"b union empty", csgjs_union(b, empty, epsilon), 1},
      {"empty intersection b", csgjs_intersection(empty, b, epsilon), 1},
      {"empty minus b: b inside out", csgjs_difference(empty, b, epsilon), -1},
      {"b minus empty", csgjs_difference(b, empty, epsilon), 1},
      {"empty with empty", csgjs_union(empty, empty, epsilon), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expectWellFormed(c.result);
    EXPECT_NEAR(volume(c.result), c.volume, 1e-5);
    EXPECT_EQ(c.result.indices.size(), c.volume == 0 ? 0u : 36u);
  }
  // Inside out: the order reversed and the normals negated.
  const csgjs_model inverted = csgjs_difference(empty, b, epsilon);
  for (const csgjs_vertex &v : inverted.vertices)
    EXPECT_FLOAT_EQ(csgjs_dot(v.normal, v.pos), -0.5f);  // every normal points inwards
}

TEST(Csgjs, CoplanarFaces) {
  const csgjs_model a = cube(vec(0, 0, 0), 1);
  // Two cubes sharing the face x = 0.5: the union has no triangle on it.
  csgjs_model joined = csgjs_union(a, cube(vec(1, 0, 0), 1), epsilon);
  EXPECT_NEAR(volume(joined), 2, 1e-4);
  expectBounds(joined, vec(-0.5f, -0.5f, -0.5f), vec(1.5f, 0.5f, 0.5f), 1e-5f);
  for (size_t i = 0; i < joined.indices.size(); i += 3) {
    bool onSharedFace = true;
    for (size_t k = 0; k < 3; ++k)
      onSharedFace = onSharedFace && std::fabs(position(joined, i + k).x - 0.5f) < 1e-5f;
    EXPECT_FALSE(onSharedFace) << "triangle " << i / 3;
  }
  // A cube with itself: every face coplanar with one of the other.
  EXPECT_NEAR(volume(csgjs_union(a, a, epsilon)), 1, 1e-4);
  EXPECT_NEAR(volume(csgjs_intersection(a, a, epsilon)), 1, 1e-4);
  EXPECT_NEAR(volume(csgjs_difference(a, a, epsilon)), 0, 1e-4);
  // An open, flat model cut by a cube gives a well-formed result.
  csgjs_model flat;
  addTriangle(flat, vec(-1, -1, 0), vec(1, -1, 0), vec(1, 1, 0));
  addTriangle(flat, vec(-1, -1, 0), vec(1, 1, 0), vec(-1, 1, 0));
  for (const csgjs_model &m :
       {csgjs_union(a, flat, epsilon), csgjs_intersection(flat, a, epsilon),
        csgjs_difference(a, flat, epsilon), csgjs_difference(flat, a, epsilon)})
    expectWellFormed(m);
}

TEST(Csgjs, DegenerateTrianglesDoNotDisableTheTree) {
  // A zero-area triangle first: the tree takes its plane from the first usable polygon.
  csgjs_model a;
  a.vertices.push_back(vertexAt(vec(0, 0, 0)));
  a.indices = {0, 0, 0};
  csgjs_model cubeA = cube(vec(0, 0, 0), 1);
  for (int32_t &index : cubeA.indices)
    index += 1;
  a.vertices.insert(a.vertices.end(), cubeA.vertices.begin(), cubeA.vertices.end());
  a.indices.insert(a.indices.end(), cubeA.indices.begin(), cubeA.indices.end());

  const csgjs_model b = cube(vec(0.5f, 0.5f, 0.5f), 1);
  EXPECT_NEAR(volume(csgjs_union(a, b, epsilon)), 1.875, 1e-4);
  EXPECT_NEAR(volume(csgjs_union(b, a, epsilon)), 1.875, 1e-4);
  EXPECT_NEAR(volume(csgjs_intersection(a, b, epsilon)), 0.125, 1e-4);
  EXPECT_NEAR(volume(csgjs_difference(a, b, epsilon)), 0.875, 1e-4);
}

TEST(Csgjs, ModelToPolygonsTakesCompleteValidTriples) {
  csgjs_model model = cube(vec(0, 0, 0), 1);
  model.indices.push_back(0);  // an incomplete triple
  model.indices.push_back(1);
  EXPECT_EQ(csgjs_modelToPolygons(model).size(), 12u);
  model.indices.resize(36);
  model.indices.insert(model.indices.end(), {0, 1, 99});  // out of range
  model.indices.insert(model.indices.end(), {-1, 0, 1});
  EXPECT_EQ(csgjs_modelToPolygons(model).size(), 12u);
  EXPECT_NEAR(volume(csgjs_union(model, csgjs_model(), epsilon)), 1, 1e-5);
}
