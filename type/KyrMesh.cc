// Meshes: CPU arrays and pooled GL buffers, each rebuilt from the other on demand.
//
// Upload and download run in GL blocks and take the mesh's own mutex inside them (never the
// other way round), so two threads never build the same side twice.

#include "type/KyrMesh.h"

#include "common/KyrLog.h"
#include "platform/gl/KyrGlPool.h"
#include "platform/runtime/KyrHandOver.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/KyrText.h"
#include "type/KyrTransform.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrPoint3d.h"

#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

// Holds one shape as CPU arrays, as pooled GL buffers, or as both, and fills in the side a caller
// asks for. The shape makers lay out arrays and hand them to KyrMesh_makeFromCPUBuffers, which
// uploads them at once; KyrMesh_makeFromGPUBuffers starts from the other side.
// KyrMesh_getCPUBuffers and KyrMesh_bounds download what is missing. A null array with a zero
// offset marks an absent attribute, so code that changes one side must also reset the other. The
// JSON form is a pointer, checked against the live set, that hands over one reference.
const char *KyrMesh__moduleDetails =
    "{\"title\":\"Mesh\","
    "\"description\":\"A 3D shape represented by a set of vertices with associated normals and "
    "other per-vertex data.\","
    "\"keywords\":[\"mesh\",\"vertex\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrColor\",\"KyrPoint2d\",\"KyrPoint3d\",\"KyrReal\",\"KyrText\"]}";

// The record behind a mesh handle. Its arrays must come from malloc or calloc, because
// KyrMesh_free gives them to free; its two buffers are counted references in KyrGlPool.
struct _KyrMesh {
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  float *normals = nullptr;
  float *textureCoordinates = nullptr;
  float *colors = nullptr;
  // Zero means there is no index list, and countOf then goes by the vertices.
  unsigned int elementCount = 0;
  unsigned int *elements = nullptr;
  KyrMesh_ElementAssemblyMethod elementAssemblyMethod = KyrMesh_IndividualTriangles;
  KyrReal primitiveSize = 0;
  KyrMesh_FaceCulling faceCulling = KyrMesh_CullBackfaces;
  // Zero means nothing has been uploaded; uploadLocked and needsDownload both decide by it.
  GLuint combinedBuffer = 0;
  // In bytes, kept because the pool is told the size again on release.
  unsigned int combinedBufferSize = 0;
  // Byte offset into the combined buffer. Positions occupy its start, so zero is free to mean that
  // there are no normals; the next two offsets follow the same rule.
  uint64_t normalOffset = 0;
  uint64_t textureCoordinateOffset = 0;
  uint64_t colorOffset = 0;
  GLuint elementBuffer = 0;
  unsigned int elementBufferSize = 0;
  std::mutex mutex;  ///< guards the arrays and buffers while one side is rebuilt
  std::atomic<uint64_t> changeCount{0};  ///< changes made to the mesh in place
};

namespace {

// The meshes alive in this process, so that the pointer JSON form names nothing else.
std::mutex liveMutex;
// Allocated once and never deleted, so that meshes freed during process exit still find a valid
// set. Callers hold liveMutex.
std::unordered_set<KyrMesh> &liveMeshes() {
  static auto *live = new std::unordered_set<KyrMesh>;
  return *live;
}

// Registered in makeMesh as the freeing callback. The mesh leaves the live set before its memory
// goes, so isLive stops accepting the address first.
void KyrMesh_free(void *pointer) {
  auto mesh = static_cast<KyrMesh>(pointer);
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    liveMeshes().erase(mesh);
  }
  // Done before delete, since the allocator may give the same address to a later mesh.
  KyrHandOver_forget(mesh);
  free(mesh->positions);
  free(mesh->normals);
  free(mesh->textureCoordinates);
  free(mesh->colors);
  free(mesh->elements);
  KyrGlPool_release(KyrGlPool_ArrayBuffer, mesh->combinedBufferSize, mesh->combinedBuffer);
  KyrGlPool_release(KyrGlPool_ElementArrayBuffer, mesh->elementBufferSize, mesh->elementBuffer);
  delete mesh;
}

// The makers and both copy functions start here, so that a mesh is registered with the heap and
// listed as live. The caller fills in the fields.
KyrMesh makeMesh() {
  auto *mesh = new _KyrMesh;
  KyrRegisterF(mesh, KyrMesh_free, "type/KyrMesh", __LINE__, __func__, "m");
  std::lock_guard<std::mutex> lock(liveMutex);
  liveMeshes().insert(mesh);
  return mesh;
}

// Compares the address and never reads through it, so it can be asked about a pointer that came
// from JSON text.
bool isLive(KyrMesh mesh) {
  std::lock_guard<std::mutex> lock(liveMutex);
  return liveMeshes().count(mesh) != 0;
}

void *copyArray(const void *array, size_t bytes) {
  if (!array)
    return nullptr;
  void *copy = malloc(bytes);
  memcpy(copy, array, bytes);
  return copy;
}

