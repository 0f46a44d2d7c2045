// Mesh utilities: normals, projected texture coordinates, seams and unused vertices.

#include "library/KyrMeshUtility.h"

#include "common/KyrLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Derives vertex data for a mesh and edits its topology where a spherical projection needs it. A
// function wraps the mesh's CPU arrays in Arrays, leaves without changes when it lacks the input
// it needs, computes into freshly allocated arrays, points Arrays at them and hands the whole set
// back with store. VertexArrays comes in when the vertex count changes, so that normals, texture
// coordinates and colors stay in step with positions. The spherical projection runs in a fixed
// order: split vertices along the seam, compute coordinates, then drop vertices that no element
// uses. The cubic projections need normals to be present beforehand.
const char *KyrMeshUtility__moduleDetails =
    "{\"title\":\"KyrMeshUtility\",\"dependencies\":[\"KyrMesh\",\"KyrPoint3d\"]}";

namespace {

/// The mesh's CPU arrays as KyrMesh_getCPUBuffers gives them (still the mesh's).
struct Arrays {
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  float *normals = nullptr;
  float *textureCoordinates = nullptr;
  float *colors = nullptr;
  unsigned int elementCount = 0;
  unsigned int *elements = nullptr;

  explicit Arrays(KyrMesh mesh) {
    KyrMesh_getCPUBuffers(mesh, &vertexCount, &positions, &normals, &textureCoordinates, &colors,
                          &elementCount, &elements);
    // Treats a mesh without positions as having no vertices, so callers need a single test of
    // vertexCount before they read positions. The other arrays can still be null and are tested
    // where they are used.
    if (!positions)
      vertexCount = 0;
  }
  KyrPoint3d position(unsigned int i) const {
    return KyrPoint3d_makeFromArray(positions + 3 * i);
  }
  KyrPoint3d normal(unsigned int i) const {
    return KyrPoint3d_makeFromArray(normals + 3 * i);
  }
  bool inRange(unsigned int a, unsigned int b, unsigned int c) const {
    return a < vertexCount && b < vertexCount && c < vertexCount;
  }
  /// Writes the arrays back; those that differ from the mesh's replace (and free) them.
  void store(KyrMesh mesh) const {
    KyrMesh_setCPUBuffers(mesh, vertexCount, positions, normals, textureCoordinates, colors,
                          elementCount, elements);
  }
};

// Asks for at least one element, because malloc(0) may return NULL and a null array here means
// that the array is absent.
template <typename T>
T *allocate(size_t count) {
  return static_cast<T *>(malloc(std::max<size_t>(count, 1) * sizeof(T)));
}

template <typename T>
T *copyOf(const std::vector<T> &values) {
  T *array = allocate<T>(values.size());
  // data() of an empty vector may be null, which memcpy does not accept even for a size of 0.
  if (!values.empty())
    memcpy(array, values.data(), values.size() * sizeof(T));
  return array;
}

/// The per-vertex arrays as growable working copies (an absent array stays empty).
struct VertexArrays {
  std::vector<float> positions, normals, textureCoordinates, colors;
  // Kept apart from the vectors because an empty vector cannot tell an absent array from one that
  // has no vertices yet; append and into go by these flags.
  bool hasNormals = false, hasTextureCoordinates = false, hasColors = false;

