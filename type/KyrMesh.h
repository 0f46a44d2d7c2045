#pragma once
// KyrMesh: the vertex data of one drawable shape. Per-vertex positions with optional normals,
// texture coordinates and colours (premultiplied), optional element indices, and the way the
// elements form primitives. A mesh lives in CPU arrays and in GL buffers from the buffer pool;
// either side is rebuilt from the other when asked for (drawing asks for the GL buffers,
// geometry code for the arrays). A reference-counted heap object.
//
// CPU arrays handed to a mesh come from malloc (KyrMesh_allocateCPUBuffers makes them); the
// mesh frees them. The combined GL buffer holds positions (12 bytes per vertex) from offset 0,
// then, for each array present, normals (12), texture coordinates (8) and colours (16); an
// offset of 0 means the array is absent. The element buffer holds 32-bit indices.
//
// JSON, within one process: {"pointer": address}, which carries a reference like the image's.

#include "platform/gl/KyrGlContext.h"
#include "type/KyrColor.h"
#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrReal.h"

#include <cstdint>

struct json_object;

enum KyrMesh_ElementAssemblyMethod : int32_t {
  KyrMesh_IndividualTriangles = 0,  ///< "individualTriangles"
  KyrMesh_TriangleStrip = 1,        ///< "triangleStrip"
  KyrMesh_TriangleFan = 2,          ///< "triangleFan"
  KyrMesh_IndividualLines = 3,      ///< "individualLines"
  KyrMesh_LineStrip = 4,            ///< "lineStrip"
  KyrMesh_Points = 5,               ///< "points"
};

enum KyrMesh_FaceCulling : int32_t {
  KyrMesh_CullNone = 0,
  KyrMesh_CullBackfaces = 1,
  KyrMesh_CullFrontfaces = 2,
};

/// An axis-aligned box by its centre and size.
typedef struct {
  KyrPoint3d center;
  KyrPoint3d size;
} KyrBox;

inline KyrBox KyrBox_make(KyrPoint3d center, KyrPoint3d size) { return KyrBox{center, size}; }

typedef struct _KyrMesh *KyrMesh;

extern const char *KyrMesh__moduleDetails;

// Making meshes. New meshes have a count of 0, as every heap value.

/// malloc'd arrays for the places given (positions, normals 12, texture coordinates 8,
/// colours 16 bytes per vertex; elements 4 bytes each, none for a count of 0).
void KyrMesh_allocateCPUBuffers(unsigned int vertexCount, float **positions, float **normals,
                                float **textureCoordinates, float **colors,
                                unsigned int elementCount, unsigned int **elements);
/// A mesh that takes the arrays over (any but positions may be NULL) and uploads them.
KyrMesh KyrMesh_makeFromCPUBuffers(unsigned int vertexCount, float *positions, float *normals,
                                   float *textureCoordinates, float *colors,
                                   unsigned int elementCount, unsigned int *elements,
                                   KyrMesh_ElementAssemblyMethod method);
/// A mesh over pool buffers, taking over the caller's pool references; no CPU arrays.
KyrMesh KyrMesh_makeFromGPUBuffers(unsigned int vertexCount, GLuint combinedBuffer,
                                   unsigned int combinedBufferSize, uint64_t normalOffset,
                                   uint64_t textureCoordinateOffset, uint64_t colorOffset,
                                   unsigned int elementCount, GLuint elementBuffer,
                                   unsigned int elementBufferSize,
                                   KyrMesh_ElementAssemblyMethod method);
/// A plane of columns × rows vertices from -0.5 to 0.5, facing +z, as individual triangles.
KyrMesh KyrMesh_makePlane(unsigned int columns, unsigned int rows);
/// Points or lines through the points, coloured by spreading the colours over them; NULL
/// when the points make no complete primitive.
KyrMesh KyrMesh_make_KyrPoint2d(KyrList_KyrPoint2d positions, KyrList_KyrColor colors,
                                KyrMesh_ElementAssemblyMethod method, KyrReal primitiveSize);
KyrMesh KyrMesh_make_KyrPoint3d(KyrList_KyrPoint3d positions, KyrList_KyrColor colors,
                                KyrMesh_ElementAssemblyMethod method, KyrReal primitiveSize);