// Builds the GL buffers from the arrays; with the context current and the mesh's mutex held.
void uploadLocked(KyrMesh mesh, KyrGlContextObj context) {
  // KyrMesh_upload tests this too, but lets go of the mutex before entering the GL block, and
  // another thread may have uploaded in between.
  if (mesh->combinedBuffer)
    return;
  GLint previousVertexArray = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
  // A vertex array of its own, so that binding the element buffer changes nobody else's.
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);

  const uint64_t n = mesh->vertexCount;
  // Lays the attributes one after another. With 4 vertices and all four attributes, positions
  // start at 0, normals at 48, texture coordinates at 96 and colors at 128, and the size ends at
  // 192.
  uint64_t size = n * 12;
  mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
  if (mesh->normals)
    mesh->normalOffset = size, size += n * 12;
  if (mesh->textureCoordinates)
    mesh->textureCoordinateOffset = size, size += n * 8;
  if (mesh->colors)
    mesh->colorOffset = size, size += n * 16;

  // At least one byte is requested, because malloc(0) may return null.
  auto *staging = static_cast<unsigned char *>(malloc(std::max<uint64_t>(size, 1)));
  if (mesh->positions)
    memcpy(staging, mesh->positions, n * 12);
  if (mesh->normals)
    memcpy(staging + mesh->normalOffset, mesh->normals, n * 12);
  if (mesh->textureCoordinates)
    memcpy(staging + mesh->textureCoordinateOffset, mesh->textureCoordinates, n * 8);
  if (mesh->colors)
    memcpy(staging + mesh->colorOffset, mesh->colors, n * 16);

  mesh->combinedBufferSize = unsigned(size);
  mesh->combinedBuffer = KyrGlPool_use(context, KyrGlPool_ArrayBuffer, size);
  // The mesh takes its own count on the buffer, which KyrMesh_free or KyrMesh_setCPUBuffers gives
  // back.
  KyrGlPool_retain(mesh->combinedBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, mesh->combinedBuffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size), staging);
  free(staging);

  mesh->elementBufferSize = mesh->elementCount * 4;
  mesh->elementBuffer = KyrGlPool_use(context, KyrGlPool_ElementArrayBuffer, mesh->elementBufferSize);
  KyrGlPool_retain(mesh->elementBuffer);
  // This binding belongs to the temporary vertex array, which is deleted below.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->elementBuffer);
  if (mesh->elements)
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, mesh->elementBufferSize, mesh->elements);

  // The array buffer binding is not part of a vertex array, so it has to be cleared separately.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(GLuint(previousVertexArray));
  glDeleteVertexArrays(1, &vertexArray);
  // Submits the commands, which GL needs before a sharing context can see the new contents.
  glFlush();
}

// Tells whether the GL side has something the arrays lack. A non-zero offset beside a null array
// means that the attribute exists only in GL. Call it with the mesh's mutex held.
bool needsDownload(KyrMesh mesh) {
  if (!mesh->combinedBuffer)
    return false;
  return !mesh->positions || (!mesh->normals && mesh->normalOffset) ||
         (!mesh->textureCoordinates && mesh->textureCoordinateOffset) ||
         (!mesh->colors && mesh->colorOffset) || (!mesh->elements && mesh->elementBuffer && mesh->elementCount);
}

// Fills missing arrays from the GL buffers; with the context current and the mutex held.
void downloadLocked(KyrMesh mesh) {
  if (!needsDownload(mesh))
    return;
  const uint64_t n = mesh->vertexCount;
  auto *combined = static_cast<unsigned char *>(malloc(std::max(mesh->combinedBufferSize, 1u)));
  // The copy-read target leaves every binding that draws see alone.
  glBindBuffer(GL_COPY_READ_BUFFER, mesh->combinedBuffer);
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, mesh->combinedBufferSize, combined);
  // Leaves an array that is already there untouched, so pointers given out earlier stay valid. The
  // bound keeps the copy inside the buffer: with 4 vertices, texture coordinates at 96 need 96 +
  // 32 = 128 bytes.
  auto take = [&](float *&array, uint64_t offset, uint64_t bytesPerVertex, bool present) {
    if (!array && present && offset + n * bytesPerVertex <= mesh->combinedBufferSize)
      array = static_cast<float *>(copyArray(combined + offset, n * bytesPerVertex));
  };
  // Positions have no offset to test: they start the buffer and count as present.
  take(mesh->positions, 0, 12, true);
  take(mesh->normals, mesh->normalOffset, 12, mesh->normalOffset != 0);
  take(mesh->textureCoordinates, mesh->textureCoordinateOffset, 8, mesh->textureCoordinateOffset != 0);
  take(mesh->colors, mesh->colorOffset, 16, mesh->colorOffset != 0);
  free(combined);
  if (!mesh->elements && mesh->elementBuffer && mesh->elementBufferSize) {
    mesh->elements = static_cast<unsigned int *>(malloc(mesh->elementBufferSize));
    glBindBuffer(GL_COPY_READ_BUFFER, mesh->elementBuffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, mesh->elementBufferSize, mesh->elements);
  }
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

// The mutex is released before the GL block is requested and taken again inside it. Holding it
// across the call could deadlock with a thread that is already in a block and waits for the mutex.
void KyrMesh_upload(KyrMesh mesh) {
  {
    std::lock_guard<std::mutex> lock(mesh->mutex);
    if (mesh->combinedBuffer)
      return;
  }
  KyrGlContext_perform([&](KyrGlContextObj context) {
    std::lock_guard<std::mutex> lock(mesh->mutex);
    uploadLocked(mesh, context);
  });
}

void KyrMesh_download(KyrMesh mesh) {
  {
    std::lock_guard<std::mutex> lock(mesh->mutex);
    if (!needsDownload(mesh))
      return;
  }
  KyrGlContext_perform([&](KyrGlContextObj) {
    std::lock_guard<std::mutex> lock(mesh->mutex);
    downloadLocked(mesh);
  });
}

// Strips and fans reuse earlier vertices: 6 elements make 2 separate triangles, but 4 in a strip.
// The tests on n keep the unsigned subtraction from wrapping on short input, and the divisions
// drop leftover elements.
unsigned long primitiveCountFor(unsigned long n, KyrMesh_ElementAssemblyMethod method) {
  switch (method) {
    case KyrMesh_IndividualTriangles: return n / 3;
    case KyrMesh_TriangleStrip: case KyrMesh_TriangleFan: return n >= 2 ? n - 2 : 0;
    case KyrMesh_IndividualLines: return n / 2;
    case KyrMesh_LineStrip: return n >= 1 ? n - 1 : 0;
    case KyrMesh_Points: return n;
  }
  return 0;
}

