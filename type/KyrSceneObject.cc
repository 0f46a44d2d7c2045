// The scene object: record, makers, setters and getters, copies, JSON, summary and dump.
// The walks over whole trees are in KyrSceneObjectOperations.cc.

#include "type/KyrSceneObjectRecord.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/list/KyrList_KyrSceneObject.h"

#include <json-c/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds and serves one reference-counted record that can stand for a group, mesh, camera, light
// or text in a scene tree. The makers all go through make, which zeroes the record and registers
// freeSceneObject, so fields belonging to other kinds stay at their defaults. The type field then
// decides which fields count: kind-specific getters, copy, the JSON writer and the summaries check
// it before reading. JSON goes out through getJson and addKindMembers and comes back through
// makeFromJson, which calls the same public makers. Children hang from childObjects, and copy,
// getStatistics and dump follow them downwards.
const char *KyrSceneObject__moduleDetails =
    "{\"title\":\"3D Object\",\"description\":\"A 3D object: a mesh, a group of objects, a "
    "camera, a light or a text, placed by a transform.\",\"keywords\":[\"3D\",\"scene\","
    "\"mesh\",\"group\",\"camera\",\"light\",\"layer\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrBlendMode\",\"KyrBoolean\",\"KyrColor\",\"KyrCubemap\",\"KyrFont\",\"KyrImage\","
    "\"KyrInteger\",\"KyrList_KyrSceneObject\",\"KyrMesh\",\"KyrPoint3d\",\"KyrReal\","
    "\"KyrShader\",\"KyrText\",\"KyrTransform\"]}";

namespace {

// Pi over 180. The quad and image makers take rotations in degrees while transforms hold radians,
// so a rotation of 90 is stored as about 1.5708.
constexpr float degreesToRadians = 0.017453292f;
constexpr float pi = 3.14159265358979f;

// Indexed directly by KyrSceneObjectSubType, so the entries must stay in the order of the enum.
// The same strings are the "type" values in JSON, so changing one makes typeFromName reject JSON
// written earlier.
const char *const typeNames[] = {
    "empty",          "group",      "mesh",        "camera-perspective",
    "camera-stereo",  "camera-orthographic",       "camera-fisheye",
    "light-ambient",  "light-point", "light-spot", "text",
};
constexpr int typeCount = int(sizeof(typeNames) / sizeof(typeNames[0]));

// The range check keeps a type set to some unlisted number from reading past the table; such a
// type is reported as "empty".
const char *typeName(KyrSceneObjectSubType type) {
  return type >= 0 && type < typeCount ? typeNames[type] : "empty";
}

// Exact, case-sensitive search through the same table that typeName reads, so the two stay inverse
// to each other. A null or unknown name falls through to Empty, which makeFromJson turns into a
// null object.
KyrSceneObjectSubType typeFromName(const char *name) {
  for (int i = 0; name && i < typeCount; ++i)
    if (strcmp(name, typeNames[i]) == 0)
      return KyrSceneObjectSubType(i);
  return KyrSceneObjectSubType_Empty;
}

// Last id handed out. KyrSceneObject_getNextId adds 1 to the value before the increment, so the
// first call returns 1 and the next 2; 0 remains the id of a freshly made object. Being atomic, it
// gives concurrent callers different numbers.
std::atomic<uint64_t> nextId{0};

// Destructor that make hands to KyrRegister. It drops the object's reference to each counted
// member, and releasing childObjects may in turn free a whole subtree. A new counted field needs a
// release here as well as handling in KyrSceneObject_copy.
void freeSceneObject(void *pointer) {
  KyrSceneObject object = static_cast<KyrSceneObject>(pointer);
  KyrText_release(object->name);
  KyrMesh_release(object->mesh);
  KyrShader_release(object->shader);
  // Whatever each kind's fields hold, whatever the kind is now.
  KyrList_KyrSceneObject_release(object->childObjects);
  KyrText_release(object->text);
  KyrFont_release(object->textFont);
  free(object);
}

// Common base of the makers. It sets just what must differ from zero; the kind's own maker fills
// in the rest, and pointers it leaves alone stay null.
KyrSceneObject make(KyrSceneObjectSubType type, KyrTransform transform) {
  KyrSceneObject object = static_cast<KyrSceneObject>(calloc(1, sizeof(_KyrSceneObject)));
  KyrRegister(object, freeSceneObject);
  object->type = type;
  object->transform = transform;
  object->textFont = KyrFont_makeDefault();
  // Zero from calloc would be a real width, so the no-limit value has to be set explicitly.
  // makeTextFromJson falls back to the same value when the JSON has no width.
  object->textWrapWidth = INFINITY;
  return object;
}

// Shared start of the four camera makers: type, transform and a retained name. The optical fields
// are still 0 here, and each maker sets those its kind uses.
KyrSceneObject makeCamera(KyrSceneObjectSubType type, KyrText name, KyrTransform transform) {
  KyrSceneObject object = make(type, transform);
  KyrText_retain(name);
  object->name = name;
  return object;
}

// Shared start of the three light makers, which differ in the fixed name they pass. Range, cone
// and sharpness stay 0 unless the caller sets them afterwards, as for an ambient light.
KyrSceneObject makeLight(KyrSceneObjectSubType type, const char *name, KyrTransform transform,
                         KyrColor color, float brightness) {
  KyrSceneObject object = make(type, transform);
  object->name = KyrText_make(name);
  // Takes the object's own reference to the new text, to match the release in freeSceneObject and
  // in KyrSceneObject_setName.
  KyrText_retain(object->name);
  object->lightColor = color;
  object->lightBrightness = brightness;
  return object;
}

/// Limited to 0 to 1; not a number gives 0.
float clampUnit(float value) { return value > 1 ? 1 : (value >= 0 ? value : 0); }

// These three predicates are false for null, so a caller may read the object's fields as soon as
// one of them returns true.
bool isText(KyrSceneObject object) { return object && object->type == KyrSceneObjectSubType_Text; }
bool isCamera(KyrSceneObject object) { return object && KyrSceneObject_isCameraType(object->type); }
bool isLight(KyrSceneObject object) { return object && KyrSceneObject_isLightType(object->type); }

// The rotation is in radians here. Callers that receive degrees, such as makeQuadOf, must convert
// first.
KyrTransform placement(KyrPoint3d position, KyrPoint3d radians, KyrPoint3d scale) {
  return KyrTransform_makeEuler(position, radians, scale);
}

// Places a quad mesh by transform alone: the size becomes the x and y scale, so quads of different
// sizes need no mesh of their own.
KyrSceneObject makeQuadOf(KyrMesh mesh, KyrShader shader, KyrPoint3d center, KyrPoint3d rotation,
                          KyrReal width, KyrReal height) {
  // From degrees to radians, axis by axis: {0, 180, 0} becomes about {0, 3.1416, 0}.
  KyrPoint3d radians = {rotation.x * degreesToRadians, rotation.y * degreesToRadians,
                        rotation.z * degreesToRadians};
  return KyrSceneObject_makeMesh(
      mesh, shader, placement(center, radians, KyrPoint3d{float(width), float(height), 1}));
}

/// Width and height of an image quad: `size` across the fixed side, the other by aspect.
void imageQuadSize(KyrImage image, KyrReal size, int32_t fixed, KyrReal *width, KyrReal *height) {
  // Worked in double so that the integer pixel counts divide as fractions. For a 400 by 200 image
  // and size 1, fixed 0 gives 1 by 0.5, and any other value of fixed gives 2 by 1.
  double wide = double(image->pixelsWide), high = double(image->pixelsHigh);
  *width = fixed == 0 ? size : float(size * wide / high);
  *height = fixed == 0 ? float(size * high / wide) : size;
}

/// Six faces in the order front, left, right, back, top, bottom, each on its mesh.
KyrSceneObject makeCubeOf(KyrTransform transform, KyrMesh frontBack, KyrMesh leftRight,
                          KyrMesh topBottom, KyrShader const shaders[6]) {
  struct Face {
    KyrPoint3d position, rotation;
  };
  // Each face is moved half a unit out from the centre along its axis and turned by quarter or
  // half turns, in radians, giving a cube with edge 1. The order must match the shaders array and
  // the meshes array below, since one index runs through all three.
  const Face faces[6] = {
      {{0, 0, 0.5f}, {0, 0, 0}},         {{-0.5f, 0, 0}, {0, -pi / 2, 0}},
      {{0.5f, 0, 0}, {0, pi / 2, 0}},    {{0, 0, -0.5f}, {0, pi, 0}},
      {{0, 0.5f, 0}, {-pi / 2, 0, 0}},   {{0, -0.5f, 0}, {pi / 2, 0, 0}},
  };
  // Opposite faces share a mesh because they have the same columns and rows. Each child made from
  // a shared mesh retains it separately.
  const KyrMesh meshes[6] = {frontBack, leftRight, leftRight, frontBack, topBottom, topBottom};
  KyrList_KyrSceneObject children = KyrListCreate_KyrSceneObject();
  for (int i = 0; i < 6; ++i)
    KyrListAppendValue_KyrSceneObject(
        children, KyrSceneObject_makeMesh(meshes[i], shaders[i],
                                          placement(faces[i].position, faces[i].rotation,
                                                    KyrPoint3d{1, 1, 1})));
  // The six faces keep their own placements relative to the cube; the caller's transform goes on
  // the group and so moves them together.
  return KyrSceneObject_makeGroup(children, transform);
}

}  // namespace