/// Shared meshes, made once per process and never freed: the unit quad (with and without
/// normals), the unit equilateral triangle and the unit cube.
KyrMesh KyrMesh_makeQuad(void);
KyrMesh KyrMesh_makeQuadWithoutNormals(void);
KyrMesh KyrMesh_makeEquilateralTriangle(void);
KyrMesh KyrMesh_makeCube(void);
/// Copies of the CPU arrays and the same GL buffers (retained once more).
KyrMesh KyrMesh_copy(KyrMesh mesh);
/// The same GL buffers (retained once more) without CPU arrays.
KyrMesh KyrMesh_copyShallow(KyrMesh mesh);

// Access. A NULL mesh gives 0 or NULL and changes nothing.

/// Downloads first; the arrays stay the mesh's.
void KyrMesh_getCPUBuffers(KyrMesh mesh, unsigned int *vertexCount, float **positions,
                           float **normals, float **textureCoordinates, float **colors,
                           unsigned int *elementCount, unsigned int **elements);
/// Uploads first.
void KyrMesh_getGPUBuffers(KyrMesh mesh, unsigned int *vertexCount, GLuint *combinedBuffer,
                           uint64_t *normalOffset, uint64_t *textureCoordinateOffset,
                           uint64_t *colorOffset, unsigned int *elementCount, GLuint *elementBuffer);
/// Replaces the arrays (freeing those that differ), drops the GL buffers and uploads again.
void KyrMesh_setCPUBuffers(KyrMesh mesh, unsigned int vertexCount, float *positions,
                           float *normals, float *textureCoordinates, float *colors,
                           unsigned int elementCount, unsigned int *elements);
void KyrMesh_removeTextureCoordinates(KyrMesh mesh);
/// The count of changes made to the mesh in place (its arrays replaced, its texture
/// coordinates removed, its face culling or primitive size changed): equal counts of one mesh
/// draw alike.
uint64_t KyrMesh_getChangeCount(KyrMesh mesh);
void KyrMesh_setFaceCulling(KyrMesh mesh, KyrMesh_FaceCulling faceCulling);
KyrMesh_FaceCulling KyrMesh_getFaceCulling(KyrMesh mesh);
/// 0, GL_BACK or GL_FRONT.
GLenum KyrMesh_getFaceCullingGL(KyrMesh mesh);
void KyrMesh_setPrimitiveSize(KyrMesh mesh, KyrReal primitiveSize);
KyrReal KyrMesh_getPrimitiveSize(KyrMesh mesh);
/// Individual triangles for NULL.
KyrMesh_ElementAssemblyMethod KyrMesh_getElementAssemblyMethod(KyrMesh mesh);
unsigned int KyrMesh_getElementBufferSize(KyrMesh mesh);
/// GL_TRIANGLES for an unknown method, 0 for NULL.
GLenum KyrMesh_getGlMode(KyrMesh mesh);
/// The primitives and vertices the mesh splits into, and the elements that make whole
/// primitives (n is the element count when there are elements, else the vertex count).
unsigned long KyrMesh_getSplitPrimitiveCount(KyrMesh mesh);
unsigned long KyrMesh_getSplitVertexCount(KyrMesh mesh);
unsigned long KyrMesh_getCompleteElementCount(KyrMesh mesh);
unsigned long KyrMesh_getCompleteElementCountInternal(unsigned long count,
                                                      KyrMesh_ElementAssemblyMethod method);
/// Unknown names give individual triangles.
KyrMesh_ElementAssemblyMethod KyrMesh_elementAssemblyMethodFromCString(const char *name);
/// NULL for an unknown method.
const char *KyrMesh_cStringForElementAssemblyMethod(KyrMesh_ElementAssemblyMethod method);
/// The box around the positions transformed by the matrix; zero for no vertices.
KyrBox KyrMesh_bounds(KyrMesh mesh, const float *matrix);
bool KyrMesh_isPopulated(KyrMesh mesh);

// Data type.

KyrMesh KyrMesh_makeFromJson(struct json_object *js);
struct json_object *KyrMesh_getJson(KyrMesh mesh);
struct json_object *KyrMesh_getInterprocessJson(KyrMesh mesh);
char *KyrMesh_getSummary(KyrMesh mesh);
char *KyrMesh_getString(KyrMesh mesh);
char *KyrMesh_getInterprocessString(KyrMesh mesh);
void KyrMesh_retain(KyrMesh mesh);
void KyrMesh_release(KyrMesh mesh);