// Elements decide when there are any: the quad has 4 vertices but counts as 6.
unsigned long countOf(KyrMesh mesh) {
  return mesh->elementCount ? mesh->elementCount : mesh->vertexCount;
}

// Registers a stock mesh for the life of the process.
KyrMesh makeStock(KyrMesh mesh) {
  KyrRegisterSingletonF(mesh, "type/KyrMesh", __LINE__, __func__, "m");
  return mesh;
}

// Builds a unit square around the origin at z = 0. Without normals the pointer stays null, which
// skips the loop below and leaves the attribute out of the buffer.
KyrMesh makeQuad(bool withNormals) {
  float *positions, *normals = nullptr, *textureCoordinates;
  unsigned int *elements;
  KyrMesh_allocateCPUBuffers(4, &positions, withNormals ? &normals : nullptr, &textureCoordinates,
                             nullptr, 6, &elements);
  const float p[] = {-.5f, -.5f, 0, .5f, -.5f, 0, -.5f, .5f, 0, .5f, .5f, 0};
  const float t[] = {0, 0, 1, 0, 0, 1, 1, 1};
  // Triangles 2-0-1 and 1-3-2, both counter-clockwise seen from +z, where the normals point.
  const unsigned int e[] = {2, 0, 1, 1, 3, 2};
  memcpy(positions, p, sizeof p);
  memcpy(textureCoordinates, t, sizeof t);
  memcpy(elements, e, sizeof e);
  for (int i = 0; normals && i < 4; ++i)
    normals[i * 3] = 0, normals[i * 3 + 1] = 0, normals[i * 3 + 2] = 1;
  return makeStock(KyrMesh_makeFromCPUBuffers(4, positions, normals, textureCoordinates, nullptr, 6,
                                              elements, KyrMesh_IndividualTriangles));
}

// The releasing end of the pointer JSON form: the reference goes with the JSON object.
void KyrMesh_releaseCallback(json_object *, void *userdata) {
  KyrMesh_release(static_cast<KyrMesh>(userdata));
}

}  // namespace

// Making.

void KyrMesh_allocateCPUBuffers(unsigned int vertexCount, float **positions, float **normals,
                                float **textureCoordinates, float **colors,
                                unsigned int elementCount, unsigned int **elements) {
  // At least one byte is requested: a zero-sized calloc may give null, and a null array reads as
  // an absent attribute.
  auto allocate = [](size_t bytes) { return static_cast<float *>(calloc(std::max<size_t>(bytes, 1), 1)); };
  if (positions) *positions = allocate(size_t(vertexCount) * 12);
  if (normals) *normals = allocate(size_t(vertexCount) * 12);
  if (textureCoordinates) *textureCoordinates = allocate(size_t(vertexCount) * 8);
  if (colors) *colors = allocate(size_t(vertexCount) * 16);
  if (elements)
    *elements = elementCount ? static_cast<unsigned int *>(calloc(elementCount, 4)) : nullptr;
}

// Takes over the arrays without copying. They must come from malloc or calloc, as
// KyrMesh_allocateCPUBuffers provides, and the caller must not free them. Null marks an absent
// attribute.
KyrMesh KyrMesh_makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals,
                                   float *textureCoordinates, float *colors,
                                   unsigned int elementCount, unsigned int *elements,
                                   KyrMesh_ElementAssemblyMethod method) {
  KyrMesh mesh = makeMesh();
  mesh->vertexCount = vertexCount;
  mesh->positions = positions;
  mesh->normals = normals;
  mesh->textureCoordinates = textureCoordinates;
  mesh->colors = colors;
  mesh->elementCount = elementCount;
  mesh->elements = elements;
  mesh->elementAssemblyMethod = method;
  KyrMesh_upload(mesh);
  return mesh;
}

// Adopts both buffers without retaining them, yet KyrMesh_free releases them, so the caller gives
// up one reference to each. No GL work happens here; arrays are read back when first asked for.
KyrMesh KyrMesh_makeFromGPUBuffers(unsigned int vertexCount, GLuint combinedBuffer,
                                   unsigned int combinedBufferSize, uint64_t normalOffset,
                                   uint64_t textureCoordinateOffset, uint64_t colorOffset,
                                   unsigned int elementCount, GLuint elementBuffer,
                                   unsigned int elementBufferSize,
                                   KyrMesh_ElementAssemblyMethod method) {
  KyrMesh mesh = makeMesh();
  mesh->vertexCount = vertexCount;
  mesh->combinedBuffer = combinedBuffer;
  mesh->combinedBufferSize = combinedBufferSize;
  mesh->normalOffset = normalOffset;
  mesh->textureCoordinateOffset = textureCoordinateOffset;
  mesh->colorOffset = colorOffset;
  mesh->elementCount = elementCount;
  mesh->elementBuffer = elementBuffer;
  mesh->elementBufferSize = elementBufferSize;
  mesh->elementAssemblyMethod = method;
  return mesh;
}