// Makers.

KyrSceneObject KyrSceneObject_makeEmpty(void) {
  // Also the starting point of KyrSceneObject_copy, which overwrites the type afterwards.
  return make(KyrSceneObjectSubType_Empty, KyrTransform_makeIdentity());
}

// Keeps the caller's list itself rather than a copy, so values appended to that list later show up
// in the group too. A null list is stored as it is.
KyrSceneObject KyrSceneObject_makeGroup(KyrList_KyrSceneObject childObjects,
                                        KyrTransform transform) {
  KyrSceneObject object = make(KyrSceneObjectSubType_Group, transform);
  KyrList_KyrSceneObject_retain(childObjects);
  object->childObjects = childObjects;
  return object;
}

// Retains mesh and shader for the new object. Either may be null, and a missing mesh is kept as
// null.
KyrSceneObject KyrSceneObject_makeMesh(KyrMesh mesh, KyrShader shader, KyrTransform transform) {
  KyrSceneObject object = make(KyrSceneObjectSubType_Mesh, transform);
  // A mesh needs some shader to be drawn with, so a default stands in for a missing one. Without a
  // mesh the shader stays null. KyrSceneObject_setMesh and setShader do not repeat this step, so
  // the default has to come from here.
  if (mesh && !shader)
    shader = KyrShader_makeDefaultShader();
  KyrMesh_retain(mesh);
  KyrShader_retain(shader);
  object->mesh = mesh;
  object->shader = shader;
  return object;
}

KyrSceneObject KyrSceneObject_makeQuad(KyrShader shader, KyrPoint3d center, KyrPoint3d rotation,
                                       KyrReal width, KyrReal height) {
  return makeQuadOf(KyrMesh_makeQuadWithoutNormals(), shader, center, rotation, width, height);
}

KyrSceneObject KyrSceneObject_makeQuadWithNormals(KyrShader shader, KyrPoint3d center,
                                                  KyrPoint3d rotation, KyrReal width,
                                                  KyrReal height) {
  return makeQuadOf(KyrMesh_makeQuad(), shader, center, rotation, width, height);
}

// Makes an unlit quad whose sides follow the image's aspect ratio. Rotation is in degrees, and
// size applies to the width when fixed is 0, otherwise to the height.
KyrSceneObject KyrSceneObject_makeImage(KyrImage image, KyrPoint3d center, KyrPoint3d rotation,
                                        KyrReal size, int32_t fixed, KyrReal alpha) {
  // imageQuadSize reads the image's pixel counts, so a null image has to stop here; the caller
  // gets a null object.
  if (!image)
    return nullptr;
  KyrReal width, height;
  imageQuadSize(image, size, fixed, &width, &height);
  return KyrSceneObject_makeQuad(KyrShader_makeUnlitImageShader(image, alpha), center, rotation,
                                 width, height);
}

KyrSceneObject KyrSceneObject_makeLitImage(KyrImage image, KyrPoint3d center, KyrPoint3d rotation,
                                           KyrReal size, int32_t fixed, KyrReal alpha,
                                           KyrColor highlightColor, KyrReal shininess) {
  if (!image)
    return nullptr;
  KyrReal width, height;
  imageQuadSize(image, size, fixed, &width, &height);
  // Lighting is computed from surface normals, hence the quad with normals here and the plain one
  // in makeImage.
  return KyrSceneObject_makeQuadWithNormals(
      KyrShader_makeLitImageShader(image, alpha, highlightColor, shininess), center, rotation,
      width, height);
}

// Makes a group of six mesh children, which lets each side have its own shader. The shaders are
// passed in the order front, left, right, back, top, bottom that makeCubeOf expects.
KyrSceneObject KyrSceneObject_makeCube(KyrTransform transform, KyrShader frontShader,
                                       KyrShader leftShader, KyrShader rightShader,
                                       KyrShader backShader, KyrShader topShader,
                                       KyrShader bottomShader) {
  const KyrShader shaders[6] = {frontShader, leftShader, rightShader,
                                backShader,  topShader,  bottomShader};
  // A single quad serves all six faces, since they differ just in placement and shader.
  KyrMesh quad = KyrMesh_makeQuad();
  return makeCubeOf(transform, quad, quad, quad, shaders);
}

// One mesh object with one shader, not a group: it has no children, and its vertex count is that
// of the cube itself. A cube from makeCube has no mesh of its own and counts 0 until its
// descendants are added up.
KyrSceneObject KyrSceneObject_makeCube1(KyrTransform transform, KyrShader shader) {
  return KyrSceneObject_makeMesh(KyrMesh_makeCube(), shader, transform);
}

