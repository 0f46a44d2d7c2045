/*
 * Checks meshes from construction to release: element counts for each assembly method, planes and
 * point lists, the passage of vertex arrays between CPU and GL buffers, bounds, summaries and the
 * JSON form that carries a pointer. Many tests allocate arrays with KyrMesh_allocateCPUBuffers,
 * fill what they need and hand them to KyrMesh_makeFromCPUBuffers; from then on the test no longer
 * frees them. A new mesh starts without a reference, so a test holds it through Held or retains
 * and releases it by hand. The stock meshes are shared singletons and need neither.
 */
#include "type/KyrMesh.h"

#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHeap.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrPoint3d.h"
#include "type/KyrTransform.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes over a heap string and frees it, so a getSummary call can stand directly inside an
// expectation. A null result becomes "(null)", which fails a comparison readably instead of
// crashing.
std::string text(char *heap) {
  std::string s = heap ? heap : "(null)";
  free(heap);
  return s;
}

// Holds one reference for the test's duration.
struct Held {
  KyrMesh mesh;
  explicit Held(KyrMesh m) : mesh(m) { KyrMesh_retain(mesh); }
  ~Held() { KyrMesh_release(mesh); }
};

TEST(KyrMesh, CountsByElementAssemblyMethod) {
  struct Case {
    KyrMesh_ElementAssemblyMethod method;
    unsigned long n, complete, primitives, splitVertices;
    GLenum mode;
  };
  // Leftover vertices that don't fill an element are dropped from the complete count: 7 vertices
  // of individual triangles give 6 complete and 2 primitives, yet the split count stays 7. A strip
  // or fan of n vertices has n - 2 triangles, and splitting gives each its own three: 5 vertices,
  // 3 triangles, 9 split vertices. A line strip has n - 1 lines of two vertices each. Below the
  // minimum, 2 for a triangle strip or 1 for a line strip, every count is 0.
  const Case cases[] = {
      {KyrMesh_IndividualTriangles, 7, 6, 2, 7, GL_TRIANGLES},
      {KyrMesh_TriangleStrip, 5, 5, 3, 9, GL_TRIANGLE_STRIP},
      {KyrMesh_TriangleStrip, 2, 0, 0, 0, GL_TRIANGLE_STRIP},
      {KyrMesh_TriangleFan, 6, 6, 4, 12, GL_TRIANGLE_FAN},
      {KyrMesh_IndividualLines, 5, 4, 2, 5, GL_LINES},
      {KyrMesh_LineStrip, 4, 4, 3, 6, GL_LINE_STRIP},
      {KyrMesh_LineStrip, 1, 0, 0, 0, GL_LINE_STRIP},
      {KyrMesh_Points, 3, 3, 3, 3, GL_POINTS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << KyrMesh_cStringForElementAssemblyMethod(c.method) << " " << c.n);
    EXPECT_EQ(KyrMesh_getCompleteElementCountInternal(c.n, c.method), c.complete);
    float *positions;
    // The positions stay unfilled because only counts and the mode are checked here.
    KyrMesh_allocateCPUBuffers(unsigned(c.n), &positions, nullptr, nullptr, nullptr, 0, nullptr);
    Held held(KyrMesh_makeFromCPUBuffers(unsigned(c.n), positions, nullptr, nullptr, nullptr, 0, nullptr, c.method));
    EXPECT_EQ(KyrMesh_getCompleteElementCount(held.mesh), c.complete);
    EXPECT_EQ(KyrMesh_getSplitPrimitiveCount(held.mesh), c.primitives);
    EXPECT_EQ(KyrMesh_getSplitVertexCount(held.mesh), c.splitVertices);
    EXPECT_EQ(KyrMesh_getGlMode(held.mesh), c.mode);
  }
  // 9 is outside the six methods, so no vertex counts as part of an element.
  EXPECT_EQ(KyrMesh_getCompleteElementCountInternal(5, KyrMesh_ElementAssemblyMethod(9)), 0u);
  // GL_POINTS is also 0, so the mode alone can't tell a null mesh from one made of points.
  EXPECT_EQ(KyrMesh_getGlMode(nullptr), 0u);
}