KyrMesh KyrMesh_makePlane(unsigned int columns, unsigned int rows) {
  unsigned int vertexCount = columns * rows;
  // Each grid cell gives two triangles: 3 columns by 2 rows have 6 vertices, 2 cells and 12
  // elements. The test keeps the subtractions from wrapping at zero.
  unsigned int elementCount = columns > 1 && rows > 1 ? (rows - 1) * (columns - 1) * 6 : 0;
  float *positions, *normals, *textureCoordinates;
  unsigned int *elements;
  KyrMesh_allocateCPUBuffers(vertexCount, &positions, &normals, &textureCoordinates, nullptr,
                             elementCount, &elements);
  // A single column or row has no extent along that axis: its vertices sit at 0.
  auto along = [](unsigned int k, unsigned int count) {
    // Maps 0 to count - 1 onto -0.5 to 0.5; 3 columns sit at -0.5, 0 and 0.5.
    return count > 1 ? float(k) / float(count - 1) - .5f : 0.f;
  };
  unsigned int e = 0;
  for (unsigned int j = 0; j < rows; ++j)
    for (unsigned int k = 0; k < columns; ++k) {
      unsigned int b = j * columns + k;
      float x = along(k, columns), y = along(j, rows);
      positions[b * 3] = x, positions[b * 3 + 1] = y, positions[b * 3 + 2] = 0;
      normals[b * 3] = 0, normals[b * 3 + 1] = 0, normals[b * 3 + 2] = 1;
      textureCoordinates[b * 2] = x + .5f, textureCoordinates[b * 2 + 1] = y + .5f;
      // The last column and the last row start no cell, which keeps the number of indices written
      // equal to elementCount. For b = 0 with 3 columns they are 3, 0, 1 and 1, 4, 3.
      if (k + 1 < columns && j + 1 < rows)
        for (unsigned int index : {b + columns, b, b + 1, b + 1, b + columns + 1, b + columns})
          elements[e++] = index;
    }
  return KyrMesh_makeFromCPUBuffers(vertexCount, positions, normals, textureCoordinates, nullptr,
                                    elementCount, elements, KyrMesh_IndividualTriangles);
}

namespace {

// Shared by the 2D and 3D makers: pointAt hides the list type and takes indexes counted from 1.
// Normals are set to +z, and colors are stored only if some were given. The result is null when
// the points complete no primitive.
template <typename PointAt>
KyrMesh makeFromPoints(uint64_t pointCount, PointAt pointAt, KyrList_KyrColor colors,
                       KyrMesh_ElementAssemblyMethod method, KyrReal primitiveSize) {
  // Drops trailing points that complete no primitive: 7 points as separate triangles use 6.
  unsigned long n = KyrMesh_getCompleteElementCountInternal(pointCount, method);
  if (!n)
    return nullptr;
  uint64_t colorCount = KyrListGetCount_KyrColor(colors);
  float *positions, *normals, *vertexColors = nullptr;
  KyrMesh_allocateCPUBuffers(unsigned(n), &positions, &normals, nullptr,
                             colorCount ? &vertexColors : nullptr, 0, nullptr);
  for (unsigned long i = 0; i < n; ++i) {
    KyrPoint3d p = pointAt(i + 1);
    KyrPoint3d_setArray(p, positions + i * 3);
    KyrPoint3d_setArray(KyrPoint3d{0, 0, 1}, normals + i * 3);
    if (colorCount) {
      // Spread the colours evenly from the first vertex to the last.
      float position = float(i) / float(std::max(n - 1, 1ul)) * float(colorCount - 1);
      // With 5 points and 3 colors the positions are 0, 0.5, 1, 1.5 and 2; rounding halves up and
      // adding 1 picks colors 1, 2, 2, 3 and 3. The lower limit on the divisor covers a single
      // point.
      KyrColor c = KyrListGetValue_KyrColor(colors, uint64_t(std::round(position)) + 1);
      float *out = vertexColors + i * 4;
      // Stored with alpha multiplied in: red 1 at alpha 0.5 becomes 0.5.
      out[0] = c.r * c.a, out[1] = c.g * c.a, out[2] = c.b * c.a, out[3] = c.a;
    }
  }
  KyrMesh mesh = KyrMesh_makeFromCPUBuffers(unsigned(n), positions, normals, nullptr, vertexColors,
                                            0, nullptr, method);
  // Goes through the setter, so a non-zero size leaves the new mesh with a change count of 1.
  KyrMesh_setPrimitiveSize(mesh, primitiveSize);
  return mesh;
}

}  // namespace

// Lifts each 2D point to z = 0. The lambda holds the list without retaining it, which is enough
// because it is used only during this call.
KyrMesh KyrMesh_make_KyrPoint2d(KyrList_KyrPoint2d positions, KyrList_KyrColor colors,
                                KyrMesh_ElementAssemblyMethod method, KyrReal primitiveSize) {
  auto pointAt = [positions](uint64_t index) {
    KyrPoint2d p = KyrListGetValue_KyrPoint2d(positions, index);
    return KyrPoint3d{p.x, p.y, 0};
  };
  return makeFromPoints(KyrListGetCount_KyrPoint2d(positions), pointAt, colors, method,
                        primitiveSize);
}

KyrMesh KyrMesh_make_KyrPoint3d(KyrList_KyrPoint3d positions, KyrList_KyrColor colors,
                                KyrMesh_ElementAssemblyMethod method, KyrReal primitiveSize) {
  auto pointAt = [positions](uint64_t index) { return KyrListGetValue_KyrPoint3d(positions, index); };
  return makeFromPoints(KyrListGetCount_KyrPoint3d(positions), pointAt, colors, method,
                        primitiveSize);
}

// Made on the first call and then shared: callers get the same mesh, so a change in place shows up
// for the others. The language runs the initialization once, even with several threads.
KyrMesh KyrMesh_makeQuad(void) {
  static KyrMesh quad = makeQuad(true);
  return quad;
}

KyrMesh KyrMesh_makeQuadWithoutNormals(void) {
  static KyrMesh quad = makeQuad(false);
  return quad;
}