  /// No vertices, with the same arrays present as in `shape`.
  static VertexArrays emptyLike(const VertexArrays &shape) {
    VertexArrays empty;
    empty.hasNormals = shape.hasNormals;
    empty.hasTextureCoordinates = shape.hasTextureCoordinates;
    empty.hasColors = shape.hasColors;
    return empty;
  }
  explicit VertexArrays(const Arrays &m)
      : hasNormals(m.normals), hasTextureCoordinates(m.textureCoordinates), hasColors(m.colors) {
    // Floats per vertex are 3 for positions and normals, 2 for texture coordinates and 4 for
    // colors. append uses the same sizes. Widening to size_t keeps the product from wrapping at 32
    // bits.
    positions.assign(m.positions, m.positions + 3 * size_t(m.vertexCount));
    if (hasNormals)
      normals.assign(m.normals, m.normals + 3 * size_t(m.vertexCount));
    if (hasTextureCoordinates)
      textureCoordinates.assign(m.textureCoordinates,
                                m.textureCoordinates + 2 * size_t(m.vertexCount));
    if (hasColors)
      colors.assign(m.colors, m.colors + 4 * size_t(m.vertexCount));
  }
  unsigned int count() const { return unsigned(positions.size() / 3); }
  /// Appends a copy of vertex i of `from` (every array this one has).
  void append(const VertexArrays &from, unsigned int i) {
    auto take = [i](std::vector<float> &to, const std::vector<float> &source, size_t size) {
      to.insert(to.end(), source.begin() + i * size, source.begin() + (i + 1) * size);
    };
    take(positions, from.positions, 3);
    if (hasNormals)
      take(normals, from.normals, 3);
    if (hasTextureCoordinates)
      take(textureCoordinates, from.textureCoordinates, 2);
    if (hasColors)
      take(colors, from.colors, 4);
  }
  /// Fresh arrays for the mesh (NULL for the absent ones).
  void into(Arrays &m) const {
    m.vertexCount = count();
    m.positions = copyOf(positions);
    m.normals = hasNormals ? copyOf(normals) : nullptr;
    m.textureCoordinates = hasTextureCoordinates ? copyOf(textureCoordinates) : nullptr;
    m.colors = hasColors ? copyOf(colors) : nullptr;
  }

 private:
  VertexArrays() = default;
};

struct Box {
  KyrPoint3d smallest, largest;
  KyrPoint3d center() const {
    return {(smallest.x + largest.x) / 2, (smallest.y + largest.y) / 2,
            (smallest.z + largest.z) / 2};
  }
  /// The position's coordinates in the box, 0 to 1 on each axis.
  KyrPoint3d unit(KyrPoint3d p) const {
    return {(p.x - smallest.x) / (largest.x - smallest.x),
            (p.y - smallest.y) / (largest.y - smallest.y),
            (p.z - smallest.z) / (largest.z - smallest.z)};
  }
};

// Needs at least one vertex, as the box starts from vertex 0; callers test vertexCount first.
// Starting from a real vertex keeps the origin out of the box when the mesh lies away from it.
Box boundsOf(const Arrays &m) {
  Box box{m.position(0), m.position(0)};
  for (unsigned int i = 1; i < m.vertexCount; ++i) {
    KyrPoint3d p = m.position(i);
    box.smallest = {std::min(box.smallest.x, p.x), std::min(box.smallest.y, p.y),
                    std::min(box.smallest.z, p.z)};
    box.largest = {std::max(box.largest.x, p.x), std::max(box.largest.y, p.y),
                   std::max(box.largest.z, p.z)};
  }
  return box;
}

/// The cubic projection of a position on the given face.
void cubicCoordinates(KyrMeshUtility_Plane face, const Box &box, KyrPoint3d position, float *uv) {
  KyrPoint3d p = box.unit(position);
  // Drops the axis the face looks along and uses the other two. In a box from 0 to 2 on each axis,
  // the position (2, 0.5, 1) on an X face gives uv (0.5, 0.25). Opposite faces share one mapping,
  // so seen from outside one is the mirror image of the other.
  switch (face) {
    case KyrMeshUtility_PlanePositiveX:
    case KyrMeshUtility_PlaneNegativeX:
      uv[0] = p.z, uv[1] = p.y;
      break;
    case KyrMeshUtility_PlanePositiveY:
    case KyrMeshUtility_PlaneNegativeY:
      uv[0] = p.x, uv[1] = p.z;
      break;
    default:
      uv[0] = p.x, uv[1] = p.y;
      break;
  }
}

}  // namespace

// Either output pointer may be NULL. When the result is false, neither output is written.
bool KyrMeshUtility_bounds(KyrMesh mesh, KyrPoint3d *smallest, KyrPoint3d *largest) {
  Arrays m(mesh);
  if (!m.vertexCount)
    return false;
  Box box = boundsOf(m);
  if (smallest)
    *smallest = box.smallest;
  if (largest)
    *largest = box.largest;
  return true;
}

