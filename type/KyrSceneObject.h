#pragma once
// KyrSceneObject: a node of the scene graph. Every layer, mesh, text, camera and light that
// the renderers draw is one; a group holds a list of further scene objects. A
// reference-counted heap value (makers give a count of 0; holders retain).
//
// Every object has a kind, an identifier (0: none), a name, a transform, a mesh and a shader,
// two drawing flags and a blend mode; then the fields of its kind: a group's children, a
// camera's eight values, a light's colour and four values, a text's text, font, scaling flag
// and wrap width. The getters of a kind's fields give their neutral value (0, false, NULL, the
// default font) for an object of another kind, so an object whose kind was changed never
// shows the fields of the kind it had.
//
// JSON: {"id", "type", then the kind's members, "name", "transform"}; see KyrSceneObject.cc.
// Meshes and shaders travel as in-process pointers (their own JSON forms).
//
// The walks over a whole tree (traversal with model-view matrices, bounds, searches, cameras
// and lights, flattening, constructive solid geometry) are declared at the end.
//
// Scene objects carry no lock: build an object, then hand it on read-only. Only
// KyrSceneObject_getNextId is meant for concurrent use.

#include "type/KyrBlendMode.h"
#include "type/KyrBoolean.h"
#include "type/KyrColor.h"
#include "type/KyrCubemap.h"
#include "type/KyrFont.h"
#include "type/KyrImage.h"
#include "type/KyrInteger.h"
#include "type/KyrList.h"
#include "type/KyrMesh.h"
#include "type/KyrPoint3d.h"
#include "type/KyrReal.h"
#include "type/KyrShader.h"
#include "type/KyrText.h"
#include "type/KyrTransform.h"

#include <cstdint>
#include <functional>

struct json_object;

enum KyrSceneObjectSubType : int32_t {
  KyrSceneObjectSubType_Empty = 0,                ///< "empty"
  KyrSceneObjectSubType_Group = 1,                ///< "group"
  KyrSceneObjectSubType_Mesh = 2,                 ///< "mesh"
  KyrSceneObjectSubType_PerspectiveCamera = 3,    ///< "camera-perspective"
  KyrSceneObjectSubType_StereoCamera = 4,         ///< "camera-stereo"
  KyrSceneObjectSubType_OrthographicCamera = 5,   ///< "camera-orthographic"
  KyrSceneObjectSubType_RizezodCamera = 6,        ///< "camera-fisheye"
  KyrSceneObjectSubType_AmbientLight = 7,         ///< "light-ambient"
  KyrSceneObjectSubType_PointLight = 8,           ///< "light-point"
  KyrSceneObjectSubType_Spotlight = 9,            ///< "light-spot"
  KyrSceneObjectSubType_Text = 10,                ///< "text"
};

typedef struct _KyrSceneObject *KyrSceneObject;

extern const char *KyrSceneObject__moduleDetails;

// Makers. Angles given in degrees are converted to radians; other angles are radians.

/// Kind empty, id 0, no name, identity transform, nothing else.
KyrSceneObject KyrSceneObject_makeEmpty(void);
KyrSceneObject KyrSceneObject_makeGroup(KyrList_KyrSceneObject childObjects, KyrTransform transform);
/// A mesh without a shader gets the default shader.
KyrSceneObject KyrSceneObject_makeMesh(KyrMesh mesh, KyrShader shader, KyrTransform transform);
/// The unit quad (without normals), scaled to width × height, at `center`, turned by
/// `rotation` (degrees about x, y, z).
KyrSceneObject KyrSceneObject_makeQuad(KyrShader shader, KyrPoint3d center, KyrPoint3d rotation,
                                       KyrReal width, KyrReal height);
KyrSceneObject KyrSceneObject_makeQuadWithNormals(KyrShader shader, KyrPoint3d center,
                                                  KyrPoint3d rotation, KyrReal width,
                                                  KyrReal height);
/// A quad showing the image unlit; `fixed` 0: `size` is the width, else the height, the other
/// side following the image's aspect. NULL for a NULL image.
KyrSceneObject KyrSceneObject_makeImage(KyrImage image, KyrPoint3d center, KyrPoint3d rotation,
                                        KyrReal size, int32_t fixed, KyrReal alpha);
/// The same, lit, on the quad with normals.
KyrSceneObject KyrSceneObject_makeLitImage(KyrImage image, KyrPoint3d center, KyrPoint3d rotation,
                                           KyrReal size, int32_t fixed, KyrReal alpha,
                                           KyrColor highlightColor, KyrReal shininess);