KyrMesh KyrMesh_makeEquilateralTriangle(void) {
  static KyrMesh triangle = [] {
    float *positions, *normals, *textureCoordinates;
    unsigned int *elements;
    KyrMesh_allocateCPUBuffers(3, &positions, &normals, &textureCoordinates, nullptr, 3, &elements);
    const float t[] = {.5f, 1, 0, 0, 1, 0};
    for (int i = 0; i < 3; ++i) {
      // Angles of 90, 210 and 330 degrees on a circle of radius 1/√3 give sides of length 1: the
      // corners are about (0, 0.577), (-0.5, -0.289) and (0.5, -0.289).
      float angle = float(M_PI / 2 + i * 2 * M_PI / 3);
      positions[i * 3] = float(std::cos(double(angle)) / std::sqrt(3.));
      positions[i * 3 + 1] = float(std::sin(double(angle)) / std::sqrt(3.));
      positions[i * 3 + 2] = 0;
      normals[i * 3] = 0, normals[i * 3 + 1] = 0, normals[i * 3 + 2] = 1;
      elements[i] = unsigned(i);
    }
    memcpy(textureCoordinates, t, sizeof t);
    return makeStock(KyrMesh_makeFromCPUBuffers(3, positions, normals, textureCoordinates, nullptr,
                                                3, elements, KyrMesh_TriangleStrip));
  }();
  return triangle;
}

