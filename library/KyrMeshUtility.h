#pragma once
// Rewrites the CPU arrays of a mesh in place: vertex normals, texture coordinates by
// spherical or cubic projection (with a seam cut for the spherical one), and the removal of
// vertices that no element uses. Each operation reads the arrays with KyrMesh_getCPUBuffers
// and writes them back with KyrMesh_setCPUBuffers, which uploads them again.
//
// Triangles are the element triples (or, without elements where said, the vertex triples).
// A triangle that names a vertex beyond the mesh is passed over. Degenerate geometry (a
// zero-area triangle, a vertex at the centre, a box of zero extent) gives components that are
// not numbers, without further checks.

#include "type/KyrMesh.h"
#include "type/KyrPoint3d.h"

extern const char *KyrMeshUtility__moduleDetails;

/// Box faces of the cubic projection.
enum KyrMeshUtility_Plane : int {
  KyrMeshUtility_PlanePositiveX = 0,
  KyrMeshUtility_PlanePositiveY = 1,
  KyrMeshUtility_PlanePositiveZ = 2,
  KyrMeshUtility_PlaneNegativeX = 3,
  KyrMeshUtility_PlaneNegativeY = 4,
  KyrMeshUtility_PlaneNegativeZ = 5,
};

/// Each vertex's normal becomes the mean of the unit normals of the triangles that use it
/// (not normalised again; 0 / 0 for a vertex no triangle uses). Only for individual
/// triangles: any other method is logged and left alone.
void KyrMeshUtility_calculateNormals(KyrMesh mesh);
/// Texture coordinates by the direction of each vertex from the mesh's centre, stretched to
/// fill 0 to 1. Individual triangles get a seam first (and lose the vertices the seam made
/// unused), so that no triangle wraps around the back.
void KyrMeshUtility_calculateSphericalUVs(KyrMesh mesh);
/// Where a triangle edge crosses the seam behind the centre (-x, going from -z to +z), the
/// vertex on the far side is copied to the end and the triangle pointed at the copy.
/// Copies keep every per-vertex array, colours included.
void KyrMeshUtility_insertSeam(KyrMesh mesh);
/// Drops vertices that no element names below the largest element value (those above it
/// stay) and renumbers the elements. A mesh with an element beyond its vertices is left alone.
void KyrMeshUtility_removeUnusedVertices(KyrMesh mesh);
/// Texture coordinates per vertex from the box face its normal faces most.
void KyrMeshUtility_calculateCubicUVs(KyrMesh mesh);
/// Texture coordinates per triangle from the box face of the triangle's mean normal; a
/// shared vertex keeps the last triangle's, a vertex of no triangle gets (0, 0).
void KyrMeshUtility_calculateCubicUVsPerTriangle(KyrMesh mesh);
/// The component-wise smallest and largest position; false (outputs untouched) when the mesh
/// has no vertices.
bool KyrMeshUtility_bounds(KyrMesh mesh, KyrPoint3d *smallest, KyrPoint3d *largest);
/// The box face of the normal's dominant axis; ties between the largest components go to z.
KyrMeshUtility_Plane KyrMeshUtility_calculateBestPlane(KyrPoint3d normal);