KyrMeshUtility_Plane KyrMeshUtility_calculateBestPlane(KyrPoint3d normal) {
  float x = std::fabs(normal.x), y = std::fabs(normal.y), z = std::fabs(normal.z);
  // The comparisons are strict, so a tie for the largest component falls through to Z: (1, 1, 0)
  // gives PositiveZ. A normal of NaN components, as calculateNormals leaves on unused vertices,
  // fails every comparison and gives PositiveZ too.
  if (x > y && x > z)
    return normal.x < 0 ? KyrMeshUtility_PlaneNegativeX : KyrMeshUtility_PlanePositiveX;
  if (y > x && y > z)
    return normal.y < 0 ? KyrMeshUtility_PlaneNegativeY : KyrMeshUtility_PlanePositiveY;
  return normal.z < 0 ? KyrMeshUtility_PlaneNegativeZ : KyrMeshUtility_PlanePositiveZ;
}

void KyrMeshUtility_calculateNormals(KyrMesh mesh) {
  if (KyrMesh_getElementAssemblyMethod(mesh) != KyrMesh_IndividualTriangles) {
    KYR_LOG("KyrMeshUtility_calculateNormals() requires element assembly method "
            "KyrMesh_IndividualTriangles.");
    return;
  }
  Arrays m(mesh);
  if (!m.vertexCount)
    return;

  // Sum and number of the face normals that touch each vertex. Each face normal is scaled to
  // length 1 before it is added, so a small triangle weighs as much as a large one.
  std::vector<KyrPoint3d> sums(m.vertexCount, KyrPoint3d{0, 0, 0});
  std::vector<unsigned int> counts(m.vertexCount, 0);
  auto addTriangle = [&](unsigned int a, unsigned int b, unsigned int c) {
    if (!m.inRange(a, b, c))
      return;
    KyrPoint3d pa = m.position(a);
    // Corner order decides the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping
    // the last two corners flips it.
    KyrPoint3d n = KyrPoint3d_normalize(
        KyrPoint3d_crossProduct(KyrPoint3d_subtract(m.position(b), pa), KyrPoint3d_subtract(m.position(c), pa)));
    for (unsigned int v : {a, b, c}) {
      sums[v] = {sums[v].x + n.x, sums[v].y + n.y, sums[v].z + n.z};
      ++counts[v];
    }
  };
  // Without elements, consecutive vertices form the triangles. In both loops one or two entries
  // left over at the end are ignored.
  if (m.elements && m.elementCount)
    for (unsigned int i = 0; i + 2 < m.elementCount; i += 3)
      addTriangle(m.elements[i], m.elements[i + 1], m.elements[i + 2]);
  else
    for (unsigned int i = 0; i + 2 < m.vertexCount; i += 3)
      addTriangle(i, i + 1, i + 2);

  float *normals = allocate<float>(3 * size_t(m.vertexCount));
  for (unsigned int v = 0; v < m.vertexCount; ++v) {
    float count = float(counts[v]);  // 0 for an unused vertex: 0 / 0
    // A plain mean that is not scaled back to length 1: faces (1,0,0) and (0,1,0) give
    // (0.5,0.5,0).
    normals[3 * v] = sums[v].x / count;
    normals[3 * v + 1] = sums[v].y / count;
    normals[3 * v + 2] = sums[v].z / count;
  }
  m.normals = normals;
  m.store(mesh);
}