KyrMesh KyrMesh_makeCube(void) {
  static KyrMesh cube = [] {
    // Faces +z, +x, -y, -x, +y, -z, four vertices each.
    static const float facePositions[6][4][3] = {
        {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {-.5f, .5f, .5f}, {.5f, .5f, .5f}},
        {{.5f, -.5f, .5f}, {.5f, -.5f, -.5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}},
        {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}, {.5f, -.5f, .5f}},
        {{-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}, {-.5f, .5f, -.5f}, {-.5f, .5f, .5f}},
        {{-.5f, .5f, .5f}, {.5f, .5f, .5f}, {-.5f, .5f, -.5f}, {.5f, .5f, -.5f}},
        {{.5f, -.5f, -.5f}, {-.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f}},
    };
    static const float faceNormals[6][3] = {{0, 0, 1},  {1, 0, 0}, {0, -1, 0},
                                            {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    static const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    float *positions, *normals, *textureCoordinates;
    unsigned int *elements;
    // There are 24 vertices instead of 8, because a corner needs a different normal on each of its
    // three faces; 6 faces of 6 elements make 36.
    KyrMesh_allocateCPUBuffers(24, &positions, &normals, &textureCoordinates, nullptr, 36, &elements);
    for (unsigned int f = 0; f < 6; ++f) {
      for (unsigned int v = 0; v < 4; ++v) {
        unsigned int i = f * 4 + v;
        memcpy(positions + i * 3, facePositions[f][v], 12);
        memcpy(normals + i * 3, faceNormals[f], 12);
        memcpy(textureCoordinates + i * 2, corners[v], 8);
      }
      unsigned int first = f * 4;
      // The quad's index pattern moved to this face: for f = 1 it is 6, 4, 5 and 5, 7, 6.
      const unsigned int order[] = {first + 2, first, first + 1, first + 1, first + 3, first + 2};
      memcpy(elements + f * 6, order, sizeof order);
    }
    return makeStock(KyrMesh_makeFromCPUBuffers(24, positions, normals, textureCoordinates, nullptr,
                                                36, elements, KyrMesh_IndividualTriangles));
  }();
  return cube;
}

// Copies the arrays that exist now and shares the GL buffers by count. Nothing is downloaded,
// since an array missing here can still be read from the shared buffer later. The copy's change
// count starts at zero.
KyrMesh KyrMesh_copy(KyrMesh mesh) {
  if (!mesh)
    return nullptr;
  KyrMesh copy = makeMesh();
  std::lock_guard<std::mutex> lock(mesh->mutex);
  const size_t n = mesh->vertexCount;
  copy->vertexCount = mesh->vertexCount;
  copy->positions = static_cast<float *>(copyArray(mesh->positions, n * 12));
  copy->normals = static_cast<float *>(copyArray(mesh->normals, n * 12));
  copy->textureCoordinates = static_cast<float *>(copyArray(mesh->textureCoordinates, n * 8));
  copy->colors = static_cast<float *>(copyArray(mesh->colors, n * 16));
  copy->elementCount = mesh->elementCount;
  copy->elements = static_cast<unsigned int *>(copyArray(mesh->elements, size_t(mesh->elementCount) * 4));
  copy->elementAssemblyMethod = mesh->elementAssemblyMethod;
  copy->primitiveSize = mesh->primitiveSize;
  copy->faceCulling = mesh->faceCulling;
  copy->combinedBuffer = mesh->combinedBuffer;
  copy->combinedBufferSize = mesh->combinedBufferSize;
  copy->normalOffset = mesh->normalOffset;
  copy->textureCoordinateOffset = mesh->textureCoordinateOffset;
  copy->colorOffset = mesh->colorOffset;
  copy->elementBuffer = mesh->elementBuffer;
  copy->elementBufferSize = mesh->elementBufferSize;
  // The copy releases the buffers itself when it is freed or refilled, so it needs counts of its
  // own.
  KyrGlPool_retain(copy->combinedBuffer);
  KyrGlPool_retain(copy->elementBuffer);
  return copy;
}

// Shares the buffers and leaves the arrays null, so no vertex data is duplicated until someone
// asks for CPU arrays; KyrMesh_download then gives this mesh its own.
KyrMesh KyrMesh_copyShallow(KyrMesh mesh) {
  if (!mesh)
    return nullptr;
  KyrMesh copy = makeMesh();
  std::lock_guard<std::mutex> lock(mesh->mutex);
  copy->vertexCount = mesh->vertexCount;
  copy->elementCount = mesh->elementCount;
  copy->elementAssemblyMethod = mesh->elementAssemblyMethod;
  copy->primitiveSize = mesh->primitiveSize;
  copy->faceCulling = mesh->faceCulling;
  copy->combinedBuffer = mesh->combinedBuffer;
  copy->combinedBufferSize = mesh->combinedBufferSize;
  copy->normalOffset = mesh->normalOffset;
  copy->textureCoordinateOffset = mesh->textureCoordinateOffset;
  copy->colorOffset = mesh->colorOffset;
  copy->elementBuffer = mesh->elementBuffer;
  copy->elementBufferSize = mesh->elementBufferSize;
  KyrGlPool_retain(copy->combinedBuffer);
  KyrGlPool_retain(copy->elementBuffer);
  return copy;
}

// Access.

void KyrMesh_getCPUBuffers(KyrMesh mesh, unsigned int *vertexCount, float **positions,
                           float **normals, float **textureCoordinates, float **colors,
                           unsigned int *elementCount, unsigned int **elements) {
  if (!mesh)
    return;
  // Done before the lock below, because it locks the same mutex, and a std::mutex cannot be locked
  // twice by one thread.
  KyrMesh_download(mesh);
  std::lock_guard<std::mutex> lock(mesh->mutex);
  if (vertexCount) *vertexCount = mesh->vertexCount;
  // The arrays still belong to the mesh: KyrMesh_setCPUBuffers, KyrMesh_removeTextureCoordinates
  // or KyrMesh_free can free them later.
  if (positions) *positions = mesh->positions;
  if (normals) *normals = mesh->normals;
  if (textureCoordinates) *textureCoordinates = mesh->textureCoordinates;
  if (colors) *colors = mesh->colors;
  if (elementCount) *elementCount = mesh->elementCount;
  if (elements) *elements = mesh->elements;
}

// Builds the buffers if needed, then reports their names without adding a count, so the caller
// must keep the mesh alive and its buffers unreplaced while using them. A null mesh leaves the
// outputs untouched.
void KyrMesh_getGPUBuffers(KyrMesh mesh, unsigned int *vertexCount, GLuint *combinedBuffer,
                           uint64_t *normalOffset, uint64_t *textureCoordinateOffset,
                           uint64_t *colorOffset, unsigned int *elementCount, GLuint *elementBuffer) {
  if (!mesh)
    return;
  KyrMesh_upload(mesh);
  std::lock_guard<std::mutex> lock(mesh->mutex);
  if (vertexCount) *vertexCount = mesh->vertexCount;
  if (combinedBuffer) *combinedBuffer = mesh->combinedBuffer;
  if (normalOffset) *normalOffset = mesh->normalOffset;
  if (textureCoordinateOffset) *textureCoordinateOffset = mesh->textureCoordinateOffset;
  if (colorOffset) *colorOffset = mesh->colorOffset;
  if (elementCount) *elementCount = mesh->elementCount;
  if (elementBuffer) *elementBuffer = mesh->elementBuffer;
}

// Replaces the whole content and takes over the given arrays. It also finishes an edit in place:
// hand back the pointers from KyrMesh_getCPUBuffers, and the GL side is rebuilt from them.
// Assembly method, primitive size and culling stay as they were.
void KyrMesh_setCPUBuffers(KyrMesh mesh, unsigned int vertexCount, float *positions,
                           float *normals, float *textureCoordinates, float *colors,
                           unsigned int elementCount, unsigned int *elements) {
  if (!mesh)
    return;
  {
    std::lock_guard<std::mutex> lock(mesh->mutex);
    mesh->vertexCount = vertexCount;
    mesh->elementCount = elementCount;
    auto replace = [](auto *&present, auto *given) {
      // An array handed back must survive; freeing it would leave the mesh with a dangling
      // pointer.
      if (present != given) {
        free(present);
        present = given;
      }
    };
    replace(mesh->positions, positions);
    replace(mesh->normals, normals);
    replace(mesh->textureCoordinates, textureCoordinates);
    replace(mesh->colors, colors);
    replace(mesh->elements, elements);
    // Released with the old sizes, hence before these are reset. The zeroed names then make
    // KyrMesh_upload build new buffers instead of returning early.
    KyrGlPool_release(KyrGlPool_ArrayBuffer, mesh->combinedBufferSize, mesh->combinedBuffer);
    KyrGlPool_release(KyrGlPool_ElementArrayBuffer, mesh->elementBufferSize, mesh->elementBuffer);
    mesh->combinedBuffer = mesh->elementBuffer = 0;
    mesh->combinedBufferSize = mesh->elementBufferSize = 0;
    mesh->normalOffset = mesh->textureCoordinateOffset = mesh->colorOffset = 0;
    ++mesh->changeCount;
  }
  // Placed after the block above, so the mutex is free when the upload takes it.
  KyrMesh_upload(mesh);
}

// Drops the array without rebuilding the GL buffer. The bytes stay there, but the zero offset
// hides them from needsDownload, which would otherwise bring them back. The other offsets stay
// valid because nothing moves.
void KyrMesh_removeTextureCoordinates(KyrMesh mesh) {
  if (!mesh)
    return;
  std::lock_guard<std::mutex> lock(mesh->mutex);
  free(mesh->textureCoordinates);
  mesh->textureCoordinates = nullptr;
  if (mesh->combinedBuffer)
    mesh->textureCoordinateOffset = 0;
  ++mesh->changeCount;
}

// Counts a change only if the value differs, so setting the same mode again does not look like an
// edit. The GL buffers do not depend on it and are kept.
void KyrMesh_setFaceCulling(KyrMesh mesh, KyrMesh_FaceCulling faceCulling) {
  if (mesh && mesh->faceCulling != faceCulling) {
    mesh->faceCulling = faceCulling;
    ++mesh->changeCount;
  }
}

KyrMesh_FaceCulling KyrMesh_getFaceCulling(KyrMesh mesh) {
  return mesh ? mesh->faceCulling : KyrMesh_CullNone;
}

// Zero means that no face is culled, which is also the answer for a null mesh.
GLenum KyrMesh_getFaceCullingGL(KyrMesh mesh) {
  switch (KyrMesh_getFaceCulling(mesh)) {
    case KyrMesh_CullBackfaces: return GL_BACK;
    case KyrMesh_CullFrontfaces: return GL_FRONT;
    default: return 0;
  }
}

void KyrMesh_setPrimitiveSize(KyrMesh mesh, KyrReal primitiveSize) {
  if (mesh && mesh->primitiveSize != primitiveSize) {
    mesh->primitiveSize = primitiveSize;
    ++mesh->changeCount;
  }
}

// Compare it with an earlier reading to notice edits in place; uploading and downloading do not
// raise it. A null mesh gives 0, as does one that has not been changed.
uint64_t KyrMesh_getChangeCount(KyrMesh mesh) {
  return mesh ? mesh->changeCount.load() : 0;
}

KyrReal KyrMesh_getPrimitiveSize(KyrMesh mesh) {
  return mesh ? mesh->primitiveSize : 0;
}

KyrMesh_ElementAssemblyMethod KyrMesh_getElementAssemblyMethod(KyrMesh mesh) {
  return mesh ? mesh->elementAssemblyMethod : KyrMesh_IndividualTriangles;
}

// In bytes. It asks for no upload, so it is 0 while there is no element buffer.
unsigned int KyrMesh_getElementBufferSize(KyrMesh mesh) {
  if (!mesh)
    return 0;
  std::lock_guard<std::mutex> lock(mesh->mutex);
  return mesh->elementBufferSize;
}

// GL_POINTS is itself 0, so the result for a null mesh looks like points; test for null first if
// the difference matters.
GLenum KyrMesh_getGlMode(KyrMesh mesh) {
  if (!mesh)
    return 0;
  switch (mesh->elementAssemblyMethod) {
    case KyrMesh_TriangleStrip: return GL_TRIANGLE_STRIP;
    case KyrMesh_TriangleFan: return GL_TRIANGLE_FAN;
    case KyrMesh_IndividualLines: return GL_LINES;
    case KyrMesh_LineStrip: return GL_LINE_STRIP;
    case KyrMesh_Points: return GL_POINTS;
    default: return GL_TRIANGLES;
  }
}

unsigned long KyrMesh_getSplitPrimitiveCount(KyrMesh mesh) {
  return mesh ? primitiveCountFor(countOf(mesh), mesh->elementAssemblyMethod) : 0;
}

// Counts the vertices after strips and fans are split into separate primitives: a strip of 5
// elements holds 3 triangles, so 3 * 5 - 6 = 9, and a line strip of 4 gives 6. The separate kinds
// return n without dropping leftovers.
unsigned long KyrMesh_getSplitVertexCount(KyrMesh mesh) {
  if (!mesh)
    return 0;
  unsigned long n = countOf(mesh);
  switch (mesh->elementAssemblyMethod) {
    case KyrMesh_IndividualTriangles: case KyrMesh_IndividualLines: case KyrMesh_Points: return n;
    // Strips and fans with too few elements make no primitive (not a wrapped-around count).
    case KyrMesh_TriangleStrip: case KyrMesh_TriangleFan: return n >= 2 ? 3 * n - 6 : 0;
    case KyrMesh_LineStrip: return n >= 1 ? 2 * (n - 1) : 0;
  }
  return 0;
}

unsigned long KyrMesh_getCompleteElementCount(KyrMesh mesh) {
  return mesh ? KyrMesh_getCompleteElementCountInternal(countOf(mesh), mesh->elementAssemblyMethod) : 0;
}

// Rounds a count down to whole primitives: 7 becomes 6 for separate triangles or lines, and 2
// becomes 0 for a triangle strip. makeFromPoints sizes its arrays by this result.
unsigned long KyrMesh_getCompleteElementCountInternal(unsigned long count,
                                                      KyrMesh_ElementAssemblyMethod method) {
  switch (method) {
    case KyrMesh_IndividualTriangles: return count / 3 * 3;
    case KyrMesh_TriangleStrip: case KyrMesh_TriangleFan: return count < 3 ? 0 : count;
    case KyrMesh_IndividualLines: return count / 2 * 2;
    case KyrMesh_LineStrip: return count < 2 ? 0 : count;
    case KyrMesh_Points: return count;
  }
  KYR_LOG("Error: Unknown submesh element assembly method: %d", int(method));
  return 0;
}

namespace {
// Indexed by the method's numeric value, so the order must match the enumeration, and the 6 in
// both functions below must match the number of names.
const char *const methodNames[] = {"individualTriangles", "triangleStrip", "triangleFan",
                                   "individualLines", "lineStrip", "points"};
}

// A null or unknown name gives separate triangles, so callers cannot tell a misspelt name from
// that method.
KyrMesh_ElementAssemblyMethod KyrMesh_elementAssemblyMethodFromCString(const char *name) {
  for (int i = 0; name && i < 6; ++i)
    if (!strcmp(name, methodNames[i]))
      return KyrMesh_ElementAssemblyMethod(i);
  return KyrMesh_IndividualTriangles;
}

const char *KyrMesh_cStringForElementAssemblyMethod(KyrMesh_ElementAssemblyMethod method) {
  return method >= 0 && method < 6 ? methodNames[method] : nullptr;
}

// Transforms each vertex before taking the extremes, which keeps the box tight under rotation;
// transforming a finished box would not. A null or empty mesh gives a zero box at the origin.
KyrBox KyrMesh_bounds(KyrMesh mesh, const float *matrix) {
  KyrBox box{{0, 0, 0}, {0, 0, 0}};
  if (!mesh)
    return box;
  KyrMesh_download(mesh);
  std::lock_guard<std::mutex> lock(mesh->mutex);
  if (!mesh->vertexCount || !mesh->positions)
    return box;
  // Starting at opposite infinities lets the first point set both limits. For x from -1 to 3, the
  // center is 1 and the size 4.
  KyrPoint3d least{INFINITY, INFINITY, INFINITY}, most{-INFINITY, -INFINITY, -INFINITY};
  for (unsigned int i = 0; i < mesh->vertexCount; ++i) {
    const float *p = mesh->positions + i * 3;
    KyrPoint3d q = KyrTransform_transformPoint(matrix, KyrPoint3d{p[0], p[1], p[2]});
    least = KyrPoint3d_min(least, q);
    most = KyrPoint3d_max(most, q);
  }
  box.center = KyrPoint3d{(least.x + most.x) / 2, (least.y + most.y) / 2, (least.z + most.z) / 2};
  box.size = KyrPoint3d{most.x - least.x, most.y - least.y, most.z - least.z};
  return box;
}

bool KyrMesh_isPopulated(KyrMesh mesh) {
  return mesh && mesh->vertexCount > 0;
}

// Data type.

json_object *KyrMesh_getJson(KyrMesh mesh) {
  if (!mesh)
    return nullptr;
  // This count travels with the JSON, and KyrMesh_makeFromJson moves it to the object being read.
  // It is added before the offer, so whoever takes the offer finds the reference already there.
  KyrMesh_retain(mesh);
  KyrHandOver_offer(mesh);
  json_object *js = json_object_new_object();
  json_object_object_add(js, "pointer", json_object_new_int64(int64_t(intptr_t(mesh))));
  return js;
}

json_object *KyrMesh_getInterprocessJson(KyrMesh mesh) {
  return KyrMesh_getJson(mesh);
}

// Returns a borrowed pointer: js owns the reference, so retain the mesh if it has to outlive js.
KyrMesh KyrMesh_makeFromJson(json_object *js) {
  json_object *pointer = nullptr;
  if (json_object_get_type(js) != json_type_object || !json_object_object_get_ex(js, "pointer", &pointer))
    return nullptr;
  auto mesh = reinterpret_cast<KyrMesh>(intptr_t(json_object_get_int64(pointer)));
  if (!isLive(mesh)) {
    KYR_LOG("Error: The JSON names no mesh of this process.");
    return nullptr;
  }
  // The JSON carries one reference: hand it to the object once, however often it is read,
  // and to one object only, however often the text is parsed.
  if (json_object_get_userdata(js) != mesh) {
    if (!KyrHandOver_take(mesh)) {
      KYR_LOG("Error: The JSON's mesh has been handed over already, or was never written.");
      return nullptr;
    }
    // json-c runs the callback when js is freed, which drops the reference. The stored pointer
    // also marks js as served, so a second read skips the hand-over.
    json_object_set_userdata(js, mesh, KyrMesh_releaseCallback);
  }
  return mesh;
}

// Describes what is at hand and triggers no download, so a mesh held only in GL shows no first
// position. The caller frees the returned text.
char *KyrMesh_getSummary(KyrMesh mesh) {
  if (!mesh)
    return strdup("Empty mesh");
  if (!mesh->vertexCount)
    return strdup("Mesh without any vertices");
  std::lock_guard<std::mutex> lock(mesh->mutex);
  const char *joiner = " (unknown element assembly method)";
  const char *primitive = "";
  switch (mesh->elementAssemblyMethod) {
    case KyrMesh_IndividualTriangles: joiner = ", ", primitive = "triangle"; break;
    case KyrMesh_TriangleStrip: joiner = " in a strip of ", primitive = "triangle"; break;
    case KyrMesh_TriangleFan: joiner = " in a fan of ", primitive = "triangle"; break;
    case KyrMesh_IndividualLines: joiner = ", ", primitive = "line"; break;
    case KyrMesh_LineStrip: joiner = " in a strip of ", primitive = "line"; break;
    case KyrMesh_Points: joiner = ", ", primitive = "point"; break;
  }
  unsigned long primitives = primitiveCountFor(countOf(mesh), mesh->elementAssemblyMethod);
  char *firstPosition = nullptr;
  if (mesh->positions) {
    char *point = KyrPoint3d_getSummary(
        KyrPoint3d{mesh->positions[0], mesh->positions[1], mesh->positions[2]});
    firstPosition = KyrText_format("<div>with first position (%s)</div>", point);
    free(point);
  }
  // An attribute counts as present if either side has it, hence the paired tests in the call
  // below.
  auto mark = [](bool present) { return present ? "✓" : "◻"; };
  char *summary = KyrText_format(
      "<div>%u %s%s%lu %s%s</div>%s<div>%s positions</div><div>%s normals</div>"
      "<div>%s texture coordinates</div><div>%s vertex colors</div>",
      mesh->vertexCount, mesh->vertexCount == 1 ? "vertex" : "vertices", joiner, primitives,
      primitive, primitives == 1 ? "" : "s", firstPosition ? firstPosition : "",
      mark(mesh->positions || mesh->combinedBuffer), mark(mesh->normals || mesh->normalOffset),
      mark(mesh->textureCoordinates || mesh->textureCoordinateOffset),
      mark(mesh->colors || mesh->colorOffset));
  free(firstPosition);
  return summary;
}

// Goes through KyrMesh_getJson, so each call on a mesh adds a reference and an offer, just as
// writing the JSON object does.
char *KyrMesh_getString(KyrMesh mesh) {
  return KyrJsonText_take(KyrMesh_getJson(mesh));
}

char *KyrMesh_getInterprocessString(KyrMesh mesh) {
  return KyrJsonText_take(KyrMesh_getInterprocessJson(mesh));
}

void KyrMesh_retain(KyrMesh mesh) {
  KyrRetain(mesh);
}

void KyrMesh_release(KyrMesh mesh) {
  KyrRelease(mesh);
}