TEST(KyrMesh, NamesElementAssemblyMethods) {
  // The methods are numbered 0 to 5 without gaps; each name must lead back to its own method. A
  // new method needs this bound raised, and the check for 6 below moved on.
  for (int m = 0; m < 6; ++m) {
    auto method = KyrMesh_ElementAssemblyMethod(m);
    EXPECT_EQ(KyrMesh_elementAssemblyMethodFromCString(KyrMesh_cStringForElementAssemblyMethod(method)), method);
  }
  EXPECT_STREQ(KyrMesh_cStringForElementAssemblyMethod(KyrMesh_LineStrip), "lineStrip");
  EXPECT_EQ(KyrMesh_cStringForElementAssemblyMethod(KyrMesh_ElementAssemblyMethod(6)), nullptr);
  // Unknown and null names both fall back to individual triangles, so a caller can't tell a bad
  // name from that method's own.
  EXPECT_EQ(KyrMesh_elementAssemblyMethodFromCString("nonsense"), KyrMesh_IndividualTriangles);
  EXPECT_EQ(KyrMesh_elementAssemblyMethodFromCString(nullptr), KyrMesh_IndividualTriangles);
}

TEST(KyrMesh, PlanesAreLaidOutRowByRow) {
  Held plane(KyrMesh_makePlane(2, 2));
  unsigned int vertexCount = 0, elementCount = 0, *elements = nullptr;
  float *positions = nullptr, *textureCoordinates = nullptr;
  KyrMesh_getCPUBuffers(plane.mesh, &vertexCount, &positions, nullptr, &textureCoordinates, nullptr,
                        &elementCount, &elements);
  ASSERT_EQ(vertexCount, 4u);
  ASSERT_EQ(elementCount, 6u);
  // Two triangles share the edge between vertices 1 and 2. Vertices 0 and 1 form the first row and
  // 2 and 3 the next.
  EXPECT_EQ(std::vector<unsigned>(elements, elements + 6), (std::vector<unsigned>{2, 0, 1, 1, 3, 2}));
  // Six floats are the first two vertices: x runs from -.5 to .5 while y stays at -.5, so columns
  // advance before rows.
  EXPECT_EQ(std::vector<float>(positions, positions + 6), (std::vector<float>{-.5f, -.5f, 0, .5f, -.5f, 0}));
  // Floats 6 and 7 are the texture coordinates of vertex 3, the last corner.
  EXPECT_EQ(textureCoordinates[6], 1.f);
  EXPECT_EQ(textureCoordinates[7], 1.f);
  Held larger(KyrMesh_makePlane(4, 3));
  KyrMesh_getCPUBuffers(larger.mesh, &vertexCount, nullptr, nullptr, nullptr, nullptr, &elementCount, nullptr);
  // The arguments count vertices, not cells: 4 by 3 gives 12 vertices but 3 by 2 cells, each with
  // two triangles or 6 indices, 36 in all.
  EXPECT_EQ(vertexCount, 12u);
  EXPECT_EQ(elementCount, 2u * 3u * 6u);
}