KyrSceneObject KyrSceneObject_makeCube_KyrShader(KyrTransform transform, KyrShader shader) {
  return KyrSceneObject_makeCube1(transform, shader);
}

KyrSceneObject KyrSceneObject_makeCube_KyrImage(KyrTransform transform, KyrImage image) {
  return KyrSceneObject_makeCube1(transform, KyrShader_make_KyrImage(image));
}

KyrSceneObject KyrSceneObject_makeCube_KyrColor(KyrTransform transform, KyrColor color) {
  return KyrSceneObject_makeCube1(transform, KyrShader_make_KyrColor(color));
}

KyrSceneObject KyrSceneObject_makeCube_KyrCubemap(KyrTransform transform, KyrCubemap cubemap) {
  // 2 is the smallest count makeCubeMulti accepts, so the faces are as coarse as it allows. The
  // six cubemap images go in the same face order as the shader parameters.
  return KyrSceneObject_makeCubeMulti(
      transform, 2, 2, 2, KyrShader_make_KyrImage(KyrCubemap_getFront(cubemap)),
      KyrShader_make_KyrImage(KyrCubemap_getLeft(cubemap)),
      KyrShader_make_KyrImage(KyrCubemap_getRight(cubemap)),
      KyrShader_make_KyrImage(KyrCubemap_getBack(cubemap)),
      KyrShader_make_KyrImage(KyrCubemap_getTop(cubemap)),
      KyrShader_make_KyrImage(KyrCubemap_getBottom(cubemap)));
}

// Like makeCube, but each face is a plane with a chosen number of columns, rows and slices, which
// gives vertex work more points to act on.
KyrSceneObject KyrSceneObject_makeCubeMulti(KyrTransform transform, KyrInteger columns,
                                            KyrInteger rows, KyrInteger slices,
                                            KyrShader frontShader, KyrShader leftShader,
                                            KyrShader rightShader, KyrShader backShader,
                                            KyrShader topShader, KyrShader bottomShader) {
  // Limits a count to 2 to 512. The comparison comes before the cast to unsigned, so -5 becomes 2
  // instead of a huge number, and 1000 becomes 512.
  auto limit = [](KyrInteger count) { return unsigned(count < 2 ? 2 : (count > 512 ? 512 : count)); };
  const unsigned int c = limit(columns), r = limit(rows), s = limit(slices);
  const KyrShader shaders[6] = {frontShader, leftShader, rightShader,
                                backShader,  topShader,  bottomShader};
  // Front and back span columns by rows, left and right slices by rows, top and bottom columns by
  // slices. With 4, 3 and 2 these are planes of 4 by 3, 2 by 3 and 4 by 2, so counts agree along
  // shared edges.
  return makeCubeOf(transform, KyrMesh_makePlane(c, r), KyrMesh_makePlane(s, r),
                    KyrMesh_makePlane(c, s), shaders);
}

// There is no transform parameter; the text starts at the identity and the caller places it
// afterwards, as makeTextFromJson does.
KyrSceneObject KyrSceneObject_makeText(KyrText text, KyrFont font, KyrBoolean scaleWithScene,
                                       float wrapWidth) {
  KyrSceneObject object = make(KyrSceneObjectSubType_Text, KyrTransform_makeIdentity());
  KyrText_retain(text);
  KyrFont_retain(font);
  object->text = text;
  object->textFont = font;
  object->textScaleWithScene = scaleWithScene;
  object->textWrapWidth = wrapWidth;
  return object;
}

// Sets field of view and depth range. Width, stereo distances and vignette values stay 0, and
// their getters report that 0.
KyrSceneObject KyrSceneObject_makePerspectiveCamera(KyrText name, KyrTransform transform,
                                                    float fieldOfView, float distanceMin,
                                                    float distanceMax) {
  KyrSceneObject object = makeCamera(KyrSceneObjectSubType_PerspectiveCamera, name, transform);
  object->cameraFieldOfView = fieldOfView;
  object->cameraDistanceMin = distanceMin;
  object->cameraDistanceMax = distanceMax;
  return object;
}

KyrSceneObject KyrSceneObject_makeStereoCamera(KyrText name, KyrTransform transform,
                                               KyrReal fieldOfView, KyrReal distanceMin,
                                               KyrReal distanceMax, KyrReal confocalDistance,
                                               KyrReal intraocularDistance) {
  KyrSceneObject object = makeCamera(KyrSceneObjectSubType_StereoCamera, name, transform);
  // KyrReal parameters are narrowed to float because the record stores floats, so extra precision
  // is lost at this point.
  object->cameraFieldOfView = float(fieldOfView);
  object->cameraDistanceMin = float(distanceMin);
  object->cameraDistanceMax = float(distanceMax);
  object->cameraConfocalDistance = float(confocalDistance);
  object->cameraIntraocularDistance = float(intraocularDistance);
  return object;
}

// An orthographic view has a width instead of an angle, so cameraFieldOfView stays 0 and the JSON
// and the summary use cameraWidth.
KyrSceneObject KyrSceneObject_makeOrthographicCamera(KyrText name, KyrTransform transform,
                                                     float width, float distanceMin,
                                                     float distanceMax) {
  KyrSceneObject object = makeCamera(KyrSceneObjectSubType_OrthographicCamera, name, transform);
  object->cameraWidth = width;
  object->cameraDistanceMin = distanceMin;
  object->cameraDistanceMax = distanceMax;
  return object;
}

KyrSceneObject KyrSceneObject_makeRizezodCamera(KyrText name, KyrTransform transform,
                                                KyrReal fieldOfView, float distanceMin,
                                                float distanceMax, KyrReal vignetteWidth,
                                                KyrReal vignetteSharpness) {
  KyrSceneObject object = makeCamera(KyrSceneObjectSubType_RizezodCamera, name, transform);
  object->cameraFieldOfView = float(fieldOfView);
  object->cameraDistanceMin = distanceMin;
  object->cameraDistanceMax = distanceMax;
  object->cameraVignetteWidth = float(vignetteWidth);
  object->cameraVignetteSharpness = float(vignetteSharpness);
  return object;
}

// Sits one unit along z from the origin without rotation, with a 90 degree field of view, and
// covers depths 0.1 to 10.
KyrSceneObject KyrSceneObject_makeDefaultCamera(void) {
  return KyrSceneObject_makePerspectiveCamera(
      KyrText_make("default camera"),
      placement(KyrPoint3d{0, 0, 1}, KyrPoint3d{0, 0, 0}, KyrPoint3d{1, 1, 1}), 90, 0.1f, 10);
}

KyrSceneObject KyrSceneObject_makeAmbientLight(KyrColor color, float brightness) {
  return makeLight(KyrSceneObjectSubType_AmbientLight, "Ambient Light",
                   KyrTransform_makeIdentity(), color, brightness);
}

