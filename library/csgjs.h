#pragma once
// Constructive solid geometry on closed triangle models: union, intersection and difference
// through binary space partitioning trees. Each model becomes a tree of planes whose leaves
// separate inside from outside; each model's polygons are clipped against the other's tree
// and the surviving polygons form the result.
//
// Self-contained: no dependency on the rest of the program. Every operation takes the plane
// tolerance (epsilon), which only enters the classification of a vertex against a plane. No
// walk over a tree recurses: each uses a first-in, first-out work list, so the depth of a tree
// costs heap memory, never stack.
//
// Values are plain and copied; dynamic arrays own their elements. A tree is owned by its root
// node; trees live only inside one operation. Concurrent operations on different models do not
// interact; a single tree is not safe for concurrent use.

#include <cstdint>
#include <memory>
#include <vector>

extern const char *csgjs__moduleDetails;

struct csgjs_vector {
  float x = 0, y = 0, z = 0;
};

inline csgjs_vector operator+(csgjs_vector a, csgjs_vector b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline csgjs_vector operator-(csgjs_vector a, csgjs_vector b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline csgjs_vector operator*(csgjs_vector a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline csgjs_vector operator-(csgjs_vector a) { return {-a.x, -a.y, -a.z}; }
float csgjs_dot(csgjs_vector a, csgjs_vector b);
csgjs_vector csgjs_cross(csgjs_vector a, csgjs_vector b);
/// The square root of the dot product with itself.
float csgjs_length(csgjs_vector a);
/// a + (b - a) t.
csgjs_vector lerp(csgjs_vector a, csgjs_vector b, float t);

struct csgjs_vertex {
  csgjs_vector pos;
  csgjs_vector normal;
  csgjs_vector uv;  ///< the third component travels along unused
};

struct csgjs_polygon;

/// The points p with dot(normal, p) = w. The default plane is all zeros (not ok).
struct csgjs_plane {
  csgjs_vector normal;
  float w = 0;

  csgjs_plane() = default;
  /// Through three points: normal = cross(b - a, c - a) divided by its length.
  csgjs_plane(csgjs_vector a, csgjs_vector b, csgjs_vector c);
  /// Whether the normal's length is above 0 (false for a zero or not-a-number normal).
  bool ok() const;
  void flip();
  /// Appends the polygon, or its pieces, to the four lists. Coplanar polygons go to
  /// `coplanarFront` when they face the plane's way, else to `coplanarBack`.
  void splitPolygon(const csgjs_polygon &polygon, std::vector<csgjs_polygon> &coplanarFront,
                    std::vector<csgjs_polygon> &coplanarBack, std::vector<csgjs_polygon> &front,
                    std::vector<csgjs_polygon> &back, float epsilon) const;
};

struct csgjs_polygon {
  std::vector<csgjs_vertex> vertices;
  csgjs_plane plane;

  csgjs_polygon() = default;
  /// Its plane is the plane through the first three positions.
  explicit csgjs_polygon(std::vector<csgjs_vertex> vertices);
  /// Reverses the vertex order, negates every vertex normal and flips the plane.
  void flip();
};

/// A node of a BSP tree: the polygons lying in its plane, and the subtrees in front of and
/// behind it. A new node is all zeros. Destroying a node destroys its subtree, iteratively.
struct csgjs_csgnode {
  std::vector<csgjs_polygon> polygons;
  std::unique_ptr<csgjs_csgnode> front;
  std::unique_ptr<csgjs_csgnode> back;
  csgjs_plane plane;

  csgjs_csgnode() = default;
  ~csgjs_csgnode();
  csgjs_csgnode(const csgjs_csgnode &) = delete;
  csgjs_csgnode &operator=(const csgjs_csgnode &) = delete;

  /// A new tree of the same shape with copies of every node's polygons and plane.
  std::unique_ptr<csgjs_csgnode> clone() const;
  /// Every node's polygons become `other.clipPolygons` of them.
  void clipTo(const csgjs_csgnode &other, float epsilon);
  /// Solid and empty space trade places: every polygon and plane flipped, front and back
  /// swapped.
  void invert();
  /// Pushes the polygons down through the tree, growing nodes where a branch ends.
  void build(const std::vector<csgjs_polygon> &list, float epsilon);
  /// The pieces of the polygons that lie outside the solid this tree bounds.
  std::vector<csgjs_polygon> clipPolygons(const std::vector<csgjs_polygon> &list,
                                          float epsilon) const;
  /// Every polygon of the tree, node by node in breadth-first order (front before back).
  std::vector<csgjs_polygon> allPolygons() const;
};

/// Triangles as vertices and indices taken in threes.
struct csgjs_model {
  std::vector<csgjs_vertex> vertices;
  std::vector<int32_t> indices;
};

/// One polygon per complete index triple, in index order. A triple that names a vertex
/// outside the model is passed over.
std::vector<csgjs_polygon> csgjs_modelToPolygons(const csgjs_model &model);

// Tree operations: new trees; a and b are left unchanged.
std::unique_ptr<csgjs_csgnode> csg_union(const csgjs_csgnode &a, const csgjs_csgnode &b,
                                         float epsilon);
std::unique_ptr<csgjs_csgnode> csg_intersect(const csgjs_csgnode &a, const csgjs_csgnode &b,
                                             float epsilon);
/// a minus b.
std::unique_ptr<csgjs_csgnode> csg_subtract(const csgjs_csgnode &a, const csgjs_csgnode &b,
                                            float epsilon);

typedef std::unique_ptr<csgjs_csgnode> (*csgjs_treeOperation)(const csgjs_csgnode &a,
                                                              const csgjs_csgnode &b,
                                                              float epsilon);
/// Builds a tree of each model, applies the tree operation and triangulates the resulting
/// polygons as fans; no vertex is shared between triangles.
csgjs_model csgjs_operation(const csgjs_model &a, const csgjs_model &b,
                            csgjs_treeOperation operation, float epsilon);

csgjs_model csgjs_union(const csgjs_model &a, const csgjs_model &b, float epsilon);
csgjs_model csgjs_intersection(const csgjs_model &a, const csgjs_model &b, float epsilon);
/// a minus b.
csgjs_model csgjs_difference(const csgjs_model &a, const csgjs_model &b, float epsilon);