// Splits vertices where the angle atan2(z, x) around the center jumps from -pi to pi, which is the
// half-plane of negative x at z = 0. For an edge that crosses it, the end with negative z gets a
// copy appended after the original vertices, and this triangle alone is pointed at the copy.
void KyrMeshUtility_insertSeam(KyrMesh mesh) {
  Arrays m(mesh);
  if (!m.vertexCount || !m.elementCount || !m.elements)
    return;
  const KyrPoint3d center = boundsOf(m).center();
  const KyrPoint3d north{0, 1, 0}, south{0, -1, 0};

  // Copies are taken from this untouched set, because append cannot read from the object it grows.
  const VertexArrays original(m);
  VertexArrays working = original;
  std::vector<unsigned int> elements(m.elements, m.elements + m.elementCount);
  for (unsigned int t = 0; t + 2 < m.elementCount; t += 3) {
    // Corners are read from the mesh's elements rather than the edited list, whose entries may
    // already name appended vertices that m.position cannot reach.
    const unsigned int *corner = m.elements + t;
    if (!m.inRange(corner[0], corner[1], corner[2])) {
      KYR_LOG("Triangle indices are referencing out of bounds vertices. (%u, %u, %u)  Vertex "
              "Count: %u",
              corner[0], corner[1], corner[2], m.vertexCount);
      continue;
    }
    for (unsigned int k = 0; k < 3; ++k) {
      unsigned int next = (k + 1) % 3;
      unsigned int a = corner[k], b = corner[next];
      KyrPoint3d na = KyrPoint3d_normalize(KyrPoint3d_subtract(m.position(a), center));
      KyrPoint3d nb = KyrPoint3d_normalize(KyrPoint3d_subtract(m.position(b), center));
      // A pole has no angle around the axis, so an edge that touches one is not counted as
      // crossing the seam.
      if (KyrPoint3d_areEqual(na, north) || KyrPoint3d_areEqual(na, south) ||
          KyrPoint3d_areEqual(nb, north) || KyrPoint3d_areEqual(nb, south))
        continue;
      if (na.x < 0 && na.z < 0 && nb.z >= 0) {
        elements[t + k] = working.count();
        working.append(original, a);
      }
      // The same test for the other end. A corner whose two edges both cross is copied twice; the
      // later index replaces the earlier one and leaves that copy unused, for
      // calculateSphericalUVs to remove.
      if (nb.x < 0 && nb.z < 0 && na.z >= 0) {
        elements[t + next] = working.count();
        working.append(original, b);
      }
    }
  }
  working.into(m);
  m.elements = copyOf(elements);
  m.store(mesh);
}

void KyrMeshUtility_calculateSphericalUVs(KyrMesh mesh) {
  // Read before the seam is inserted, because vertices from this index on are later recognized as
  // seam copies.
  const unsigned int originalCount = Arrays(mesh).vertexCount;
  const bool triangles = KyrMesh_getElementAssemblyMethod(mesh) == KyrMesh_IndividualTriangles;
  if (triangles)
    KyrMeshUtility_insertSeam(mesh);
  // Fetched anew, since insertSeam has replaced the mesh's arrays and changed the vertex count.
  Arrays m(mesh);
  if (!m.vertexCount)
    return;

  const KyrPoint3d center = boundsOf(m).center();
  float *uvs = allocate<float>(2 * size_t(m.vertexCount));
  for (unsigned int i = 0; i < m.vertexCount; ++i) {
    KyrPoint3d d = KyrPoint3d_normalize(KyrPoint3d_subtract(m.position(i), center));
    // Rounding may take a unit component a hair past 1; asin would give no number there.
    float y = std::clamp(d.y, -1.0f, 1.0f);
    // On the negative x side, u is near 1 just below z = 0 and near 0 just above it. A vertex at
    // 0.95 therefore has a copy at -0.05, which joins smoothly to neighbors near 0.
    float u = 1 - (std::atan2(d.z, d.x) / 6.2831855f + 0.5f);
    // Rises from 0 at the bottom pole through 0.5 at the equator to 1 at the top.
    float v = 1 - (std::asin(y) / -3.1415927f + 0.5f);
    uvs[2 * i] = i >= originalCount ? u - 1 : u;  // a seam copy continues past the edge
    uvs[2 * i + 1] = v;
  }
  // Seam copies can lie below 0, so both coordinates are stretched to fill 0 to 1. With u running
  // from -0.05 to 0.95, those ends become 0 and 1.
  float smallest[2] = {uvs[0], uvs[1]}, largest[2] = {uvs[0], uvs[1]};
  for (unsigned int i = 1; i < m.vertexCount; ++i)
    for (int c = 0; c < 2; ++c) {
      smallest[c] = std::min(smallest[c], uvs[2 * i + c]);
      largest[c] = std::max(largest[c], uvs[2 * i + c]);
    }
  for (unsigned int i = 0; i < m.vertexCount; ++i)
    for (int c = 0; c < 2; ++c)
      uvs[2 * i + c] = (uvs[2 * i + c] - smallest[c]) / (largest[c] - smallest[c]);
  m.textureCoordinates = uvs;
  m.store(mesh);

  // Must come after the coordinates are computed, because removal renumbers vertices and the test
  // against originalCount would no longer find the copies. A mesh that gained no copies skips this
  // and keeps any unused vertices it had.
  if (triangles && m.vertexCount > originalCount)
    KyrMeshUtility_removeUnusedVertices(mesh);
}