// A point light shines from a position, so the transform carries a translation with no rotation
// and unit scale.
KyrSceneObject KyrSceneObject_makePointLight(KyrColor color, float brightness, KyrPoint3d position,
                                             float range, float sharpness) {
  KyrSceneObject object =
      makeLight(KyrSceneObjectSubType_PointLight, "Point Light",
                placement(position, KyrPoint3d{0, 0, 0}, KyrPoint3d{1, 1, 1}), color, brightness);
  object->lightRange = range;
  // Sharpness is kept within 0 to 1 whatever the caller or the JSON supplies: 3 is stored as 1, -2
  // as 0.
  object->lightSharpness = clampUnit(sharpness);
  return object;
}

// Takes a whole transform because the direction matters as well as the position; lightSummary
// derives the direction from it. The cone is in radians.
KyrSceneObject KyrSceneObject_makeSpotlight(KyrColor color, float brightness,
                                            KyrTransform transform, float cone, float range,
                                            float sharpness) {
  KyrSceneObject object =
      makeLight(KyrSceneObjectSubType_Spotlight, "Spot Light", transform, color, brightness);
  object->lightCone = cone;
  object->lightRange = range;
  object->lightSharpness = clampUnit(sharpness);
  return object;
}

// Setters.

void KyrSceneObject_setType(KyrSceneObject object, KyrSceneObjectSubType type) {
  // Changes the kind alone. Fields of the former kind keep their values and references, hidden
  // from kind-checking getters, and become visible again if the type is set back.
  if (object)
    object->type = type;
}

void KyrSceneObject_setId(KyrSceneObject object, uint64_t id) {
  if (object)
    object->id = id;
}

void KyrSceneObject_setName(KyrSceneObject object, KyrText name) {
  if (!object)
    return;
  // The new value is retained before the old one is released. In the other order, setting the name
  // the object already holds could drop its last reference and leave a dangling pointer. The
  // setters for mesh, shader, children, text and font follow the same order.
  KyrText_retain(name);
  KyrText_release(object->name);
  object->name = name;
}

void KyrSceneObject_setTransform(KyrSceneObject object, KyrTransform transform) {
  if (object)
    object->transform = transform;
}

// Replaces the translation inside the stored transform and leaves its other fields as they were.
void KyrSceneObject_setTranslation(KyrSceneObject object, KyrPoint3d translation) {
  if (object)
    object->transform.translation = translation;
}

void KyrSceneObject_setScale(KyrSceneObject object, KyrPoint3d scale) {
  if (object)
    object->transform.scale = scale;
}

void KyrSceneObject_setMesh(KyrSceneObject object, KyrMesh mesh) {
  if (!object)
    return;
  KyrMesh_retain(mesh);
  KyrMesh_release(object->mesh);
  object->mesh = mesh;
}

// Null is accepted and clears the shader; no default is put in its place, unlike in makeMesh.
void KyrSceneObject_setShader(KyrSceneObject object, KyrShader shader) {
  if (!object)
    return;
  KyrShader_retain(shader);
  KyrShader_release(object->shader);
  object->shader = shader;
}

void KyrSceneObject_setRealSize(KyrSceneObject object, KyrBoolean isRealSize) {
  if (object)
    object->isRealSize = isRealSize;
}

void KyrSceneObject_setPreservePhysicalSize(KyrSceneObject object, KyrBoolean preserve) {
  if (object)
    object->preservePhysicalSize = preserve;
}

// Ignored unless the object is already a group, and then the list passed in is not retained. The
// list must not lead back to this object: the walks in copy, getStatistics and dump have no check
// for cycles and would not end.
void KyrSceneObject_setChildObjects(KyrSceneObject object, KyrList_KyrSceneObject childObjects) {
  if (!object || object->type != KyrSceneObjectSubType_Group)
    return;
  KyrList_KyrSceneObject_retain(childObjects);
  KyrList_KyrSceneObject_release(object->childObjects);
  object->childObjects = childObjects;
}

// Works on text objects alone, so code that builds one step by step must set the type first.
// setTextFont has the same condition.
void KyrSceneObject_setText(KyrSceneObject object, KyrText text) {
  if (!isText(object))
    return;
  KyrText_retain(text);
  KyrText_release(object->text);
  object->text = text;
}

void KyrSceneObject_setTextFont(KyrSceneObject object, KyrFont font) {
  if (!isText(object))
    return;
  KyrFont_retain(font);
  KyrFont_release(object->textFont);
  object->textFont = font;
}

// The three camera setters do not check the kind. A value set on an object that is not a camera is
// stored, but the matching getter returns 0 until the type becomes a camera.
void KyrSceneObject_setCameraFieldOfView(KyrSceneObject object, KyrReal fieldOfView) {
  if (object)
    object->cameraFieldOfView = float(fieldOfView);
}

void KyrSceneObject_setCameraDistanceMin(KyrSceneObject object, KyrReal distanceMin) {
  if (object)
    object->cameraDistanceMin = float(distanceMin);
}

void KyrSceneObject_setCameraDistanceMax(KyrSceneObject object, KyrReal distanceMax) {
  if (object)
    object->cameraDistanceMax = float(distanceMax);
}

// Getters.

KyrSceneObjectSubType KyrSceneObject_getType(KyrSceneObject object) {
  return object ? object->type : KyrSceneObjectSubType_Empty;
}

uint64_t KyrSceneObject_getId(KyrSceneObject object) { return object ? object->id : 0; }

// Pointer getters hand out the stored pointer without retaining it. A caller that keeps it beyond
// the object's life, or past the next set, must retain it.
KyrText KyrSceneObject_getName(KyrSceneObject object) { return object ? object->name : nullptr; }

KyrTransform KyrSceneObject_getTransform(KyrSceneObject object) {
  return object ? object->transform : KyrTransform_makeIdentity();
}

KyrPoint3d KyrSceneObject_getTranslation(KyrSceneObject object) {
  return object ? object->transform.translation : KyrPoint3d{0, 0, 0};
}

KyrMesh KyrSceneObject_getMesh(KyrSceneObject object) { return object ? object->mesh : nullptr; }

KyrShader KyrSceneObject_getShader(KyrSceneObject object) {
  return object ? object->shader : nullptr;
}

KyrBoolean KyrSceneObject_isRealSize(KyrSceneObject object) {
  return object ? object->isRealSize : false;
}

KyrBoolean KyrSceneObject_shouldPreservePhysicalSize(KyrSceneObject object) {
  return object ? object->preservePhysicalSize : false;
}

KyrBlendMode KyrSceneObject_getBlendMode(KyrSceneObject object) {
  return object ? object->blendMode : KyrBlendMode_Normal;
}

// Returns null for anything but a group, even if a list is still stored from an earlier type. The
// tree walks rely on this to treat other kinds as leaves.
KyrList_KyrSceneObject KyrSceneObject_getChildObjects(KyrSceneObject object) {
  return object && object->type == KyrSceneObjectSubType_Group ? object->childObjects : nullptr;
}

KyrText KyrSceneObject_getText(KyrSceneObject object) {
  return isText(object) ? object->text : nullptr;
}

KyrFont KyrSceneObject_getTextFont(KyrSceneObject object) {
  // An object that is not a text still gets a usable font, the default one, rather than null.
  return isText(object) ? object->textFont : KyrFont_makeDefault();
}