/// A group of six quads on one shared mesh, in this order.
KyrSceneObject KyrSceneObject_makeCube(KyrTransform transform, KyrShader frontShader,
                                       KyrShader leftShader, KyrShader rightShader,
                                       KyrShader backShader, KyrShader topShader,
                                       KyrShader bottomShader);
/// A mesh object of the unit cube.
KyrSceneObject KyrSceneObject_makeCube1(KyrTransform transform, KyrShader shader);
KyrSceneObject KyrSceneObject_makeCube_KyrShader(KyrTransform transform, KyrShader shader);
KyrSceneObject KyrSceneObject_makeCube_KyrImage(KyrTransform transform, KyrImage image);
KyrSceneObject KyrSceneObject_makeCube_KyrColor(KyrTransform transform, KyrColor color);
/// The six faces on 2 × 2 planes, each lit with its image of the cube map (a missing image:
/// the default shader).
KyrSceneObject KyrSceneObject_makeCube_KyrCubemap(KyrTransform transform, KyrCubemap cubemap);
/// Like KyrSceneObject_makeCube, each face a plane subdivided into the given vertex counts
/// (each limited to 2 to 512): columns along x, rows along y, slices along z.
KyrSceneObject KyrSceneObject_makeCubeMulti(KyrTransform transform, KyrInteger columns,
                                            KyrInteger rows, KyrInteger slices,
                                            KyrShader frontShader, KyrShader leftShader,
                                            KyrShader rightShader, KyrShader backShader,
                                            KyrShader topShader, KyrShader bottomShader);
/// `wrapWidth` +infinity: no wrapping. No mesh (the scene text adds it).
KyrSceneObject KyrSceneObject_makeText(KyrText text, KyrFont font, KyrBoolean scaleWithScene,
                                       float wrapWidth);
KyrSceneObject KyrSceneObject_makePerspectiveCamera(KyrText name, KyrTransform transform,
                                                    float fieldOfView, float distanceMin,
                                                    float distanceMax);
KyrSceneObject KyrSceneObject_makeStereoCamera(KyrText name, KyrTransform transform,
                                               KyrReal fieldOfView, KyrReal distanceMin,
                                               KyrReal distanceMax, KyrReal confocalDistance,
                                               KyrReal intraocularDistance);
KyrSceneObject KyrSceneObject_makeOrthographicCamera(KyrText name, KyrTransform transform,
                                                     float width, float distanceMin,
                                                     float distanceMax);
/// The fisheye camera.
KyrSceneObject KyrSceneObject_makeRizezodCamera(KyrText name, KyrTransform transform,
                                                KyrReal fieldOfView, float distanceMin,
                                                float distanceMax, KyrReal vignetteWidth,
                                                KyrReal vignetteSharpness);
/// "default camera": perspective, 90° field of view, depth 0.1 to 10, at (0, 0, 1).
KyrSceneObject KyrSceneObject_makeDefaultCamera(void);
KyrSceneObject KyrSceneObject_makeAmbientLight(KyrColor color, float brightness);
/// Sharpness limited to 0 to 1 (not a number: 0).
KyrSceneObject KyrSceneObject_makePointLight(KyrColor color, float brightness, KyrPoint3d position,
                                             float range, float sharpness);
/// `cone` in radians; sharpness limited to 0 to 1 (not a number: 0).
KyrSceneObject KyrSceneObject_makeSpotlight(KyrColor color, float brightness,
                                            KyrTransform transform, float cone, float range,
                                            float sharpness);

// Setters: a NULL object is ignored; a new reference is retained before the old is released.

void KyrSceneObject_setType(KyrSceneObject object, KyrSceneObjectSubType type);
void KyrSceneObject_setId(KyrSceneObject object, uint64_t id);
void KyrSceneObject_setName(KyrSceneObject object, KyrText name);
void KyrSceneObject_setTransform(KyrSceneObject object, KyrTransform transform);
void KyrSceneObject_setTranslation(KyrSceneObject object, KyrPoint3d translation);
void KyrSceneObject_setScale(KyrSceneObject object, KyrPoint3d scale);
void KyrSceneObject_setMesh(KyrSceneObject object, KyrMesh mesh);
void KyrSceneObject_setShader(KyrSceneObject object, KyrShader shader);
void KyrSceneObject_setRealSize(KyrSceneObject object, KyrBoolean isRealSize);
void KyrSceneObject_setPreservePhysicalSize(KyrSceneObject object, KyrBoolean preserve);
/// Groups only.
void KyrSceneObject_setChildObjects(KyrSceneObject object, KyrList_KyrSceneObject childObjects);
/// Texts only.
void KyrSceneObject_setText(KyrSceneObject object, KyrText text);
void KyrSceneObject_setTextFont(KyrSceneObject object, KyrFont font);
void KyrSceneObject_setCameraFieldOfView(KyrSceneObject object, KyrReal fieldOfView);
void KyrSceneObject_setCameraDistanceMin(KyrSceneObject object, KyrReal distanceMin);
void KyrSceneObject_setCameraDistanceMax(KyrSceneObject object, KyrReal distanceMax);