void KyrMeshUtility_removeUnusedVertices(KyrMesh mesh) {
  Arrays m(mesh);
  if (!m.vertexCount || !m.elementCount || !m.elements)
    return;
  std::vector<unsigned int> sorted(m.elements, m.elements + m.elementCount);
  std::sort(sorted.begin(), sorted.end());
  // Renumbering elements that name no vertex would point them at real vertices.
  if (sorted.back() >= m.vertexCount)
    return;

  // Every index between two consecutive element values is unused; those above the largest
  // value are kept.
  std::vector<unsigned int> unused;
  // Starting at -1 makes indices before the smallest value count as a gap. Repeated values add
  // nothing, and the list comes out ascending, as the binary search and the single pass below
  // require.
  long previous = -1;
  for (unsigned int value : sorted) {
    for (long i = previous + 1; i < long(value); ++i)
      unused.push_back(unsigned(i));
    previous = value;
  }
  if (unused.empty())
    return;

  unsigned int *elements = allocate<unsigned int>(m.elementCount);
  for (unsigned int i = 0; i < m.elementCount; ++i) {
    unsigned int e = m.elements[i];
    // Moves an element down by the number of unused indices below it. With elements 0, 2, 5 the
    // unused ones are 1, 3, 4, so 2 becomes 1 and 5 becomes 2.
    elements[i] = e - unsigned(std::lower_bound(unused.begin(), unused.end(), e) - unused.begin());
  }
  const VertexArrays all(m);
  VertexArrays kept = VertexArrays::emptyLike(all);
  auto nextUnused = unused.begin();
  // Keeps vertices in their old order, which is what makes their new positions match the
  // renumbered elements.
  for (unsigned int v = 0; v < m.vertexCount; ++v) {
    if (nextUnused != unused.end() && *nextUnused == v) {
      ++nextUnused;
      continue;
    }
    kept.append(all, v);
  }
  kept.into(m);
  m.elements = elements;
  m.store(mesh);
}

void KyrMeshUtility_calculateCubicUVs(KyrMesh mesh) {
  Arrays m(mesh);
  if (!m.vertexCount || !m.normals)
    return;
  const Box box{boundsOf(m)};
  float *uvs = allocate<float>(2 * size_t(m.vertexCount));
  // Each vertex chooses its face from its own normal, so the corners of one triangle can be
  // projected on different faces.
  for (unsigned int i = 0; i < m.vertexCount; ++i)
    cubicCoordinates(KyrMeshUtility_calculateBestPlane(m.normal(i)), box, m.position(i),
                     uvs + 2 * i);
  m.textureCoordinates = uvs;
  m.store(mesh);
}

void KyrMeshUtility_calculateCubicUVsPerTriangle(KyrMesh mesh) {
  Arrays m(mesh);
  if (!m.vertexCount || !m.normals || !m.elementCount || !m.elements)
    return;
  const Box box{boundsOf(m)};
  float *uvs = allocate<float>(2 * size_t(m.vertexCount));
  // Vertices that no valid triangle uses keep (0, 0).
  std::fill(uvs, uvs + 2 * size_t(m.vertexCount), 0.0f);
  for (unsigned int t = 0; t + 2 < m.elementCount; t += 3) {
    const unsigned int *corner = m.elements + t;
    if (!m.inRange(corner[0], corner[1], corner[2]))
      continue;
    // The averaged corner normals choose one face for the whole triangle. A vertex shared by
    // triangles with different faces ends up with the coordinates of the last one in element
    // order, since each triangle overwrites them.
    KyrPoint3d sum{0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      KyrPoint3d n = m.normal(corner[k]);
      sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
    KyrMeshUtility_Plane face =
        KyrMeshUtility_calculateBestPlane(KyrPoint3d{sum.x / 3, sum.y / 3, sum.z / 3});
    for (int k = 0; k < 3; ++k)
      cubicCoordinates(face, box, m.position(corner[k]), uvs + 2 * corner[k]);
  }
  m.textureCoordinates = uvs;
  m.store(mesh);
}