KyrBoolean KyrSceneObject_shouldTextScaleWithScene(KyrSceneObject object) {
  return isText(object) ? object->textScaleWithScene : false;
}

float KyrSceneObject_getTextWrapWidth(KyrSceneObject object) {
  // Gives 0 for other kinds, although their record holds INFINITY from make.
  return isText(object) ? object->textWrapWidth : 0;
}

// Defines one getter per camera field. The check covers cameras as a whole and not the exact kind,
// so asking a perspective camera for its vignette width returns the stored 0.
#define KYR_CAMERA_GETTER(Name, field)                        \
  float KyrSceneObject_getCamera##Name(KyrSceneObject object) { \
    return isCamera(object) ? object->field : 0;              \
  }
KYR_CAMERA_GETTER(FieldOfView, cameraFieldOfView)
KYR_CAMERA_GETTER(Width, cameraWidth)
KYR_CAMERA_GETTER(DistanceMin, cameraDistanceMin)
KYR_CAMERA_GETTER(DistanceMax, cameraDistanceMax)
KYR_CAMERA_GETTER(ConfocalDistance, cameraConfocalDistance)
KYR_CAMERA_GETTER(IntraocularDistance, cameraIntraocularDistance)
KYR_CAMERA_GETTER(VignetteWidth, cameraVignetteWidth)
KYR_CAMERA_GETTER(VignetteSharpness, cameraVignetteSharpness)
#undef KYR_CAMERA_GETTER

KyrColor KyrSceneObject_getLightColor(KyrSceneObject object) {
  // Null and objects that are not lights give a colour with all four components 0.
  return isLight(object) ? object->lightColor : KyrColor{0, 0, 0, 0};
}

#define KYR_LIGHT_GETTER(Name, field)                        \
  float KyrSceneObject_getLight##Name(KyrSceneObject object) { \
    return isLight(object) ? object->field : 0;              \
  }
KYR_LIGHT_GETTER(Brightness, lightBrightness)
KYR_LIGHT_GETTER(Range, lightRange)
KYR_LIGHT_GETTER(Cone, lightCone)
KYR_LIGHT_GETTER(Sharpness, lightSharpness)
#undef KYR_LIGHT_GETTER

// Other operations.

uint64_t KyrSceneObject_getNextId(void) { return nextId.fetch_add(1) + 1; }

// False for null as well as for an object of type Empty, so callers can treat the two alike.
bool KyrSceneObject_isPopulated(KyrSceneObject object) {
  return object && object->type != KyrSceneObjectSubType_Empty;
}

// Copies the tree in depth: children are copied recursively, while name, mesh, shader, text and
// font are shared and retained. Call depth grows with the depth of the tree.
KyrSceneObject KyrSceneObject_copy(KyrSceneObject object) {
  if (!object)
    return nullptr;
  KyrSceneObject copy = KyrSceneObject_makeEmpty();
  // Must come before the calls to setChildObjects, setText and setTextFont below, which do nothing
  // unless the copy already has the right type.
  copy->type = object->type;
  // The copy carries the same id as its source; a caller that needs a distinct one must set it,
  // for instance from KyrSceneObject_getNextId.
  copy->id = object->id;
  KyrSceneObject_setName(copy, object->name);
  copy->transform = object->transform;
  KyrSceneObject_setMesh(copy, object->mesh);
  KyrSceneObject_setShader(copy, object->shader);
  copy->isRealSize = object->isRealSize;
  copy->preservePhysicalSize = object->preservePhysicalSize;
  copy->blendMode = object->blendMode;

  if (object->type == KyrSceneObjectSubType_Group && object->childObjects) {
    // A new list is needed so that later changes to one group's children do not reach the other. A
    // group whose list is null skips this and the copy's list stays null.
    KyrList_KyrSceneObject children = KyrListCreate_KyrSceneObject();
    KyrListForeach_KyrSceneObject(object->childObjects, [children](KyrSceneObject child) {
      KyrListAppendValue_KyrSceneObject(children, KyrSceneObject_copy(child));
      return true;
    });
    KyrSceneObject_setChildObjects(copy, children);
  } else if (isCamera(object)) {
    copy->cameraFieldOfView = object->cameraFieldOfView;
    copy->cameraWidth = object->cameraWidth;
    copy->cameraDistanceMin = object->cameraDistanceMin;
    copy->cameraDistanceMax = object->cameraDistanceMax;
    copy->cameraConfocalDistance = object->cameraConfocalDistance;
    copy->cameraIntraocularDistance = object->cameraIntraocularDistance;
    copy->cameraVignetteWidth = object->cameraVignetteWidth;
    copy->cameraVignetteSharpness = object->cameraVignetteSharpness;
  } else if (isLight(object)) {
    copy->lightColor = object->lightColor;
    copy->lightBrightness = object->lightBrightness;
    copy->lightRange = object->lightRange;
    copy->lightCone = object->lightCone;
    copy->lightSharpness = object->lightSharpness;
  } else if (isText(object)) {
    KyrSceneObject_setText(copy, object->text);
    // Goes through the setter so that the default font placed by make is released when the
    // source's font replaces it.
    KyrSceneObject_setTextFont(copy, object->textFont);
    copy->textScaleWithScene = object->textScaleWithScene;
    copy->textWrapWidth = object->textWrapWidth;
  }
  return copy;
}