// Getters: a NULL object gives 0, false, NULL, the identity transform or the default font.
// Nothing is retained for the caller.

KyrSceneObjectSubType KyrSceneObject_getType(KyrSceneObject object);
uint64_t KyrSceneObject_getId(KyrSceneObject object);
KyrText KyrSceneObject_getName(KyrSceneObject object);
KyrTransform KyrSceneObject_getTransform(KyrSceneObject object);
KyrPoint3d KyrSceneObject_getTranslation(KyrSceneObject object);
KyrMesh KyrSceneObject_getMesh(KyrSceneObject object);
KyrShader KyrSceneObject_getShader(KyrSceneObject object);
KyrBoolean KyrSceneObject_isRealSize(KyrSceneObject object);
KyrBoolean KyrSceneObject_shouldPreservePhysicalSize(KyrSceneObject object);
KyrBlendMode KyrSceneObject_getBlendMode(KyrSceneObject object);
/// A group's children; NULL for every other kind.
KyrList_KyrSceneObject KyrSceneObject_getChildObjects(KyrSceneObject object);
// A text's fields; neutral values for every other kind.
KyrText KyrSceneObject_getText(KyrSceneObject object);
KyrFont KyrSceneObject_getTextFont(KyrSceneObject object);
KyrBoolean KyrSceneObject_shouldTextScaleWithScene(KyrSceneObject object);
float KyrSceneObject_getTextWrapWidth(KyrSceneObject object);
// A camera's fields; 0 for every other kind.
float KyrSceneObject_getCameraFieldOfView(KyrSceneObject object);
float KyrSceneObject_getCameraWidth(KyrSceneObject object);
float KyrSceneObject_getCameraDistanceMin(KyrSceneObject object);
float KyrSceneObject_getCameraDistanceMax(KyrSceneObject object);
float KyrSceneObject_getCameraConfocalDistance(KyrSceneObject object);
float KyrSceneObject_getCameraIntraocularDistance(KyrSceneObject object);
float KyrSceneObject_getCameraVignetteWidth(KyrSceneObject object);
float KyrSceneObject_getCameraVignetteSharpness(KyrSceneObject object);
// A light's fields; transparent black and 0 for every other kind.
KyrColor KyrSceneObject_getLightColor(KyrSceneObject object);
float KyrSceneObject_getLightBrightness(KyrSceneObject object);
float KyrSceneObject_getLightRange(KyrSceneObject object);
float KyrSceneObject_getLightCone(KyrSceneObject object);
float KyrSceneObject_getLightSharpness(KyrSceneObject object);

// Other operations.

/// The next identifier of the process: 1, 2, 3, ... Any thread.
uint64_t KyrSceneObject_getNextId(void);
/// Not NULL and not empty.
bool KyrSceneObject_isPopulated(KyrSceneObject object);
/// A deep copy: a group's children are copied in turn; meshes and shaders are shared. The
/// identifiers are kept. NULL for NULL.
KyrSceneObject KyrSceneObject_copy(KyrSceneObject object);
/// The object's own mesh's counts (0 without a mesh).
unsigned long KyrSceneObject_getVertexCount(KyrSceneObject object);
unsigned long KyrSceneObject_getElementCount(KyrSceneObject object);
/// Adds to the three counters (never resets them): the children of every group, and the
/// vertices and elements of every object, the object itself included.
void KyrSceneObject_getStatistics(KyrSceneObject object, uint64_t *descendantCount,
                                  uint64_t *totalVertexCount, uint64_t *totalElementCount);
/// NULL for an empty kind, an unknown kind or a NULL value.
KyrSceneObject KyrSceneObject_makeFromJson(struct json_object *js);
struct json_object *KyrSceneObject_getJson(KyrSceneObject object);
char *KyrSceneObject_getString(KyrSceneObject object);
/// HTML.
char *KyrSceneObject_getSummary(KyrSceneObject object);
void KyrSceneObject_retain(KyrSceneObject object);
void KyrSceneObject_release(KyrSceneObject object);
/// The tree to standard error, one line per object (debugging).
void KyrSceneObject_dump(KyrSceneObject object);

