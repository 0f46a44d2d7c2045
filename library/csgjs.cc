// Constructive solid geometry with BSP trees, walked with first-in, first-out work lists.

#include "library/csgjs.h"

#include <cmath>
#include <deque>
#include <utility>

// Combines two triangle meshes into their union, intersection or difference. csgjs_operation turns
// each model into polygons, builds a BSP tree from them, lets the chosen tree operation clip the
// two trees against each other, and cuts the surviving polygons back into triangles. The sorting
// rests on splitPolygon, which build and clipPolygons both use to send pieces to the front or back
// of a node's plane. Front means outside the solid and back means inside, so inverting a tree
// exchanges solid and empty space. The tree operations work on clones and leave their inputs
// unchanged.
const char *csgjs__moduleDetails = "{\"title\":\"CSGJS\"}";

namespace {

// The values are bits: Front | Back is Spanning, and Coplanar adds nothing. Combining the sides of
// all vertices with OR therefore classifies the whole polygon.
enum Side : int { Coplanar = 0, Front = 1, Back = 2, Spanning = 3 };

csgjs_vertex interpolate(const csgjs_vertex &a, const csgjs_vertex &b, float t) {
  return {lerp(a.pos, b.pos, t), lerp(a.normal, b.normal, t), lerp(a.uv, b.uv, t)};
}

void append(std::vector<csgjs_polygon> &to, std::vector<csgjs_polygon> &&from) {
  // An empty target takes over the whole vector, which spares moving the polygons one by one.
  if (to.empty())
    to = std::move(from);
  else
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

/// The plane a node takes from the polygons that reach it first: that of the first polygon
/// whose plane is usable. A degenerate (zero-area) polygon has no usable plane; taking its
/// plane would leave every polygon of the branch unsorted in one node, which then clips
/// nothing. With no usable plane at all, the first polygon's is taken as it is.
csgjs_plane firstUsablePlane(const std::vector<csgjs_polygon> &polygons) {
  // Relies on a non-empty list, because the fallback reads its first element; build queues no
  // empty lists.
  for (const csgjs_polygon &polygon : polygons)
    if (polygon.plane.ok())
      return polygon.plane;
  return polygons.front().plane;
}

}  // namespace

float csgjs_dot(csgjs_vector a, csgjs_vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

csgjs_vector csgjs_cross(csgjs_vector a, csgjs_vector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float csgjs_length(csgjs_vector a) { return std::sqrt(csgjs_dot(a, a)); }

csgjs_vector lerp(csgjs_vector a, csgjs_vector b, float t) { return a + (b - a) * t; }

// Planes.

csgjs_plane::csgjs_plane(csgjs_vector a, csgjs_vector b, csgjs_vector c) {
  // The normal follows the right-hand rule: seen from the front, a, b, c run counter-clockwise.
  csgjs_vector n = csgjs_cross(b - a, c - a);
  // Three points on one line give a zero-length cross product; 0 times infinity is then NaN, and
  // ok() reports the plane as unusable.
  normal = n * (1.0f / csgjs_length(n));
  w = csgjs_dot(normal, a);
}

// Rejects both a zero normal and a NaN one, since any comparison with NaN is false.
bool csgjs_plane::ok() const { return csgjs_length(normal) > 0.0f; }

void csgjs_plane::flip() {
  // Both parts change sign together, so the plane keeps its place and only its front and back are
  // exchanged.
  normal = -normal;
  w = -w;
}

void csgjs_plane::splitPolygon(const csgjs_polygon &polygon,
                               std::vector<csgjs_polygon> &coplanarFront,
                               std::vector<csgjs_polygon> &coplanarBack,
                               std::vector<csgjs_polygon> &front, std::vector<csgjs_polygon> &back,
                               float epsilon) const {
  const std::vector<csgjs_vertex> &vertices = polygon.vertices;
  std::vector<int> sides(vertices.size());
  int polygonSide = Coplanar;
  for (size_t i = 0; i < vertices.size(); ++i) {
    // The signed distance from the plane, as the normal has unit length. Distances within epsilon
    // count as on the plane, which keeps rounding errors from cutting off slivers.
    float t = csgjs_dot(normal, vertices[i].pos) - w;
    sides[i] = t < -epsilon ? Back : (t > epsilon ? Front : Coplanar);
    // Sides Front, Front, Back give 1 | 1 | 2 = 3, Spanning; Front with Coplanar stays Front, so a
    // polygon that merely touches the plane is not cut.
    polygonSide |= sides[i];
  }

  switch (polygonSide) {
    // The direction of the polygon's own plane decides the list. Callers may pass the same vector
    // for several lists, as build and clipPolygons do.
    case Coplanar:
      (csgjs_dot(normal, polygon.plane.normal) > 0 ? coplanarFront : coplanarBack)
          .push_back(polygon);
      return;
    case Front:
      front.push_back(polygon);
      return;
    case Back:
      back.push_back(polygon);
      return;
  }

  std::vector<csgjs_vertex> f, b;
  for (size_t i = 0; i < vertices.size(); ++i) {
    size_t j = (i + 1) % vertices.size();
    const csgjs_vertex &vi = vertices[i];
    const csgjs_vertex &vj = vertices[j];
    // A vertex on the plane passes this test and the next, so it goes to both halves.
    if (sides[i] != Back)
      f.push_back(vi);
    if (sides[i] != Front)
      b.push_back(vi);
    // Holds only for an edge with one end in front and the other behind. Both ends are more than
    // epsilon away on opposite sides, so the divisor below is not zero.
    if ((sides[i] | sides[j]) == Spanning) {
      // The fraction of the way from vi to vj at which the edge meets the plane: distances 3 and
      // -1 give -3 / -4 = 0.75.
      float t = (w - csgjs_dot(normal, vi.pos)) / csgjs_dot(normal, vj.pos - vi.pos);
      csgjs_vertex v = interpolate(vi, vj, t);
      f.push_back(v);
      b.push_back(v);
    }
  }
  // A half with fewer than three vertices has no area and is dropped. The constructor computes the
  // new polygon's plane from its first three vertices.
  if (f.size() >= 3)
    front.emplace_back(std::move(f));
  if (b.size() >= 3)
    back.emplace_back(std::move(b));
}

// Polygons.

csgjs_polygon::csgjs_polygon(std::vector<csgjs_vertex> list) : vertices(std::move(list)) {
  // Any further vertices are taken to lie in the same plane. With fewer than three, the plane
  // keeps its default value.
  if (vertices.size() >= 3)
    plane = csgjs_plane(vertices[0].pos, vertices[1].pos, vertices[2].pos);
}

void csgjs_polygon::flip() {
  // Reversing the order turns the face around; the vertex normals and the stored plane have to
  // follow, or lighting and sorting would disagree with the winding.
  std::vector<csgjs_vertex> reversed(vertices.rbegin(), vertices.rend());
  for (csgjs_vertex &vertex : reversed)
    vertex.normal = -vertex.normal;
  vertices = std::move(reversed);
  plane.flip();
}

// Nodes.

csgjs_csgnode::~csgjs_csgnode() {
  // Detach every descendant first, so that each is destroyed without children of its own.
  std::vector<std::unique_ptr<csgjs_csgnode>> descendants;
  if (front)
    descendants.push_back(std::move(front));
  if (back)
    descendants.push_back(std::move(back));
  // Recursive destruction would use stack for each level, and a BSP tree can be as deep as it has
  // nodes. The loop goes by index because the vector grows while it runs; node points to the heap
  // object and survives a reallocation.
  for (size_t i = 0; i < descendants.size(); ++i) {
    csgjs_csgnode *node = descendants[i].get();
    if (node->front)
      descendants.push_back(std::move(node->front));
    if (node->back)
      descendants.push_back(std::move(node->back));
  }
}

std::unique_ptr<csgjs_csgnode> csgjs_csgnode::clone() const {
  auto root = std::make_unique<csgjs_csgnode>();
  // Each entry pairs a source node with its copy, which already hangs in the new tree, so the raw
  // pointers stay valid while the queue is worked off.
  std::deque<std::pair<const csgjs_csgnode *, csgjs_csgnode *>> work{{this, root.get()}};
  while (!work.empty()) {
    auto [source, copy] = work.front();
    work.pop_front();
    copy->polygons = source->polygons;
    copy->plane = source->plane;
    if (source->front) {
      copy->front = std::make_unique<csgjs_csgnode>();
      work.emplace_back(source->front.get(), copy->front.get());
    }
    if (source->back) {
      copy->back = std::make_unique<csgjs_csgnode>();
      work.emplace_back(source->back.get(), copy->back.get());
    }
  }
  return root;
}

void csgjs_csgnode::clipTo(const csgjs_csgnode &other, float epsilon) {
  std::deque<csgjs_csgnode *> work{this};
  while (!work.empty()) {
    csgjs_csgnode *node = work.front();
    work.pop_front();
    // Keeps only the parts outside the other solid. The planes and children of this tree stay as
    // they are, even where a node ends up without polygons.
    node->polygons = other.clipPolygons(node->polygons, epsilon);
    if (node->front)
      work.push_back(node->front.get());
    if (node->back)
      work.push_back(node->back.get());
  }
}

void csgjs_csgnode::invert() {
  std::deque<csgjs_csgnode *> work{this};
  while (!work.empty()) {
    csgjs_csgnode *node = work.front();
    work.pop_front();
    for (csgjs_polygon &polygon : node->polygons)
      polygon.flip();
    node->plane.flip();
    // With the plane turned, what lay in front now lies behind, so the children have to change
    // places as well.
    std::swap(node->front, node->back);
    if (node->front)
      work.push_back(node->front.get());
    if (node->back)
      work.push_back(node->back.get());
  }
}

void csgjs_csgnode::build(const std::vector<csgjs_polygon> &list, float epsilon) {
  if (list.empty())
    return;
  std::deque<std::pair<csgjs_csgnode *, std::vector<csgjs_polygon>>> work;
  work.emplace_back(this, list);
  while (!work.empty()) {
    // The entry is moved into locals before pop_front destroys it.
    auto [node, polygons] = std::move(work.front());
    work.pop_front();
    // A node that already has a plane keeps it, so build can also add polygons to a finished tree,
    // as the tree operations do.
    if (!node->plane.ok())
      node->plane = firstUsablePlane(polygons);
    std::vector<csgjs_polygon> frontList, backList;
    for (const csgjs_polygon &polygon : polygons)
      node->plane.splitPolygon(polygon, node->polygons, node->polygons, frontList, backList,
                               epsilon);
    // Children are made only for polygons that exist, so a missing child means that nothing lay on
    // that side.
    if (!frontList.empty()) {
      if (!node->front)
        node->front = std::make_unique<csgjs_csgnode>();
      work.emplace_back(node->front.get(), std::move(frontList));
    }
    if (!backList.empty()) {
      if (!node->back)
        node->back = std::make_unique<csgjs_csgnode>();
      work.emplace_back(node->back.get(), std::move(backList));
    }
  }
}

std::vector<csgjs_polygon> csgjs_csgnode::clipPolygons(const std::vector<csgjs_polygon> &list,
                                                       float epsilon) const {
  std::vector<csgjs_polygon> result;
  std::deque<std::pair<const csgjs_csgnode *, std::vector<csgjs_polygon>>> work;
  work.emplace_back(this, list);
  while (!work.empty()) {
    auto [node, polygons] = std::move(work.front());
    work.pop_front();
    // A node without a usable plane cannot tell inside from outside and keeps everything; clipping
    // against an empty tree therefore changes nothing.
    if (!node->plane.ok()) {
      append(result, std::move(polygons));
      continue;
    }
    std::vector<csgjs_polygon> frontList, backList;
    for (const csgjs_polygon &polygon : polygons)
      node->plane.splitPolygon(polygon, frontList, backList, frontList, backList, epsilon);
    // Without a front child, the front pieces are outside the solid and survive.
    if (node->front)
      work.emplace_back(node->front.get(), std::move(frontList));
    else
      append(result, std::move(frontList));
    // Without a back child the back list lies inside the solid and is dropped.
    if (node->back)
      work.emplace_back(node->back.get(), std::move(backList));
  }
  return result;
}

std::vector<csgjs_polygon> csgjs_csgnode::allPolygons() const {
  std::vector<csgjs_polygon> result;
  std::deque<const csgjs_csgnode *> work{this};
  while (!work.empty()) {
    const csgjs_csgnode *node = work.front();
    work.pop_front();
    result.insert(result.end(), node->polygons.begin(), node->polygons.end());
    if (node->front)
      work.push_back(node->front.get());
    if (node->back)
      work.push_back(node->back.get());
  }
  return result;
}

// Tree operations.

namespace {

std::unique_ptr<csgjs_csgnode> treeOf(const std::vector<csgjs_polygon> &polygons, float epsilon) {
  auto node = std::make_unique<csgjs_csgnode>();
  node->build(polygons, epsilon);
  return node;
}

}  // namespace

std::unique_ptr<csgjs_csgnode> csg_union(const csgjs_csgnode &a0, const csgjs_csgnode &b0,
                                         float epsilon) {
  std::unique_ptr<csgjs_csgnode> a = a0.clone(), b = b0.clone();
  // Drops the parts of each solid's surface that lie inside the other.
  a->clipTo(*b, epsilon);
  b->clipTo(*a, epsilon);
  // Where faces of both solids coincide, both copies can survive the first two clips. Turned
  // around, b's copy faces against a's plane, counts as inside and is dropped, so one copy is
  // left; the second invert turns b back.
  b->invert();
  b->clipTo(*a, epsilon);
  b->invert();
  a->build(b->allPolygons(), epsilon);
  // Building afresh from the surviving polygons leaves out planes whose polygons were all clipped
  // away.
  return treeOf(a->allPolygons(), epsilon);
}

std::unique_ptr<csgjs_csgnode> csg_subtract(const csgjs_csgnode &a0, const csgjs_csgnode &b0,
                                            float epsilon) {
  std::unique_ptr<csgjs_csgnode> a = a0.clone(), b = b0.clone();
  // The difference is the complement of (complement of a) united with b: a is inverted, the steps
  // of csg_union follow, and the last invert turns the result back. This also makes b's surface
  // inside a face into the cavity.
  a->invert();
  a->clipTo(*b, epsilon);
  b->clipTo(*a, epsilon);
  b->invert();
  b->clipTo(*a, epsilon);
  b->invert();
  a->build(b->allPolygons(), epsilon);
  a->invert();
  return treeOf(a->allPolygons(), epsilon);
}

std::unique_ptr<csgjs_csgnode> csg_intersect(const csgjs_csgnode &a0, const csgjs_csgnode &b0,
                                             float epsilon) {
  std::unique_ptr<csgjs_csgnode> a = a0.clone(), b = b0.clone();
  // The intersection is the complement of the united complements of a and b. b is clipped against
  // the inverted a before its own inversion, which leaves the parts of its surface that lie within
  // a.
  a->invert();
  b->clipTo(*a, epsilon);
  b->invert();
  a->clipTo(*b, epsilon);
  b->clipTo(*a, epsilon);
  a->build(b->allPolygons(), epsilon);
  a->invert();
  return treeOf(a->allPolygons(), epsilon);
}

// Models.

std::vector<csgjs_polygon> csgjs_modelToPolygons(const csgjs_model &model) {
  std::vector<csgjs_polygon> polygons;
  const int64_t vertexCount = int64_t(model.vertices.size());
  auto valid = [vertexCount](int32_t index) { return index >= 0 && index < vertexCount; };
  polygons.reserve(model.indices.size() / 3);
  // One or two indices left over at the end are ignored: 8 indices give two triangles.
  for (size_t i = 0; i + 2 < model.indices.size(); i += 3) {
    int32_t a = model.indices[i], b = model.indices[i + 1], c = model.indices[i + 2];
    // A triangle with an index outside the vertex list is skipped, and the rest of the model is
    // still converted.
    if (!valid(a) || !valid(b) || !valid(c))
      continue;
    polygons.emplace_back(
        std::vector<csgjs_vertex>{model.vertices[a], model.vertices[b], model.vertices[c]});
  }
  return polygons;
}

csgjs_model csgjs_operation(const csgjs_model &a, const csgjs_model &b,
                            csgjs_treeOperation operation, float epsilon) {
  std::vector<csgjs_polygon> polygons;
  {
    std::unique_ptr<csgjs_csgnode> treeA = treeOf(csgjs_modelToPolygons(a), epsilon);
    std::unique_ptr<csgjs_csgnode> treeB = treeOf(csgjs_modelToPolygons(b), epsilon);
    // allPolygons returns copies, so the polygons outlive the trees, which are freed at the end of
    // this block.
    polygons = operation(*treeA, *treeB, epsilon)->allPolygons();
  }

  // Each polygon becomes a fan of triangles; every triangle gets vertices of its own.
  csgjs_model model;
  int32_t index = 0;
  for (const csgjs_polygon &polygon : polygons) {
    const std::vector<csgjs_vertex> &v = polygon.vertices;
    // A quad 0, 1, 2, 3 becomes 0, 1, 2 and 0, 2, 3, numbered 0 to 5 in the output. A fan suffices
    // because pieces of a triangle cut by planes stay convex.
    for (size_t k = 2; k < v.size(); ++k) {
      model.vertices.push_back(v[0]);
      model.vertices.push_back(v[k - 1]);
      model.vertices.push_back(v[k]);
      model.indices.push_back(index++);
      model.indices.push_back(index++);
      model.indices.push_back(index++);
    }
  }
  return model;
}

csgjs_model csgjs_union(const csgjs_model &a, const csgjs_model &b, float epsilon) {
  return csgjs_operation(a, b, csg_union, epsilon);
}

csgjs_model csgjs_intersection(const csgjs_model &a, const csgjs_model &b, float epsilon) {
  return csgjs_operation(a, b, csg_intersect, epsilon);
}

csgjs_model csgjs_difference(const csgjs_model &a, const csgjs_model &b, float epsilon) {
  // The order of the operands matters here: b is taken away from a.
  return csgjs_operation(a, b, csg_subtract, epsilon);
}