// Counts the object's own mesh and not those of its children; without a mesh the result is 0. The
// other outputs are passed as null because just the count is wanted.
unsigned long KyrSceneObject_getVertexCount(KyrSceneObject object) {
  unsigned int count = 0;
  if (object && object->mesh)
    KyrMesh_getCPUBuffers(object->mesh, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
  return count;
}

unsigned long KyrSceneObject_getElementCount(KyrSceneObject object) {
  unsigned int count = 0;
  if (object && object->mesh)
    KyrMesh_getCPUBuffers(object->mesh, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                          nullptr);
  return count;
}

// Adds to the three counters without clearing them, so the caller must set them to 0 first and
// pass valid pointers. A group of two meshes with 4 vertices each adds 2 descendants and 8
// vertices.
void KyrSceneObject_getStatistics(KyrSceneObject object, uint64_t *descendantCount,
                                  uint64_t *totalVertexCount, uint64_t *totalElementCount) {
  if (!object)
    return;
  // An explicit stack replaces recursion, so a deep tree does not use up the call stack. Nodes
  // come off last in, first out, which makes no difference to sums.
  std::vector<KyrSceneObject> pending{object};
  while (!pending.empty()) {
    KyrSceneObject next = pending.back();
    pending.pop_back();
    if (!next)
      continue;
    *totalVertexCount += KyrSceneObject_getVertexCount(next);
    *totalElementCount += KyrSceneObject_getElementCount(next);
    // Counting each list's length leaves the starting object out of the descendants. An object
    // reachable by two paths is counted once for each.
    KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(next);
    *descendantCount += KyrListGetCount_KyrSceneObject(children);
    KyrListForeach_KyrSceneObject(children, [&pending](KyrSceneObject child) {
      pending.push_back(child);
      return true;
    });
  }
}

void KyrSceneObject_retain(KyrSceneObject object) { KyrRetain(object); }

void KyrSceneObject_release(KyrSceneObject object) { KyrRelease(object); }

// JSON.

namespace {

// Returns a borrowed reference that lives as long as js and must not be put. A missing key, or a
// null js, gives null.
json_object *member(json_object *js, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(js, key, &value);
  return value;
}

// A missing number reads as 0, the same value that the makers leave in fields they do not set.
float floatMember(json_object *js, const char *key) {
  json_object *value = member(js, key);
  return value ? float(KyrReal_makeFromJson(value)) : 0;
}

void addDouble(json_object *js, const char *key, float value) {
  // json_object_object_add takes over the new value's reference, so nothing is left to release
  // here; the same holds for the other additions below.
  json_object_object_add(js, key, json_object_new_double(value));
}

// Writes the fields that belong to the current type, so values left over from an earlier type do
// not reach the JSON. Key names must match those read by makeFromJson and its helpers.
void addKindMembers(json_object *js, KyrSceneObject object) {
  switch (object->type) {
    case KyrSceneObjectSubType_Group:
      if (object->childObjects)
        json_object_object_add(js, "childObjects",
                               KyrList_KyrSceneObject_getJson(object->childObjects));
      break;
    case KyrSceneObjectSubType_Mesh:
      if (object->mesh)
        json_object_object_add(js, "mesh", KyrMesh_getJson(object->mesh));
      if (object->shader)
        json_object_object_add(js, "shader", KyrShader_getJson(object->shader));
      json_object_object_add(js, "isRealSize", KyrBoolean_getJson(object->isRealSize));
      json_object_object_add(js, "preservePhysicalSize",
                             KyrBoolean_getJson(object->preservePhysicalSize));
      // Written just when it differs from Normal. The reader leaves the field as make set it when
      // the key is absent.
      if (object->blendMode != KyrBlendMode_Normal)
        json_object_object_add(js, "blendMode", KyrBlendMode_getJson(object->blendMode));
      break;
    case KyrSceneObjectSubType_PerspectiveCamera:
    case KyrSceneObjectSubType_StereoCamera:
    case KyrSceneObjectSubType_OrthographicCamera:
    case KyrSceneObjectSubType_RizezodCamera: {
      KyrSceneObjectSubType type = object->type;
      // The camera kinds share most keys, and these tests pick out each one's set. A stereo camera
      // writes both distances, field of view, confocal and intraocular distance; an orthographic
      // one both distances and width; a Rizezod one field of view and the two vignette values.
      if (type != KyrSceneObjectSubType_RizezodCamera) {
        addDouble(js, "cameraDistanceMin", object->cameraDistanceMin);
        addDouble(js, "cameraDistanceMax", object->cameraDistanceMax);
      }
      if (type != KyrSceneObjectSubType_OrthographicCamera)
        addDouble(js, "cameraFieldOfView", object->cameraFieldOfView);
      if (type == KyrSceneObjectSubType_StereoCamera) {
        addDouble(js, "cameraConfocalDistance", object->cameraConfocalDistance);
        addDouble(js, "cameraIntraocularDistance", object->cameraIntraocularDistance);
      }
      if (type == KyrSceneObjectSubType_OrthographicCamera)
        addDouble(js, "cameraWidth", object->cameraWidth);
      if (type == KyrSceneObjectSubType_RizezodCamera) {
        addDouble(js, "cameraVignetteWidth", object->cameraVignetteWidth);
        addDouble(js, "cameraVignetteSharpness", object->cameraVignetteSharpness);
      }
      break;
    }
    case KyrSceneObjectSubType_AmbientLight:
    case KyrSceneObjectSubType_PointLight:
    case KyrSceneObjectSubType_Spotlight:
      json_object_object_add(js, "lightColor", KyrColor_getJson(object->lightColor));
      addDouble(js, "lightBrightness", object->lightBrightness);
      // An ambient light has no place or reach, so range and sharpness are written for point
      // lights and spotlights, and the cone for spotlights alone.
      if (object->type != KyrSceneObjectSubType_AmbientLight) {
        addDouble(js, "lightRange", object->lightRange);
        addDouble(js, "lightSharpness", object->lightSharpness);
      }
      if (object->type == KyrSceneObjectSubType_Spotlight)
        addDouble(js, "lightCone", object->lightCone);
      break;
    case KyrSceneObjectSubType_Text:
      if (object->text)
        json_object_object_add(js, "text", KyrText_getJson(object->text));
      json_object_object_add(js, "textFont", KyrFont_getJson(object->textFont));
      if (object->mesh)
        json_object_object_add(js, "mesh", KyrMesh_getJson(object->mesh));
      json_object_object_add(js, "textScaleWithScene",
                             KyrBoolean_getJson(object->textScaleWithScene));
      // The width may be INFINITY, which standard JSON numbers cannot express; it goes through
      // KyrReal_getJson, with KyrReal_makeFromJson as its counterpart in makeTextFromJson.
      json_object_object_add(js, "textWrapWidth", KyrReal_getJson(object->textWrapWidth));
      break;
    default:
      break;
  }
}

/// A fresh name read from JSON, or NULL.
KyrText nameOf(json_object *js) {
  json_object *value = member(js, "name");
  return value ? KyrText_makeFromJson(value) : nullptr;
}

// Goes through makeMesh, so JSON with a mesh but no shader gets the default shader. The flags,
// blend mode and name have no maker parameters and are filled in afterwards.
KyrSceneObject makeMeshFromJson(json_object *js, KyrTransform transform) {
  json_object *mesh = member(js, "mesh"), *shader = member(js, "shader");
  KyrSceneObject object =
      KyrSceneObject_makeMesh(mesh ? KyrMesh_makeFromJson(mesh) : nullptr,
                              shader ? KyrShader_makeFromJson(shader) : nullptr, transform);
  object->isRealSize = KyrBoolean_makeFromJson(member(js, "isRealSize"));
  object->preservePhysicalSize = KyrBoolean_makeFromJson(member(js, "preservePhysicalSize"));
  if (json_object *blendMode = member(js, "blendMode"))
    object->blendMode = KyrBlendMode_makeFromJson(blendMode);
  KyrSceneObject_setName(object, nameOf(js));
  return object;
}

KyrSceneObject makeTextFromJson(json_object *js, KyrTransform transform) {
  json_object *text = member(js, "text"), *font = member(js, "textFont"),
              *wrapWidth = member(js, "textWrapWidth"), *mesh = member(js, "mesh");
  KyrText value = text ? KyrText_makeFromJson(text) : nullptr;
  KyrFont fontValue = font ? KyrFont_makeFromJson(font) : KyrFont_makeDefault();
  KyrSceneObject object = KyrSceneObject_makeText(
      value, fontValue, KyrBoolean_makeFromJson(member(js, "textScaleWithScene")),
      wrapWidth ? float(KyrReal_makeFromJson(wrapWidth)) : INFINITY);
  // makeText starts at the identity, so the transform read from JSON has to be set after it.
  object->transform = transform;
  if (mesh)
    KyrSceneObject_setMesh(object, KyrMesh_makeFromJson(mesh));
  return object;
}

}  // namespace

// Returns a new JSON object that the caller owns, or null for a null object. Groups reach their
// children through the list's own JSON writer.
json_object *KyrSceneObject_getJson(KyrSceneObject object) {
  if (!object)
    return nullptr;
  json_object *js = json_object_new_object();
  // JSON integers are signed in this call, so an id above the int64_t range is written as a
  // negative number: the largest uint64_t becomes -1. makeFromJson casts back to uint64_t.
  json_object_object_add(js, "id", json_object_new_int64(int64_t(object->id)));
  json_object_object_add(js, "type", json_object_new_string(typeName(object->type)));
  addKindMembers(js, object);
  if (object->name)
    json_object_object_add(js, "name", KyrText_getJson(object->name));
  // An ambient light shines alike everywhere, and its maker takes no transform, so none is
  // written.
  if (object->type != KyrSceneObjectSubType_AmbientLight)
    json_object_object_add(js, "transform", KyrTransform_getJson(object->transform));
  return js;
}

// Reads the type first, then lets the maker for that kind build the object, so limits such as the
// one on sharpness apply to JSON as well. Absent numbers become 0.
KyrSceneObject KyrSceneObject_makeFromJson(json_object *js) {
  json_object *typeValue = member(js, "type");
  // A type that is missing or not a string counts as Empty, which ends in the null result below.
  KyrSceneObjectSubType type =
      typeValue && json_object_get_type(typeValue) == json_type_string
          ? typeFromName(json_object_get_string(typeValue))
          : KyrSceneObjectSubType_Empty;
  const KyrTransform transform = KyrTransform_makeFromJson(member(js, "transform"));
  KyrColor lightColor = KyrColor_makeFromJson(member(js, "lightColor"));
  float brightness = floatMember(js, "lightBrightness");

  KyrSceneObject object = nullptr;
  switch (type) {
    case KyrSceneObjectSubType_Group: {
      json_object *children = member(js, "childObjects");
      object = KyrSceneObject_makeGroup(
          children ? KyrList_KyrSceneObject_makeFromJson(children) : nullptr, transform);
      break;
    }
    case KyrSceneObjectSubType_Mesh:
      object = makeMeshFromJson(js, transform);
      break;
    case KyrSceneObjectSubType_PerspectiveCamera:
      object = KyrSceneObject_makePerspectiveCamera(
          nameOf(js), transform, floatMember(js, "cameraFieldOfView"),
          floatMember(js, "cameraDistanceMin"), floatMember(js, "cameraDistanceMax"));
      break;
    case KyrSceneObjectSubType_StereoCamera:
      object = KyrSceneObject_makeStereoCamera(
          nameOf(js), transform, floatMember(js, "cameraFieldOfView"),
          floatMember(js, "cameraDistanceMin"), floatMember(js, "cameraDistanceMax"),
          floatMember(js, "cameraConfocalDistance"), floatMember(js, "cameraIntraocularDistance"));
      break;
    case KyrSceneObjectSubType_OrthographicCamera:
      object = KyrSceneObject_makeOrthographicCamera(
          nameOf(js), transform, floatMember(js, "cameraWidth"),
          floatMember(js, "cameraDistanceMin"), floatMember(js, "cameraDistanceMax"));
      break;
    case KyrSceneObjectSubType_RizezodCamera:
      object = KyrSceneObject_makeRizezodCamera(
          nameOf(js), transform, floatMember(js, "cameraFieldOfView"),
          floatMember(js, "cameraDistanceMin"), floatMember(js, "cameraDistanceMax"),
          floatMember(js, "cameraVignetteWidth"), floatMember(js, "cameraVignetteSharpness"));
      break;
    case KyrSceneObjectSubType_AmbientLight:
      object = KyrSceneObject_makeAmbientLight(lightColor, brightness);
      break;
    case KyrSceneObjectSubType_PointLight:
      // Just the translation is taken from the transform; rotation and scale in the JSON have no
      // effect on a point light.
      object = KyrSceneObject_makePointLight(lightColor, brightness, transform.translation,
                                             floatMember(js, "lightRange"),
                                             floatMember(js, "lightSharpness"));
      break;
    case KyrSceneObjectSubType_Spotlight:
      object = KyrSceneObject_makeSpotlight(lightColor, brightness, transform,
                                            floatMember(js, "lightCone"),
                                            floatMember(js, "lightRange"),
                                            floatMember(js, "lightSharpness"));
      break;
    case KyrSceneObjectSubType_Text:
      object = makeTextFromJson(js, transform);
      break;
    default:
      // Reached for Empty, including unknown type names. An empty object written by getJson
      // therefore reads back as null.
      return nullptr;
  }
  // Set here once for all kinds, since no maker takes an id.
  object->id = uint64_t(KyrInteger_makeFromJson(member(js, "id")));
  return object;
}

char *KyrSceneObject_getString(KyrSceneObject object) {
  return KyrJsonText_take(KyrSceneObject_getJson(object));
}

// Summary.

namespace {

/// The kind's JSON name with its first letter upper-cased ("Camera-perspective").
std::string capitalisedTypeName(KyrSceneObjectSubType type) {
  // typeName falls back to "empty" and has no blank entries, so the first character exists.
  std::string name = typeName(type);
  name[0] = char(toupper(name[0]));
  return name;
}

// Takes ownership of a malloc'd string: the text is copied, then freed, and null becomes an empty
// string. The pointer must not be used after the call.
std::string take(char *text) {
  std::string value = text ? text : "";
  free(text);
  return value;
}

/// The point's summary, with negated zeros shown as plain ones ("0", never "-0").
std::string pointSummary(KyrPoint3d p) {
  // In IEEE arithmetic -0 plus 0 is +0, and other values are unchanged. Negated zeros do arise:
  // cameraSummary multiplies a zero angle by a negative factor.
  return take(KyrPoint3d_getSummary(KyrPoint3d{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f}));
}

char *textSummary(KyrSceneObject object) {
  std::string font = take(KyrFont_getSummary(object->textFont));
  return KyrText_format("<div>\"%s\"</div><div>%sat (%g,%g)</div><div>ID %llu</div>",
                        object->text ? object->text : "", font.c_str(),
                        double(object->transform.translation.x),
                        double(object->transform.translation.y),
                        static_cast<unsigned long long>(object->id));
}

// Describes a camera by name, position, orientation, view size and depth range. The result is a
// malloc'd string that passes to the caller.
char *cameraSummary(KyrSceneObject object) {
  const KyrTransform &t = object->transform;
  std::string kind = capitalisedTypeName(object->type);
  std::string at = pointSummary(t.translation);
  const char *orientationLabel = "Target";
  std::string orientation;
  // The transform's rotation kind decides what can be shown: Euler angles are printed as a
  // rotation, and any other kind by its target point.
  if (t.rotationKind == KyrTransform_RotationKind_Euler) {
    orientationLabel = "Rotated";
    // Converts radians to degrees and flips the sign, so a stored y angle of 1.5708 is shown as
    // about -90.
    orientation = pointSummary(
        KyrPoint3d{t.euler.x * -57.29578f, t.euler.y * -57.29578f, t.euler.z * -57.29578f});
  } else {
    orientation = pointSummary(t.target);
  }
  // Starts from the angle used by most camera kinds; the switch replaces it with the width for an
  // orthographic camera and adjusts the label for the others.
  double view = object->cameraFieldOfView;
  const char *viewLabel = "° field of view";
  switch (object->type) {
    case KyrSceneObjectSubType_StereoCamera:
      viewLabel = "° field of view (stereoscopic)";
      break;
    case KyrSceneObjectSubType_RizezodCamera:
      viewLabel = "° field of view (fisheye)";
      break;
    case KyrSceneObjectSubType_OrthographicCamera:
      view = object->cameraWidth;
      viewLabel = " unit width";
      break;
    default:
      break;
  }
  return KyrText_format(
      "<div>%s named \"%s\"</div>\n<div>At (%s)</div>\n<div>%s (%s)</div>\n<div>%g%s</div>\n"
      "<div>Shows objects between depth %g and %g</div>",
      kind.c_str(), object->name ? object->name : "", at.c_str(), orientationLabel,
      orientation.c_str(), view, viewLabel, double(object->cameraDistanceMin),
      double(object->cameraDistanceMax));
}

char *lightSummary(KyrSceneObject object) {
  std::string kind = capitalisedTypeName(object->type);
  std::string color = take(KyrColor_getShortSummary(object->lightColor));
  // Both stay empty for an ambient light, and direction does for a point light, so the closing
  // format can append them without further tests.
  std::string place, direction;
  if (object->type != KyrSceneObjectSubType_AmbientLight) {
    std::string position = pointSummary(object->transform.translation);
    place = take(KyrText_format("\n<div>Position (%s)</div>\n<div>Range %g units (%g sharpness)</div>",
                                position.c_str(), double(object->lightRange),
                                double(object->lightSharpness)));
  }
  if (object->type == KyrSceneObjectSubType_Spotlight) {
    std::string towards = pointSummary(KyrTransform_getDirection(object->transform));
    // The cone is stored in radians and shown in degrees: 0.5 appears as about 28.6479.
    direction = take(KyrText_format("\n<div>Direction (%s)</div>\n<div>Cone %g°</div>",
                                    towards.c_str(), double(object->lightCone) * 180 / 3.141592653589793));
  }
  return KyrText_format("<div>%s</div>\n<div>Color %s</div>\n<div>Brightness %g</div>%s%s",
                        kind.c_str(), color.c_str(), double(object->lightBrightness),
                        place.c_str(), direction.c_str());
}

/// The distinct names of the tree's named shaders, in traversal order.
std::vector<std::string> shaderNames(KyrSceneObject object) {
  std::vector<std::string> names;
  // Returning true lets the visit go on through the tree. The linear search keeps names in the
  // order first met, which a sorted set would lose; its cost grows with the number of distinct
  // names.
  KyrSceneObject_visit(object, [&names](KyrSceneObject o, const float *) {
    KyrShader shader = KyrSceneObject_getShader(o);
    if (shader && !KyrText_isEmpty(shader->name) &&
        std::find(names.begin(), names.end(), shader->name) == names.end())
      names.emplace_back(shader->name);
    return true;
  });
  return names;
}

// Summary for groups and meshes. Its first counts are for the object alone, and the totals over
// all levels appear just when there are children.
char *treeSummary(KyrSceneObject object) {
  std::string named;
  if (object->name)
    named = take(KyrText_format("<div>Object named \"%s\"</div>\n", object->name));
  std::string transform = take(KyrTransform_getSummary(object->transform));
  long childCount = long(KyrListGetCount_KyrSceneObject(KyrSceneObject_getChildObjects(object)));
  std::string totals;
  if (childCount) {
    // Must start at 0 because getStatistics adds to them. For a group holding one group of two
    // meshes, the child count is 1 and the descendant count 3.
    uint64_t descendants = 0, vertices = 0, elements = 0;
    KyrSceneObject_getStatistics(object, &descendants, &vertices, &elements);
    totals = take(KyrText_format(
        "\n<div>%ld descendant%s</div>\n<div>Total, including descendants:</div>\n"
        "<div>%ld vertices, %ld elements</div>",
        long(descendants), descendants == 1 ? "" : "s", long(vertices), long(elements)));
  }
  std::string shaders;
  std::vector<std::string> names = shaderNames(object);
  if (!names.empty()) {
    shaders = "\n<div>Shaders:<ul>";
    for (const std::string &name : names)
      shaders += "\n<li>" + name + "</li>";
    shaders += "</ul></div>";
  }
  return KyrText_format(
      "%s<div>%ld vertices, %ld elements</div>\n<div>%s</div>\n<div>ID %lld</div>\n"
      "<div>%ld child object%s</div>%s%s",
      named.c_str(), long(KyrSceneObject_getVertexCount(object)),
      long(KyrSceneObject_getElementCount(object)), transform.c_str(),
      static_cast<long long>(object->id), childCount, childCount == 1 ? "" : "s", totals.c_str(),
      shaders.c_str());
}

// Prints one line per object to stderr, indented by a tab per level, then recurses into the
// children.
void dump(KyrSceneObject object, int depth) {
  std::string indent(size_t(depth), '\t');
  if (!object) {
    fprintf(stderr, "%sno object\n", indent.c_str());
    return;
  }
  std::string transform = take(KyrTransform_getSummary(object->transform));
  fprintf(stderr, "%s%s \"%s\" (%s) ", indent.c_str(), typeName(object->type),
          object->name ? object->name : "(no name)", transform.c_str());
  // Mesh details are added to the line already begun, which is why the line break is printed
  // separately after them.
  if (object->type == KyrSceneObjectSubType_Mesh)
    fprintf(stderr, "%lu vertices, %lu elements, shader '%s' (%p)",
            KyrSceneObject_getVertexCount(object), KyrSceneObject_getElementCount(object),
            object->shader && object->shader->name ? object->shader->name : "",
            static_cast<void *>(object->shader));
  fprintf(stderr, "\n");
  KyrListForeach_KyrSceneObject(KyrSceneObject_getChildObjects(object),
                                [depth](KyrSceneObject child) {
                                  // A null child prints its own "no object" line at the deeper
                                  // level instead of being skipped.
                                  dump(child, depth + 1);
                                  return true;
                                });
}

}  // namespace

// Picks the summary by kind and returns a malloc'd string that the caller must free. Null and
// empty objects are dealt with first, so the helpers can read the object without checking it.
char *KyrSceneObject_getSummary(KyrSceneObject object) {
  if (!KyrSceneObject_isPopulated(object))
    return strdup("No object");
  // Kinds with a layout of their own are tested first; whatever remains, a group or a mesh, gets
  // the tree summary.
  if (isText(object))
    return textSummary(object);
  if (isCamera(object))
    return cameraSummary(object);
  if (isLight(object))
    return lightSummary(object);
  return treeSummary(object);
}

void KyrSceneObject_dump(KyrSceneObject object) { dump(object, 0); }