// Walks over a tree.

/// An entry of the traversal's work list: sibling objects and their parent's composite matrix.
typedef struct {
  uint64_t objectCount;
  KyrSceneObject *objects;  ///< the root alone, or a group's child-list storage
  float modelviewMatrix[16];
} KyrSceneObject_treeState;

/// Called with an object and its composite (model-view) matrix: the parent's composite times
/// the object's own matrix. Returning false stops the traversal.
typedef std::function<bool(KyrSceneObject object, const float *modelviewMatrix)> KyrSceneObject_visitBlock;
typedef std::function<void(KyrSceneObject object, const float *modelviewMatrix)> KyrSceneObject_applyBlock;

/// Every object of the tree, without recursion, in this order: an object's siblings first,
/// then the children of the last sibling, and so on (R(A(A1, A2), B(B1)) gives R, A, B, B1,
/// A1, A2). The tree must not change meanwhile.
void KyrSceneObject_visit(KyrSceneObject object, const KyrSceneObject_visitBlock &block);
/// Every object, depth first, parent before children, children in order.
void KyrSceneObject_apply(KyrSceneObject object, const KyrSceneObject_applyBlock &block);
/// Every mesh of the tree replaced by a shallow copy with this face culling.
void KyrSceneObject_setFaceCulling(KyrSceneObject object, KyrMesh_FaceCulling faceCulling);
/// Every object of the tree.
void KyrSceneObject_setBlendMode(KyrSceneObject object, KyrBlendMode blendMode);
/// The object's transform followed by `transform`.
void KyrSceneObject_transform(KyrSceneObject object, KyrTransform transform);
void KyrSceneObject_translate(KyrSceneObject object, KyrPoint3d offset);
void KyrSceneObject_scale(KyrSceneObject object, KyrPoint3d factors);
/// The box around every mesh of the tree in the root's parent's space (zero box for none).
KyrBox KyrSceneObject_bounds(KyrSceneObject object);
/// One object's box under the composite matrix: a point at the translation for a real-size
/// or text object; false without vertices.
bool KyrSceneObject_meshBounds(KyrSceneObject object, KyrBox *outBox, const float *modelviewMatrix);
/// Moves the object so that its bounds centre on its parent's origin.
void KyrSceneObject_center(KyrSceneObject object);
/// Scales the object (and its translation) so that its largest extent becomes 1.
void KyrSceneObject_normalize(KyrSceneObject object);
/// Depth-first searches. On success `foundObject` gets the object (not retained) and
/// `ancestors` the path from the root to its parent; on failure `ancestors` is unchanged.
bool KyrSceneObject_find(KyrSceneObject object, KyrText name, KyrList_KyrSceneObject ancestors,
                         KyrSceneObject *foundObject);
bool KyrSceneObject_findById(KyrSceneObject object, uint64_t id, KyrList_KyrSceneObject ancestors,
                             KyrSceneObject *foundObject);
bool KyrSceneObject_findWithType(KyrSceneObject object, KyrSceneObjectSubType type,
                                 KyrList_KyrSceneObject ancestors, KyrSceneObject *foundObject);
/// The first camera in traversal order whose name contains `name` (case-sensitive; NULL: any
/// camera, empty: any named camera). `camera` gets a new copy (count 0, for the caller to
/// retain) whose transform is the camera's place in the world; the tree is left unchanged.
bool KyrSceneObject_findCamera(KyrSceneObject root, KyrText name, KyrSceneObject *camera);
/// The ambient light (mean colour, summed brightness) and new lists (count 0) of copies of
/// the point and spot lights placed in the world. A tree without lights gets the default rig.
void KyrSceneObject_findLights(KyrSceneObject root, KyrColor *ambientColor, float *ambientBrightness,
                               KyrList_KyrSceneObject *pointLights,
                               KyrList_KyrSceneObject *spotLights);
/// Every mesh of the tree merged in world space into at most three meshes: triangles, lines
/// and points. One mesh object, or a group of them; NULL when there is nothing to merge.
KyrSceneObject KyrSceneObject_flatten(KyrSceneObject object);
/// Constructive solid geometry of the flattened objects; quality 0 to 1 sets the plane
/// tolerance from 1 to 0.00001. An empty list gives NULL; a list of one gives its element.
KyrSceneObject KyrSceneObject_union(KyrList_KyrSceneObject objects, float quality);
KyrSceneObject KyrSceneObject_intersect(KyrList_KyrSceneObject objects, float quality);
/// a minus b; always an object.
KyrSceneObject KyrSceneObject_subtract(KyrSceneObject a, KyrSceneObject b, float quality);