TEST(KyrMesh, PointListsMakePointsAndLinesWithSpreadColours) {
  KyrList_KyrPoint2d points = KyrListCreate_KyrPoint2d();
  // The test holds the lists itself because they are used for more than one mesh; the releases at
  // the end match these retains.
  KyrList_KyrPoint2d_retain(points);
  for (int i = 0; i < 5; ++i)
    KyrListAppendValue_KyrPoint2d(points, KyrPoint2d{float(i), float(-i)});
  KyrList_KyrColor colors = KyrListCreate_KyrColor();
  KyrList_KyrColor_retain(colors);
  KyrListAppendValue_KyrColor(colors, KyrColor{1, 0, 0, 1});
  KyrListAppendValue_KyrColor(colors, KyrColor{0, 1, 0, .5f});
  KyrListAppendValue_KyrColor(colors, KyrColor{0, 0, 1, 1});

  // Five points make four vertices of individual lines.
  Held lines(KyrMesh_make_KyrPoint2d(points, colors, KyrMesh_IndividualLines, 3));
  ASSERT_NE(lines.mesh, nullptr);
  EXPECT_EQ(KyrMesh_getPrimitiveSize(lines.mesh), 3);
  unsigned int vertexCount = 0;
  KyrMesh_getCPUBuffers(lines.mesh, &vertexCount, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(vertexCount, 4u);

  // Three colours over five vertices: indices 0, 1, 1, 2, 2 (rounded half away from zero),
  // premultiplied.
  Held dots(KyrMesh_make_KyrPoint2d(points, colors, KyrMesh_Points, 1));
  float *positions = nullptr, *vertexColors = nullptr, *normals = nullptr;
  KyrMesh_getCPUBuffers(dots.mesh, &vertexCount, &positions, &normals, nullptr, &vertexColors, nullptr, nullptr);
  ASSERT_EQ(vertexCount, 5u);
  // Vertex i takes colour i * 2 / 4: vertex 1 gives 0.5, rounded to 1, and vertex 3 gives 1.5,
  // rounded to 2. Rounding halves to even would give vertex 1 colour 0 instead. The green colour
  // has alpha .5, so premultiplying stores its green as .5.
  const float expectedGreen[5] = {0, .5f, .5f, 0, 0};
  const float expectedBlue[5] = {0, 0, 0, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(vertexColors[i * 4 + 1], expectedGreen[i]) << i;
    EXPECT_EQ(vertexColors[i * 4 + 2], expectedBlue[i]) << i;
    // Point i is (i, -i), so its y is -i. Flat points also get normals, with z = 1.
    EXPECT_EQ(positions[i * 3 + 1], float(-i));
    EXPECT_EQ(normals[i * 3 + 2], 1.f);
  }

  KyrList_KyrPoint2d one = KyrListCreateWithCount_KyrPoint2d(1, KyrPoint2d{1, 1});
  KyrList_KyrPoint2d_retain(one);
  // A single point can't fill one line, so no mesh is made at all, rather than an empty one.
  EXPECT_EQ(KyrMesh_make_KyrPoint2d(one, nullptr, KyrMesh_IndividualLines, 1), nullptr);
  KyrList_KyrPoint3d three = KyrListCreateWithCount_KyrPoint3d(3, KyrPoint3d{1, 2, 3});
  KyrList_KyrPoint3d_retain(three);
  Held triangle(KyrMesh_make_KyrPoint3d(three, nullptr, KyrMesh_TriangleStrip, 0));
  KyrMesh_getCPUBuffers(triangle.mesh, &vertexCount, &positions, nullptr, nullptr, &vertexColors, nullptr, nullptr);
  EXPECT_EQ(vertexCount, 3u);
  EXPECT_EQ(positions[2], 3.f);
  // The pointer still held the colours of the dots mesh, so null here means the call overwrote it:
  // a missing array is reported, not skipped.
  EXPECT_EQ(vertexColors, nullptr);
  KyrList_KyrPoint2d_release(points);
  KyrList_KyrColor_release(colors);
  KyrList_KyrPoint2d_release(one);
  KyrList_KyrPoint3d_release(three);
}

TEST(KyrMesh, UploadsTheCombinedBufferAndDownloadsItUnchanged) {
  const unsigned n = 3;
  float *positions, *textureCoordinates, *colors;
  unsigned int *elements;
  KyrMesh_allocateCPUBuffers(n, &positions, nullptr, &textureCoordinates, &colors, 3, &elements);
  // Distinct values in each array make a wrong offset or a mixed-up array show. The colours, such
  // as 1/3, are rounded floats, but they must come back bit for bit, so exact comparison is right.
  for (unsigned i = 0; i < n * 3; ++i) positions[i] = float(i) + .25f;
  for (unsigned i = 0; i < n * 2; ++i) textureCoordinates[i] = float(i) / 8;
  for (unsigned i = 0; i < n * 4; ++i) colors[i] = 1.f / float(i + 1);
  for (unsigned i = 0; i < 3; ++i) elements[i] = 2 - i;
  // Copies to compare with later, taken before the mesh gets the arrays.
  std::vector<float> p(positions, positions + n * 3), t(textureCoordinates, textureCoordinates + n * 2),
      c(colors, colors + n * 4);
  Held mesh(KyrMesh_makeFromCPUBuffers(n, positions, nullptr, textureCoordinates, colors, 3, elements,
                                       KyrMesh_IndividualTriangles));

  unsigned vertexCount = 0, elementCount = 0;
  GLuint combined = 0, elementBuffer = 0;
  // Starts at 1 so that the 0 expected below must come from the call.
  uint64_t normalOffset = 1, textureOffset = 0, colorOffset = 0;
  KyrMesh_getGPUBuffers(mesh.mesh, &vertexCount, &combined, &normalOffset, &textureOffset, &colorOffset,
                        &elementCount, &elementBuffer);
  EXPECT_NE(combined, 0u);
  EXPECT_NE(elementBuffer, 0u);
  EXPECT_EQ(normalOffset, 0u);  // no normals
  // The arrays lie one after another, with no gap for the missing normals. Three vertices take 36
  // bytes of positions, so texture coordinates start at 36; these take 24 bytes, so colours start
  // at 60.
  EXPECT_EQ(textureOffset, n * 12u);
  EXPECT_EQ(colorOffset, n * 12u + n * 8u);
  // Three indices of 4 bytes each.
  EXPECT_EQ(KyrMesh_getElementBufferSize(mesh.mesh), 12u);

  // A shallow copy has only the GL side and downloads it.
  Held shallow(KyrMesh_copyShallow(mesh.mesh));
  float *p2 = nullptr, *t2 = nullptr, *c2 = nullptr, *n2 = nullptr;
  unsigned *e2 = nullptr;
  KyrMesh_getCPUBuffers(shallow.mesh, &vertexCount, &p2, &n2, &t2, &c2, &elementCount, &e2);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(std::vector<float>(p2, p2 + n * 3), p);
  EXPECT_EQ(std::vector<float>(t2, t2 + n * 2), t);
  EXPECT_EQ(std::vector<float>(c2, c2 + n * 4), c);
  EXPECT_EQ(n2, nullptr);
  EXPECT_EQ(std::vector<unsigned>(e2, e2 + 3), (std::vector<unsigned>{2, 1, 0}));
}

TEST(KyrMesh, CopiesShareBuffersUntilBothAreGone) {
  float *positions, *colors;
  KyrMesh_allocateCPUBuffers(2, &positions, nullptr, nullptr, &colors, 0, nullptr);
  for (int i = 0; i < 8; ++i) colors[i] = .125f * float(i);
  KyrMesh original = KyrMesh_makeFromCPUBuffers(2, positions, nullptr, nullptr, colors, 0, nullptr, KyrMesh_Points);
  KyrMesh_retain(original);
  KyrMesh copy = KyrMesh_copy(original);
  KyrMesh_retain(copy);
  GLuint a = 0, b = 0;
  KyrMesh_getGPUBuffers(original, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr);
  KyrMesh_getGPUBuffers(copy, nullptr, &b, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The copy uses the same GL buffer rather than a second upload.
  EXPECT_EQ(a, b);
  // Only the original's share may go here; returning the buffer to the pool now would let it be
  // reused under the copy.
  KyrMesh_release(original);
  // The copy's buffer must still hold the data: its colours read back whole.
  float *copiedColors = nullptr;
  KyrMesh_getCPUBuffers(copy, nullptr, nullptr, nullptr, nullptr, &copiedColors, nullptr, nullptr);
  ASSERT_NE(copiedColors, nullptr);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(copiedColors[i], .125f * float(i));
  // Read just before the last release, so that the rise below comes from that release.
  uint64_t freeBefore = KyrGlPool_getStatistics().buffersFree;
  KyrMesh_release(copy);
  EXPECT_GT(KyrGlPool_getStatistics().buffersFree, freeBefore);  // now back in the pool
}

TEST(KyrMesh, ReplacingArraysUploadsAgain) {
  float *positions;
  KyrMesh_allocateCPUBuffers(1, &positions, nullptr, nullptr, nullptr, 0, nullptr);
  Held mesh(KyrMesh_makeFromCPUBuffers(1, positions, nullptr, nullptr, nullptr, 0, nullptr, KyrMesh_Points));
  float *replacement, *normals;
  KyrMesh_allocateCPUBuffers(2, &replacement, &normals, nullptr, nullptr, 0, nullptr);
  replacement[3] = 9;
  KyrMesh_setCPUBuffers(mesh.mesh, 2, replacement, normals, nullptr, nullptr, 0, nullptr);
  uint64_t normalOffset = 0;
  unsigned vertexCount = 0;
  KyrMesh_getGPUBuffers(mesh.mesh, &vertexCount, nullptr, &normalOffset, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(vertexCount, 2u);
  // Positions of two vertices take 2 * 12 = 24 bytes before the normals. An offset of 12 would
  // mean the old count of one vertex was still in use.
  EXPECT_EQ(normalOffset, 24u);
  // This mesh was given no texture coordinates, so there is nothing to remove.
  KyrMesh_removeTextureCoordinates(mesh.mesh);
}

TEST(KyrMesh, Bounds) {
  float m[16];
  // Moves by 1 along x, without turning, and scales by 2, 4 and 1. The cube has sides of 1 around
  // the origin, so its box becomes 2 by 4 by 1 with its centre at x = 1.
  KyrTransform_getMatrix(KyrTransform_makeEuler({1, 0, 0}, {0, 0, 0}, {2, 4, 1}), m);
  KyrBox box = KyrMesh_bounds(KyrMesh_makeCube(), m);
  EXPECT_FLOAT_EQ(box.center.x, 1);
  EXPECT_FLOAT_EQ(box.size.x, 2);
  EXPECT_FLOAT_EQ(box.size.y, 4);
  EXPECT_FLOAT_EQ(box.size.z, 1);
  // A null mesh gives a box of size 0 instead of failing.
  KyrBox none = KyrMesh_bounds(nullptr, m);
  EXPECT_EQ(none.size.x, 0);
}

TEST(KyrMesh, StockMeshesAreSharedAndNeverFreed) {
  KyrMesh quad = KyrMesh_makeQuad();
  EXPECT_EQ(KyrMesh_makeQuad(), quad);
  KyrMesh_retain(quad);
  KyrMesh_release(quad);
  KyrMesh_release(quad);  // singletons survive any number of releases
  // The position part is built with KyrPoint3d_getSummary, so a change to how points are shown
  // doesn't break this text.
  EXPECT_EQ(text(KyrMesh_getSummary(quad)),
            "<div>4 vertices, 2 triangles</div><div>with first position (" +
                text(KyrPoint3d_getSummary(KyrPoint3d{-.5f, -.5f, 0})) +
                ")</div><div>✓ positions</div><div>✓ normals</div><div>✓ texture coordinates</div>"
                "<div>◻ vertex colors</div>");
  unsigned vertexCount = 0, elementCount = 0;
  float *normals = nullptr;
  KyrMesh_getCPUBuffers(KyrMesh_makeQuadWithoutNormals(), &vertexCount, nullptr, &normals, nullptr, nullptr,
                        &elementCount, nullptr);
  EXPECT_EQ(normals, nullptr);
  KyrMesh_getCPUBuffers(KyrMesh_makeCube(), &vertexCount, nullptr, nullptr, nullptr, nullptr, &elementCount, nullptr);
  // Each of the six faces has four vertices of its own, 24 in all, and two triangles, which makes
  // 6 * 2 * 3 = 36 indices.
  EXPECT_EQ(vertexCount, 24u);
  EXPECT_EQ(elementCount, 36u);
  float *positions = nullptr;
  KyrMesh_getCPUBuffers(KyrMesh_makeEquilateralTriangle(), &vertexCount, &positions, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
  // With sides of 1 and the centre at the origin, the top corner lies 1/√3, about 0.577, above the
  // centre. The next check measures the side between the other two corners.
  EXPECT_NEAR(positions[1], 1 / std::sqrt(3.), 1e-6);  // first vertex at the top
  EXPECT_NEAR(std::hypot(positions[3] - positions[6], positions[4] - positions[7]), 1, 1e-6);
  EXPECT_EQ(KyrMesh_getElementAssemblyMethod(KyrMesh_makeEquilateralTriangle()), KyrMesh_TriangleStrip);
  EXPECT_EQ(KyrMesh_getFaceCullingGL(quad), GLenum(GL_BACK));
}

TEST(KyrMesh, SummariesOfOtherMeshes) {
  EXPECT_EQ(text(KyrMesh_getSummary(nullptr)), "Empty mesh");
  // Zero vertices need no arrays, and the result is still a mesh, with a summary different from
  // that of null.
  Held empty(KyrMesh_makeFromCPUBuffers(0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, KyrMesh_Points));
  EXPECT_EQ(text(KyrMesh_getSummary(empty.mesh)), "Mesh without any vertices");
  float *positions;
  KyrMesh_allocateCPUBuffers(1, &positions, nullptr, nullptr, nullptr, 0, nullptr);
  Held point(KyrMesh_makeFromCPUBuffers(1, positions, nullptr, nullptr, nullptr, 0, nullptr, KyrMesh_Points));
  // Counts of one use the singular for both the vertex and the primitive.
  EXPECT_NE(text(KyrMesh_getSummary(point.mesh)).find("<div>1 vertex, 1 point</div>"), std::string::npos);
}

TEST(KyrMesh, PointerJsonCarriesOneReference) {
  float *positions;
  KyrMesh_allocateCPUBuffers(1, &positions, nullptr, nullptr, nullptr, 0, nullptr);
  KyrMesh mesh = KyrMesh_makeFromCPUBuffers(1, positions, nullptr, nullptr, nullptr, 0, nullptr, KyrMesh_Points);
  KyrMesh_retain(mesh);
  json_object *js = KyrMesh_getJson(mesh);
  // One reference is the test's, the other belongs to the JSON object, which keeps the mesh alive
  // while its address travels as a number.
  EXPECT_EQ(KyrHeap_getReferenceCount(mesh), 2);
  EXPECT_EQ(KyrMesh_makeFromJson(js), mesh);
  // Reading adds no reference and uses none up; the JSON's own goes when the object is freed,
  // bringing the count back to 1. A reader that wants to keep the mesh must retain it before then.
  EXPECT_EQ(KyrMesh_makeFromJson(js), mesh);  // read twice, released once
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(mesh), 1);
  KyrMesh_release(mesh);
  json_object *forged = json_tokener_parse("{\"pointer\": 12345}");
  // A number that isn't the address of a live mesh gives null and must not be followed as a
  // pointer.
  EXPECT_EQ(KyrMesh_makeFromJson(forged), nullptr);
  json_object_put(forged);
  EXPECT_EQ(KyrMesh_getJson(nullptr), nullptr);
}

}  // namespace
