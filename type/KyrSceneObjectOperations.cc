// Walks over whole scene trees: traversal with model-view matrices, changes to every object,
// bounds, searches, cameras and lights, flattening, and constructive solid geometry.

#include "type/KyrSceneObjectRecord.h"

#include "library/csgjs.h"
#include "platform/dispatch/KyrDispatch.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace {

// Stands in as the parent composite of a root object, so a root's composite equals its own matrix.
const float identityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/// The object's composite matrix: its own transform first, then its parent's composite.
void compositeMatrix(KyrSceneObject object, const float *parent, float *composite) {
  // Reads the transform without a null check, so callers filter NULL objects first. `own` is the
  // left operand and therefore acts first: a child moved by 1 inside a group scaled by 2 ends up 2
  // from the group's origin.
  float own[16];
  KyrTransform_getMatrix(object->transform, own);
  KyrTransform_multiplyMatrices4x4(own, parent, composite);
}

// Recursive worker behind KyrSceneObject_apply. `parent` is the composite matrix of the enclosing
// group, and each call passes its own composite down, so call depth equals tree depth.
void applyTo(KyrSceneObject object, const float *parent, const KyrSceneObject_applyBlock &block) {
  if (!object)
    return;
  float composite[16];
  compositeMatrix(object, parent, composite);
  block(object, composite);
  // The child list is fetched after the block has run, so a block that gives the object another
  // list has that new list walked. The getter yields NULL for anything but a group, which ends the
  // recursion there.
  KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(object);
  uint64_t count = KyrListGetCount_KyrSceneObject(children);
  // List positions start at 1, unlike the raw storage from KyrListGetData, which is indexed from
  // 0.
  for (uint64_t i = 1; i <= count; ++i) {
    KyrSceneObject child = KyrListGetValue_KyrSceneObject(children, i);
    applyTo(child, composite, block);
    KyrListSetValue_KyrSceneObject(children, child, i, false);
  }
}

// Turns two opposite corners into the centre and size form that KyrBox stores. Along one axis,
// corners 1 and 4 give centre 2.5 and size 3.
KyrBox boxFromBounds(KyrPoint3d lo, KyrPoint3d hi) {
  return KyrBox_make(KyrPoint3d{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2},
                     KyrPoint3d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// The inverse of boxFromBounds for the low corner: centre 2.5 and size 3 give 1. Together with
// upperBound it lets boxes be merged corner by corner.
KyrPoint3d lowerBound(KyrBox box) {
  return {box.center.x - box.size.x / 2, box.center.y - box.size.y / 2,
          box.center.z - box.size.z / 2};
}

KyrPoint3d upperBound(KyrBox box) {
  return {box.center.x + box.size.x / 2, box.center.y + box.size.y / 2,
          box.center.z + box.size.z / 2};
}

/// Both boxes' extent; a bound of `accumulated` that is not a number takes `box`'s.
KyrBox mergeBoxes(KyrBox accumulated, KyrBox box) {
  // Boxes cannot be merged in centre and size form, so both are converted to corners, compared,
  // and converted back. Spans 0 to 2 and 5 to 6 merge to 0 to 6, that is centre 3 and size 6.
  return boxFromBounds(KyrPoint3d_min(lowerBound(accumulated), lowerBound(box)),
                       KyrPoint3d_max(upperBound(accumulated), upperBound(box)));
}

/// Depth first, parent before children; `ancestors` holds the path while searching below.
bool findFirst(KyrSceneObject object, const std::function<bool(KyrSceneObject)> &matches,
               KyrList_KyrSceneObject ancestors, KyrSceneObject *foundObject) {
  if (!object)
    return false;
  // The match is tested before the object joins `ancestors`, so the path ends at the parent and a
  // match on the root adds nothing to it.
  if (matches(object)) {
    if (foundObject)
      *foundObject = object;
    return true;
  }
  if (object->type != KyrSceneObjectSubType_Group)
    return false;
  // Pushed before descending and popped at 363 only when the whole subtree fails. A success
  // returns from inside the loop without popping, which is what leaves the complete path in the
  // list.
  KyrListAppendValue_KyrSceneObject(ancestors, object);
  uint64_t count = KyrListGetCount_KyrSceneObject(object->childObjects);
  for (uint64_t i = 1; i <= count; ++i)
    if (findFirst(KyrListGetValue_KyrSceneObject(object->childObjects, i), matches, ancestors,
                  foundObject))
      return true;
  KyrListRemoveLastValue_KyrSceneObject(ancestors);
  return false;
}

/// A copy of the object placed where the composite matrix puts it.
KyrSceneObject copyInWorld(KyrSceneObject object, const float *modelviewMatrix) {
  // The matrix already contains the object's own transform, so it replaces the copy's transform
  // instead of being combined with it; combining would apply the object's transform twice.
  // `object` must not be NULL, since the copy is written to at once.
  KyrSceneObject copy = KyrSceneObject_copy(object);
  copy->transform = KyrTransform_makeFromMatrix4x4(modelviewMatrix);
  return copy;
}

/// Hands a new list to the caller, or disposes of it when nobody asked for it.
void handOver(KyrList_KyrSceneObject list, KyrList_KyrSceneObject *out) {
  if (out) {
    *out = list;
  } else {
    // A new list has a count of 0, so there is no reference to release yet. Retaining first takes
    // the count to 1, and the release then brings it back to 0 and disposes of the list.
    KyrList_KyrSceneObject_retain(list);
    KyrList_KyrSceneObject_release(list);
  }
}

}  // namespace

// Keeps an explicit work list instead of recursing, so deep trees do not use up the call stack.
// Each entry stands for a whole row of siblings that share one parent matrix.
void KyrSceneObject_visit(KyrSceneObject object, const KyrSceneObject_visitBlock &block) {
  if (!object)
    return;
  std::deque<KyrSceneObject_treeState> work;
  // The root is treated as a row of one object, using the address of the parameter itself. That
  // address stays valid because the work list does not outlive this call.
  KyrSceneObject_treeState root = {1, &object, {}};
  std::copy(identityMatrix, identityMatrix + 16, root.modelviewMatrix);
  work.push_back(root);
  while (!work.empty()) {
    // The entry is copied out because pop_front destroys the element in the deque, while the loop
    // below still needs its matrix and object pointer.
    KyrSceneObject_treeState entry = work.front();
    work.pop_front();
    for (uint64_t i = 0; i < entry.objectCount; ++i) {
      KyrSceneObject current = entry.objects[i];
      if (!current)
        continue;
      KyrSceneObject_treeState children = {};
      // The object's composite is stored directly in the entry for its children, where it serves
      // as their parent matrix. The same array is handed to the block as the object's own
      // composite.
      compositeMatrix(current, entry.modelviewMatrix, children.modelviewMatrix);
      if (!block(current, children.modelviewMatrix))
        return;
      // Only reached when the block returned true. The entry keeps a bare pointer into the list's
      // storage, so that storage must stay in place until the entry has been processed.
      KyrList_KyrSceneObject list = KyrSceneObject_getChildObjects(current);
      children.objectCount = KyrListGetCount_KyrSceneObject(list);
      if (children.objectCount) {
        children.objects = KyrListGetData_KyrSceneObject(list);
        // Pushing to the front makes the row found last the next to be handled. For R(A(A1),
        // B(B1)), A's row goes in first and B's in front of it, so B1 is visited before A1.
        work.push_front(children);
      }
    }
  }
}

void KyrSceneObject_apply(KyrSceneObject object, const KyrSceneObject_applyBlock &block) {
  applyTo(object, identityMatrix, block);
}

void KyrSceneObject_setFaceCulling(KyrSceneObject object, KyrMesh_FaceCulling faceCulling) {
  KyrSceneObject_apply(object, [faceCulling](KyrSceneObject o, const float *) {
    if (!o->mesh)
      return;
    // Meshes can be shared between objects, so the setting goes on a copy and objects outside this
    // tree keep their culling. Objects within the tree that shared a mesh end up with separate
    // copies.
    KyrMesh mesh = KyrMesh_copyShallow(o->mesh);
    KyrMesh_setFaceCulling(mesh, faceCulling);
    KyrSceneObject_setMesh(o, mesh);
  });
}

void KyrSceneObject_setBlendMode(KyrSceneObject object, KyrBlendMode blendMode) {
  KyrSceneObject_apply(object, [blendMode](KyrSceneObject o, const float *) {
    o->blendMode = blendMode;
  });
}

void KyrSceneObject_transform(KyrSceneObject object, KyrTransform transform) {
  // The new transform is the second operand and acts after the object's own, so it works in the
  // parent's space.
  if (object)
    object->transform = KyrTransform_composite(object->transform, transform);
}

void KyrSceneObject_translate(KyrSceneObject object, KyrPoint3d offset) {
  if (!object)
    return;
  KyrPoint3d &t = object->transform.translation;
  t = {t.x + offset.x, t.y + offset.y, t.z + offset.z};
}

// Multiplies only the scale factors and leaves the translation alone, so the object grows or
// shrinks in place. KyrSceneObject_normalize scales the translation separately for this reason.
void KyrSceneObject_scale(KyrSceneObject object, KyrPoint3d factors) {
  if (!object)
    return;
  KyrPoint3d &s = object->transform.scale;
  s = {s.x * factors.x, s.y * factors.y, s.z * factors.z};
}

// Bounds.

bool KyrSceneObject_meshBounds(KyrSceneObject object, KyrBox *outBox, const float *modelviewMatrix) {
  // The vertex count covers the object's own mesh alone. A group without a mesh therefore reports
  // false here, and its children must be measured one by one, as KyrSceneObject_bounds does.
  if (!object || KyrSceneObject_getVertexCount(object) == 0)
    return false;
  KyrBox box;
  // These objects contribute just their position: a box of size zero at the composite matrix's
  // translation. They can still widen the bounds of a tree, but their mesh's extent does not
  // count.
  if (object->isRealSize || object->type == KyrSceneObjectSubType_Text) {
    box = KyrBox_make(KyrTransform_getMatrix4x4Translation(modelviewMatrix), KyrPoint3d{0, 0, 0});
  } else {
    box = KyrMesh_bounds(object->mesh, modelviewMatrix);
    if (object->shader) {
      float scale = object->shader->objectScale;
      // The shader's scale changes the size and keeps the centre, so the box grows evenly about
      // its middle. With a scale of 2, a span of 1 to 3 becomes 0 to 4.
      box.size = {box.size.x * scale, box.size.y * scale, box.size.z * scale};
    }
  }
  if (outBox)
    *outBox = box;
  return true;
}

KyrBox KyrSceneObject_bounds(KyrSceneObject object) {
  // Separates "nothing measured yet" from a real box. Merging the first mesh into the initial zero
  // box would wrongly include the origin: a mesh spanning 4 to 6 would give 0 to 6.
  bool found = false;
  KyrBox bounds = KyrBox_make(KyrPoint3d{0, 0, 0}, KyrPoint3d{0, 0, 0});
  KyrSceneObject_visit(object, [&](KyrSceneObject o, const float *modelviewMatrix) {
    KyrBox box;
    if (KyrSceneObject_meshBounds(o, &box, modelviewMatrix)) {
      bounds = found ? mergeBoxes(bounds, box) : box;
      found = true;
    }
    return true;
  });
  return bounds;
}

void KyrSceneObject_center(KyrSceneObject object) {
  if (!object)
    return;
  KyrPoint3d center = KyrSceneObject_bounds(object).center;
  // The bounds include the object's own transform and so lie in its parent's space, the same space
  // its translation is expressed in. Subtracting the centre therefore needs no conversion.
  KyrSceneObject_translate(object, KyrPoint3d{-center.x, -center.y, -center.z});
}

void KyrSceneObject_normalize(KyrSceneObject object) {
  if (!object)
    return;
  KyrPoint3d size = KyrSceneObject_bounds(object).size;
  // Starts as not a number to mean "no extent yet". The loop skips extents that are not numbers,
  // so one bad axis does not spoil the result of the others.
  float largest = NAN;
  for (float extent : {size.x, size.y, size.z})
    if (!std::isnan(extent) && (std::isnan(largest) || extent > largest))
      largest = extent;
  // A tree without meshes has a zero box, and a single point has no extent either. Both are left
  // unchanged, which also avoids dividing by zero or by a value close to it.
  if (std::isnan(largest) || std::fabs(largest) < 0.00001f)
    return;
  const float factor = float(1.0 / double(largest));
  KyrSceneObject_scale(object, KyrPoint3d{factor, factor, factor});
  // Scaling the translation as well makes this a uniform scaling about the parent's origin, so a
  // centred object stays centred. Extents 4, 2, 1 give the factor 0.25, and a translation of 8
  // becomes 2.
  KyrPoint3d &t = object->transform.translation;
  t = {t.x * factor, t.y * factor, t.z * factor};
}

// Searches.

bool KyrSceneObject_find(KyrSceneObject object, KyrText name, KyrList_KyrSceneObject ancestors,
                         KyrSceneObject *foundObject) {
  return findFirst(
      object, [name](KyrSceneObject o) { return KyrText_areEqual(o->name, name); }, ancestors,
      foundObject);
}

bool KyrSceneObject_findById(KyrSceneObject object, uint64_t id, KyrList_KyrSceneObject ancestors,
                             KyrSceneObject *foundObject) {
  // The comparison is exact and has no special case for 0, so searching for id 0 finds the first
  // object that has no identifier.
  return findFirst(
      object, [id](KyrSceneObject o) { return o->id == id; }, ancestors, foundObject);
}

bool KyrSceneObject_findWithType(KyrSceneObject object, KyrSceneObjectSubType type,
                                 KyrList_KyrSceneObject ancestors, KyrSceneObject *foundObject) {
  return findFirst(
      object, [type](KyrSceneObject o) { return o->type == type; }, ancestors, foundObject);
}

bool KyrSceneObject_findCamera(KyrSceneObject root, KyrText name, KyrSceneObject *camera) {
  bool found = false;
  KyrSceneObject_visit(root, [&](KyrSceneObject o, const float *modelviewMatrix) {
    if (!KyrSceneObject_isCameraType(o->type))
      return true;
    // A NULL `name` skips this test altogether. Otherwise unnamed cameras are passed over, and
    // strstr accepts a match anywhere in the name: "left" finds "eye left 2". An empty `name` is
    // contained in every string.
    if (name && (!o->name || !strstr(o->name, name)))
      return true;
    // The camera as placed in the world is a copy: the tree itself stays as it was, so
    // finding the same camera again gives the same answer.
    if (camera)
      *camera = copyInWorld(o, modelviewMatrix);
    found = true;
    // Stops the traversal, so later cameras cannot overwrite the result. When nothing matches,
    // `camera` is never written and the caller has to go by the return value.
    return false;
  });
  return found;
}

void KyrSceneObject_findLights(KyrSceneObject root, KyrColor *ambientColor, float *ambientBrightness,
                               KyrList_KyrSceneObject *pointLights,
                               KyrList_KyrSceneObject *spotLights) {
  float brightness = 0;
  KyrList_KyrSceneObject points = KyrListCreate_KyrSceneObject();
  KyrList_KyrSceneObject spots = KyrListCreate_KyrSceneObject();
  KyrList_KyrColor ambientColors = KyrListCreate_KyrColor();
  KyrList_KyrColor_retain(ambientColors);
  // Set by a light of any of the three kinds. A tree with just a spotlight therefore gets no
  // default rig, and its ambient brightness stays 0.
  bool found = false;

  KyrSceneObject_visit(root, [&](KyrSceneObject o, const float *modelviewMatrix) {
    switch (o->type) {
      case KyrSceneObjectSubType_AmbientLight:
        KyrListAppendValue_KyrColor(ambientColors, o->lightColor);
        // Brightness adds up while the colours are averaged afterwards: two ambient lights of 0.2
        // and 0.3 give 0.5 in their mean colour. The mean does not weigh colours by brightness.
        brightness += o->lightBrightness;
        found = true;
        break;
      case KyrSceneObjectSubType_PointLight:
        KyrListAppendValue_KyrSceneObject(points, copyInWorld(o, modelviewMatrix));
        found = true;
        break;
      case KyrSceneObjectSubType_Spotlight:
        KyrListAppendValue_KyrSceneObject(spots, copyInWorld(o, modelviewMatrix));
        found = true;
        break;
      default:
        break;
    }
    return true;
  });

  KyrColor color;
  if (found) {
    color = KyrColor_average(ambientColors);
  } else {
    // The default rig: dim white ambient light, a key light, a fill light and a back light.
    const KyrColor white = {1, 1, 1, 1};
    color = white;
    brightness = 0.05f;
    KyrListAppendValue_KyrSceneObject(
        points, KyrSceneObject_makePointLight(white, 0.7f, KyrPoint3d{-1, 1, 1}, 5, 0.5f));
    KyrListAppendValue_KyrSceneObject(
        points, KyrSceneObject_makePointLight(white, 0.2f, KyrPoint3d{0.5f, 0, 1}, 5, 0));
    KyrListAppendValue_KyrSceneObject(
        points, KyrSceneObject_makePointLight(white, 0.15f, KyrPoint3d{1, 0.75f, -0.5f}, 5, 0));
  }
  KyrList_KyrColor_release(ambientColors);

  if (ambientColor)
    *ambientColor = color;
  if (ambientBrightness)
    *ambientBrightness = brightness;
  // Both lists are created whether or not the caller wants them, so each must go through handOver,
  // which passes it on or disposes of it. An empty list is still handed over, not NULL.
  handOver(points, pointLights);
  handOver(spots, spotLights);
}

// Flattening.

namespace {

// The first three values index Merged::kinds, indicesPerPrimitive and the method table in meshOf,
// so their order must match those arrays. NoPrimitive lies outside the arrays and must be filtered
// out before indexing.
enum PrimitiveKind { Triangles = 0, Lines = 1, Points = 2, NoPrimitive = 3 };

PrimitiveKind kindOf(KyrMesh_ElementAssemblyMethod method) {
  switch (method) {
    case KyrMesh_IndividualTriangles:
    case KyrMesh_TriangleStrip:
    case KyrMesh_TriangleFan:
      return Triangles;
    case KyrMesh_IndividualLines:
    case KyrMesh_LineStrip:
      return Lines;
    case KyrMesh_Points:
      return Points;
    default:
      return NoPrimitive;
  }
}

constexpr unsigned int indicesPerPrimitive[3] = {3, 2, 1};

/// The primitives `count` elements (or vertices) make; strips and fans too short for one
/// make none.
uint64_t primitiveCount(KyrMesh_ElementAssemblyMethod method, uint64_t count) {
  switch (method) {
    case KyrMesh_IndividualTriangles:
      return count / 3;
    case KyrMesh_TriangleStrip:
    case KyrMesh_TriangleFan:
      return count >= 3 ? count - 2 : 0;
    case KyrMesh_IndividualLines:
      return count / 2;
    case KyrMesh_LineStrip:
      return count >= 2 ? count - 1 : 0;
    case KyrMesh_Points:
      return count;
    default:
      return 0;
  }
}

/// One mesh of the tree with its CPU arrays (still the mesh's).
struct SourceMesh {
  KyrMesh mesh;
  KyrMesh_ElementAssemblyMethod method;
  unsigned int vertexCount;
  float *positions, *normals, *textureCoordinates;
  unsigned int elementCount;
  unsigned int *elements;

  /// The count the primitives are taken over: elements, or else vertices.
  uint64_t count() const { return elements && elementCount ? elementCount : vertexCount; }
  // Gives indexed and unindexed meshes one interface. Without elements the vertices count in their
  // stored order, so position i is simply vertex i.
  unsigned int index(uint64_t i) const { return elements && elementCount ? elements[i] : unsigned(i); }
};

bool readMesh(KyrSceneObject object, SourceMesh *source) {
  if (!object->mesh)
    return false;
  source->mesh = object->mesh;
  source->method = KyrMesh_getElementAssemblyMethod(object->mesh);
  KyrMesh_getCPUBuffers(object->mesh, &source->vertexCount, &source->positions, &source->normals,
                        &source->textureCoordinates, nullptr, &source->elementCount,
                        &source->elements);
  // Both passes of merge depend on this test giving the same answer for a mesh, so that what is
  // written matches what was counted. It also keeps NoPrimitive from being used as an index.
  return kindOf(source->method) != NoPrimitive && source->vertexCount && source->positions;
}

/// The merged arrays of one primitive kind, malloc'd at their final size; a mesh made from
/// them takes them over.
struct MergedKind {
  uint64_t vertexCount = 0;
  uint64_t primitiveCount = 0;
  float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr;
  unsigned int *elements = nullptr;
  uint64_t verticesWritten = 0, elementsWritten = 0;

  MergedKind() = default;
  // The destructor frees the arrays, so a copied instance would free them a second time. Copying
  // is therefore ruled out.
  MergedKind(const MergedKind &) = delete;
  MergedKind &operator=(const MergedKind &) = delete;
  ~MergedKind() {
    free(positions);
    free(normals);
    free(textureCoordinates);
    free(elements);
  }
  // Call once, after the counts are complete. Positions need no clearing because appendVertices
  // writes them for every counted vertex.
  void allocate(unsigned int perPrimitive) {
    KyrMesh_allocateCPUBuffers(unsigned(vertexCount), &positions, &normals, &textureCoordinates,
                               nullptr, unsigned(primitiveCount * perPrimitive), &elements);
    // Meshes without normals or texture coordinates leave zeros in their place.
    memset(normals, 0, vertexCount * 3 * sizeof(float));
    memset(textureCoordinates, 0, vertexCount * 2 * sizeof(float));
  }
  // `index` counts within one source mesh; adding `base`, the number of vertices merged before
  // that mesh, makes it point into the joint array. Index 2 of a mesh placed after 10 vertices
  // becomes 12.
  void element(unsigned int base, unsigned int index) { elements[elementsWritten++] = base + index; }
};

/// Every mesh of a tree merged in world space into one set of arrays per primitive kind.
struct Merged {
  // One slot per PrimitiveKind. The culling and size fields below hold one value for a whole kind,
  // and the last mesh visited sets it.
  MergedKind kinds[3];
  KyrMesh_FaceCulling faceCulling = KyrMesh_CullBackfaces;
  KyrReal lineSize = 0, pointSize = 0;
  bool hasTextureCoordinates = false;

  bool empty() const {
    return !kinds[Triangles].primitiveCount && !kinds[Lines].primitiveCount &&
           !kinds[Points].primitiveCount;
  }
  int kindCount() const {
    return int(kinds[Triangles].primitiveCount > 0) + int(kinds[Lines].primitiveCount > 0) +
           int(kinds[Points].primitiveCount > 0);
  }
};

void appendElements(MergedKind &merged, const SourceMesh &source, unsigned int base) {
  const uint64_t count = source.count();
  switch (source.method) {
    case KyrMesh_IndividualTriangles:
    case KyrMesh_IndividualLines:
    case KyrMesh_Points: {
      // Only whole primitives.
      uint64_t perPrimitive = indicesPerPrimitive[kindOf(source.method)];
      uint64_t whole = count / perPrimitive * perPrimitive;
      for (uint64_t i = 0; i < whole; ++i)
        merged.element(base, source.index(i));
      break;
    }
    case KyrMesh_TriangleStrip:
      for (uint64_t i = 2; i < count; ++i) {
        // Every second triangle of a strip runs the other way round, so its first two corners are
        // swapped to give all the same winding. Vertices 0 to 3 give (0, 1, 2) and then (2, 1, 3).
        bool even = i % 2 == 0;
        merged.element(base, source.index(even ? i - 2 : i - 1));
        merged.element(base, source.index(even ? i - 1 : i - 2));
        merged.element(base, source.index(i));
      }
      break;
    case KyrMesh_TriangleFan:
      // Every triangle shares corner 0: five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
      for (uint64_t i = 2; i < count; ++i) {
        merged.element(base, source.index(0));
        merged.element(base, source.index(i - 1));
        merged.element(base, source.index(i));
      }
      break;
    case KyrMesh_LineStrip:
      for (uint64_t i = 1; i < count; ++i) {
        merged.element(base, source.index(i - 1));
        merged.element(base, source.index(i));
      }
      break;
    default:
      break;
  }
}

void appendVertices(MergedKind &merged, const SourceMesh &source, const float *m) {
  for (unsigned int v = 0; v < source.vertexCount; ++v) {
    // Writes after the vertices already merged but does not advance the counter. The caller does
    // that once the elements have been added, because they need the old value as their base.
    uint64_t out = merged.verticesWritten + v;
    const float *p = source.positions + 3 * v;
    KyrPoint3d world = KyrTransform_transformPoint(m, KyrPoint3d{p[0], p[1], p[2]});
    merged.positions[3 * out] = world.x;
    merged.positions[3 * out + 1] = world.y;
    merged.positions[3 * out + 2] = world.z;
    if (source.normals) {
      // As a direction: the upper 3×3 only, not renormalised.
      const float *n = source.normals + 3 * v;
      // The matrix is stored by columns, so one row of the 3×3 part is m[0], m[4], m[8]. Elements
      // 12 to 14 hold the translation, which must not affect a direction.
      merged.normals[3 * out] = m[0] * n[0] + m[4] * n[1] + m[8] * n[2];
      merged.normals[3 * out + 1] = m[1] * n[0] + m[5] * n[1] + m[9] * n[2];
      merged.normals[3 * out + 2] = m[2] * n[0] + m[6] * n[1] + m[10] * n[2];
    }
    if (source.textureCoordinates) {
      merged.textureCoordinates[2 * out] = source.textureCoordinates[2 * v];
      merged.textureCoordinates[2 * out + 1] = source.textureCoordinates[2 * v + 1];
    }
  }
}

/// Two passes over the tree, so that every array is allocated once at its final size.
void merge(KyrSceneObject object, Merged &merged) {
  KyrSceneObject_visit(object, [&merged](KyrSceneObject o, const float *) {
    SourceMesh source;
    if (!readMesh(o, &source))
      return true;
    PrimitiveKind kind = kindOf(source.method);
    // Vertices are counted even for a mesh too short to make a primitive, because the second pass
    // copies them too whenever its kind has primitives from another mesh.
    merged.kinds[kind].vertexCount += source.vertexCount;
    merged.kinds[kind].primitiveCount += primitiveCount(source.method, source.count());
    if (kind == Triangles)
      merged.faceCulling = KyrMesh_getFaceCulling(source.mesh);
    else
      (kind == Lines ? merged.lineSize : merged.pointSize) = KyrMesh_getPrimitiveSize(source.mesh);
    return true;
  });
  if (merged.empty())
    return;
  for (int kind = Triangles; kind <= Points; ++kind)
    if (merged.kinds[kind].primitiveCount)
      merged.kinds[kind].allocate(indicesPerPrimitive[kind]);

  KyrSceneObject_visit(object, [&merged](KyrSceneObject o, const float *modelviewMatrix) {
    SourceMesh source;
    if (!readMesh(o, &source))
      return true;
    MergedKind &into = merged.kinds[kindOf(source.method)];
    // A kind without primitives was never allocated, so its arrays are still NULL and nothing may
    // be written to them.
    if (!into.primitiveCount)
      return true;
    appendVertices(into, source, modelviewMatrix);
    // The base is the count before this mesh's vertices are added. Moving the increment on the
    // next line above this call would shift every index by the mesh's own vertex count.
    appendElements(into, source, unsigned(into.verticesWritten));
    into.verticesWritten += source.vertexCount;
    merged.hasTextureCoordinates = merged.hasTextureCoordinates || source.textureCoordinates;
    return true;
  });
}

KyrMesh meshOf(Merged &merged, PrimitiveKind kind) {
  static const KyrMesh_ElementAssemblyMethod methods[3] = {
      KyrMesh_IndividualTriangles, KyrMesh_IndividualLines, KyrMesh_Points};
  MergedKind &arrays = merged.kinds[kind];
  // The flag covers all three kinds together: one textured mesh anywhere in the tree keeps the
  // coordinates of each kind. Without one, the zeroed array is dropped so that the mesh has no
  // coordinates.
  if (!merged.hasTextureCoordinates) {
    free(arrays.textureCoordinates);
    arrays.textureCoordinates = nullptr;
  }
  KyrMesh mesh = KyrMesh_makeFromCPUBuffers(
      unsigned(arrays.vertexCount), arrays.positions, arrays.normals, arrays.textureCoordinates,
      nullptr, unsigned(arrays.primitiveCount * indicesPerPrimitive[kind]), arrays.elements,
      methods[kind]);
  // The mesh owns the arrays now.
  arrays.positions = arrays.normals = arrays.textureCoordinates = nullptr;
  // Clearing the pointers keeps MergedKind's destructor from freeing arrays the mesh now owns. The
  // counts stay, so the checks on primitiveCount in KyrSceneObject_flatten still hold afterwards.
  arrays.elements = nullptr;
  if (kind == Triangles)
    KyrMesh_setFaceCulling(mesh, merged.faceCulling);
  else
    KyrMesh_setPrimitiveSize(mesh, kind == Lines ? merged.lineSize : merged.pointSize);
  return mesh;
}

}  // namespace

KyrSceneObject KyrSceneObject_flatten(KyrSceneObject object) {
  if (!object)
    return nullptr;
  Merged merged;
  merge(object, merged);
  if (merged.empty())
    return nullptr;
  // The transforms are already worked into the vertices, so the result must carry the identity;
  // any other transform would move the geometry a second time.
  const KyrTransform identity = KyrTransform_makeIdentity();
  if (merged.kindCount() == 1) {
    for (PrimitiveKind kind : {Triangles, Lines, Points})
      if (merged.kinds[kind].primitiveCount)
        return KyrSceneObject_makeMesh(meshOf(merged, kind), nullptr, identity);
  }
  KyrList_KyrSceneObject children = KyrListCreate_KyrSceneObject();
  for (PrimitiveKind kind : {Triangles, Lines, Points})
    if (merged.kinds[kind].primitiveCount)
      KyrListAppendValue_KyrSceneObject(
          children, KyrSceneObject_makeMesh(meshOf(merged, kind), nullptr, identity));
  return KyrSceneObject_makeGroup(children, identity);
}

// Constructive solid geometry.

namespace {

/// 10 to the power of -5 × quality (limited to 0 to 1; not a number counts as 0).
float epsilonFromQuality(float quality) {
  // The check comes first because std::clamp does not turn a value that is not a number into one
  // within the range. Quality 0 gives 1, 0.5 gives about 0.0032, and 1 gives 0.00001.
  double q = std::isnan(quality) ? 0 : std::clamp(double(quality), 0.0, 1.0);
  return float(std::pow(10.0, -5.0 * q));
}

/// The object's triangles in world space; empty unless the tree flattens to triangles alone.
/// Works on the merged arrays directly: no GL work, so it may run on any thread.
csgjs_model modelOf(KyrSceneObject object) {
  csgjs_model model;
  if (!object)
    return model;
  Merged merged;
  merge(object, merged);
  const MergedKind &triangles = merged.kinds[Triangles];
  // A tree that also holds lines or points yields an empty model, not just its triangles. The
  // operations then treat that object as having no volume.
  if (merged.kindCount() != 1 || !triangles.primitiveCount)
    return model;
  model.vertices.resize(triangles.vertexCount);
  for (uint64_t v = 0; v < triangles.vertexCount; ++v) {
    csgjs_vertex &vertex = model.vertices[v];
    const float *p = triangles.positions + 3 * v, *n = triangles.normals + 3 * v,
                *t = triangles.textureCoordinates + 2 * v;
    vertex.pos = {p[0], p[1], p[2]};
    vertex.normal = {n[0], n[1], n[2]};
    // Without this test the zero coordinates that fill the merged array would be copied as if they
    // were real ones.
    if (merged.hasTextureCoordinates)
      vertex.uv = {t[0], t[1], 0};
  }
  const uint64_t elementCount = triangles.primitiveCount * 3;
  model.indices.reserve(elementCount);
  for (uint64_t i = 0; i < elementCount; ++i)
    model.indices.push_back(int32_t(triangles.elements[i]));
  return model;
}

KyrSceneObject objectOf(const csgjs_model &model) {
  const unsigned int vertexCount = unsigned(model.vertices.size());
  const unsigned int elementCount = unsigned(model.indices.size());
  float *positions = nullptr, *normals = nullptr, *textureCoordinates = nullptr;
  unsigned int *elements = nullptr;
  KyrMesh_allocateCPUBuffers(vertexCount, &positions, &normals, &textureCoordinates, nullptr,
                             elementCount, &elements);
  for (unsigned int v = 0; v < vertexCount; ++v) {
    const csgjs_vertex &vertex = model.vertices[v];
    positions[3 * v] = vertex.pos.x, positions[3 * v + 1] = vertex.pos.y;
    positions[3 * v + 2] = vertex.pos.z;
    normals[3 * v] = vertex.normal.x, normals[3 * v + 1] = vertex.normal.y;
    normals[3 * v + 2] = vertex.normal.z;
    textureCoordinates[2 * v] = vertex.uv.x, textureCoordinates[2 * v + 1] = vertex.uv.y;
  }
  for (unsigned int i = 0; i < elementCount; ++i)
    elements[i] = unsigned(model.indices[i]);
  // The mesh takes over the four arrays, so they are not freed here.
  KyrMesh mesh = KyrMesh_makeFromCPUBuffers(vertexCount, positions, normals, textureCoordinates,
                                            nullptr, elementCount, elements,
                                            KyrMesh_IndividualTriangles);
  return KyrSceneObject_makeMesh(mesh, nullptr, KyrTransform_makeIdentity());
}

/// The models of every object, one block each on a private concurrent queue, then combined
/// in list order on the calling thread.
KyrSceneObject combine(KyrList_KyrSceneObject objects, float quality, const char *label,
                       csgjs_model (*operation)(const csgjs_model &, const csgjs_model &, float)) {
  const uint64_t count = KyrListGetCount_KyrSceneObject(objects);
  if (count == 0)
    return nullptr;
  // The element itself is returned, not a copy or a flattened version, so changing the result
  // changes the caller's object.
  if (count == 1)
    return KyrListGetValue_KyrSceneObject(objects, 1);

  std::vector<csgjs_model> models(count);
  KyrSceneObject *elements = KyrListGetData_KyrSceneObject(objects);
  dispatch_queue_t queue = dispatch_queue_create(label, DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  // Each block writes its own slot of a vector that was sized beforehand, so the blocks need no
  // lock. The objects are only read, and must not be changed by other threads meanwhile.
  for (uint64_t i = 0; i < count; ++i)
    dispatch_group_async(group, queue, [&models, elements, i] { models[i] = modelOf(elements[i]); });
  // The blocks refer to the local `models`, so this wait must come before any result is read and
  // before the function returns.
  dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
  dispatch_release(group);
  dispatch_release(queue);

  const float epsilon = epsilonFromQuality(quality);
  csgjs_model result = std::move(models[0]);
  // A left fold: three objects are combined as (first, second) and then third. The running result
  // is always the first operand.
  for (uint64_t j = 1; j < count; ++j)
    result = operation(result, models[j], epsilon);
  return objectOf(result);
}

}  // namespace

KyrSceneObject KyrSceneObject_union(KyrList_KyrSceneObject objects, float quality) {
  return combine(objects, quality, "org.halcyra.sceneobject.union", csgjs_union);
}

KyrSceneObject KyrSceneObject_intersect(KyrList_KyrSceneObject objects, float quality) {
  return combine(objects, quality, "org.halcyra.sceneobject.intersect", csgjs_intersection);
}

KyrSceneObject KyrSceneObject_subtract(KyrSceneObject a, KyrSceneObject b, float quality) {
  // a's model on a global-queue block while this thread makes b's.
  csgjs_model modelA;
  dispatch_semaphore_t done = dispatch_semaphore_create(0);
  // The second reference belongs to the block. It keeps the semaphore alive until the block has
  // finished signalling, even if this thread wakes up and releases its own reference first.
  dispatch_retain(done);
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&modelA, a, done] {
    modelA = modelOf(a);
    dispatch_semaphore_signal(done);
    dispatch_release(done);
  });
  csgjs_model modelB = modelOf(b);
  // The block writes into the local `modelA`, so this function may neither read it nor return
  // before the signal arrives.
  dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
  dispatch_release(done);
  return objectOf(csgjs_difference(modelA, modelB, epsilonFromQuality(quality)));
}
