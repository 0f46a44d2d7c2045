#pragma once
// KyrShader: how the renderers paint a mesh. Up to three GLSL programs, one per kind of
// primitive a mesh expands to (points, lines, triangles), and a table of named, typed uniform
// values. A reference-counted heap object.
//
// Uniforms may be set from any thread at any time; drawing happens in GL blocks. The shader's
// lock serialises the two: activation takes it and keeps it until deactivation, so setters on
// other threads wait for a draw to end. The lock is not recursive: between activation and
// deactivation the drawing thread calls nothing else on that shader.
//
// Each program slot compiles in the GL context of its first use, with the image macros of
// its sources expanded for the images its uniforms hold (2D or rectangle textures); when an
// image uniform later holds an image of the other kind, the slot compiles again for it.
//
// Colours set as uniforms are stored premultiplied; shaders output premultiplied colour.
//
// JSON, within one process: {"pointer": address} (writing it retains the shader).

#include "platform/dispatch/KyrDispatch.h"
#include "platform/gl/KyrGlShader.h"
#include "type/KyrBoolean.h"
#include "type/KyrColor.h"
#include "type/KyrImage.h"
#include "type/KyrInteger.h"
#include "type/KyrList.h"
#include "type/KyrMesh.h"
#include "type/KyrPoint2d.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

struct json_object;

/// One GLSL program for one kind of primitive.
struct KyrShaderSlot {
  KyrText vertexSource;  ///< NULL: the slot is empty
  GLuint vertexStage;
  KyrText geometrySource;
  GLuint geometryStage;
  int32_t expectedOutputPrimitiveCount;
  bool mayChangeOutputPrimitiveCount;
  KyrText fragmentSource;
  GLuint fragmentStage;
  KyrGlProgram program;
  uint64_t compileAttempted;
  /// Names of values the program has no uniform of, with whether the sources declare them
  /// (debug logging); forgotten when a source changes.
  std::map<std::string, bool, std::less<>> declaredUniforms;
};

/// The kinds of uniform value (what the type word names), for dispatching without comparing
/// texts.
enum KyrShaderUniformKind : int32_t {
  KyrShaderUniformKind_Image,
  KyrShaderUniformKind_Boolean,
  KyrShaderUniformKind_Integer,
  KyrShaderUniformKind_Real,
  KyrShaderUniformKind_Point2d,
  KyrShaderUniformKind_Point3d,
  KyrShaderUniformKind_Point4d,
  KyrShaderUniformKind_Color,
  KyrShaderUniformKind_ListBoolean,
  KyrShaderUniformKind_ListInteger,
  KyrShaderUniformKind_ListReal,
  KyrShaderUniformKind_ListPoint2d,
  KyrShaderUniformKind_ListPoint3d,
  KyrShaderUniformKind_ListPoint4d,
  KyrShaderUniformKind_ListColor,
  KyrShaderUniformKind_Mat2,
  KyrShaderUniformKind_Mat3,
  KyrShaderUniformKind_Mat4,
};

/// One named value. Images, lists and matrices are held by one reference.
struct KyrShaderUniformEntry {
  KyrText name;
  KyrText type;  ///< the type word: "KyrImage", "KyrReal", "KyrList_KyrColor", "mat4", ...
  KyrShaderUniformKind kind;
  union {
    KyrImage image;
    KyrBoolean boolean;
    KyrInteger integer;
    KyrReal real;
    KyrPoint2d point2d;
    KyrPoint3d point3d;
    KyrPoint4d point4d;
    KyrColor color;
    void *pointer;  ///< a list, or the floats of a matrix
    unsigned char bytes[16];
  } value;
  /// For an image: the texture target its image had when the image macros were last
  /// expanded for it (0: never).
  uint32_t compiledTextureTarget;
};

struct _KyrShader {
  KyrText name;
  KyrShaderSlot pointProgram;
  KyrShaderSlot lineProgram;
  KyrShaderSlot triangleProgram;
  KyrShaderUniformEntry *uniforms;
  uint32_t uniformCount;
  float objectScale;
  bool isTransparent;
  bool useAlphaAsCoverage;
  KyrImage colorBufferImage;
  KyrImage depthBufferImage;
  int64_t activationCount;
  double lastActivationTime;
  dispatch_semaphore_t lock;
  /// Counts the changes to what the shader draws (a uniform's value, a source, transparency),
  /// so that a renderer can tell a shader changed in place from one left alone.
  std::atomic<uint64_t> changeCount;
};
typedef struct _KyrShader *KyrShader;

extern const char *KyrShader__moduleDetails;

// Making shaders.

/// A new shader with empty slots; NULL name gives the empty text.
KyrShader KyrShader_make(const char *name);
/// A shader named by the file, its sources in the triangle program.
KyrShader KyrShader_makeFromFile(const KyrShaderFile &shaderFile);
/// Fills the method's slot. An empty vertex source gets a stock vertex program (the one with
/// vertex colours when the fragment source mentions "fragmentVertexColor"); an empty geometry
/// or fragment source leaves the slot's previous one.
void KyrShader_addSource(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                         const char *vertexSource, const char *geometrySource,
                         const char *fragmentSource);
/// The shader itself, or the default shader for NULL.
KyrShader KyrShader_make_KyrShader(KyrShader shader);

// Slot settings; the slot follows from the method (triangles 0-2, lines 3-4, anything else points).

void KyrShader_setExpectedOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                                               int32_t count);
int32_t KyrShader_getExpectedOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method);
void KyrShader_setMayChangeOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                                                bool mayChange);
bool KyrShader_getMayChangeOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method);
/// True when no slot holds a compiled fragment stage.
bool KyrShader_isTransformFeedback(KyrShader shader);
void KyrShader_setTransparent(KyrShader shader, bool isTransparent);
/// The count of changes to what the shader draws (0 for NULL): equal counts of one shader
/// draw alike.
uint64_t KyrShader_getChangeCount(KyrShader shader);

// Uniforms. The shader must not be NULL. Counted values are retained before the setter returns.

void KyrShader_setUniform_KyrImage(KyrShader shader, const char *name, KyrImage value);
void KyrShader_setUniform_KyrBoolean(KyrShader shader, const char *name, KyrBoolean value);
void KyrShader_setUniform_KyrInteger(KyrShader shader, const char *name, KyrInteger value);
void KyrShader_setUniform_KyrReal(KyrShader shader, const char *name, KyrReal value);
void KyrShader_setUniform_KyrPoint2d(KyrShader shader, const char *name, KyrPoint2d value);
void KyrShader_setUniform_KyrPoint3d(KyrShader shader, const char *name, KyrPoint3d value);
void KyrShader_setUniform_KyrPoint4d(KyrShader shader, const char *name, KyrPoint4d value);
/// Stored premultiplied.
void KyrShader_setUniform_KyrColor(KyrShader shader, const char *name, KyrColor value);
void KyrShader_setUniform_KyrList_KyrBoolean(KyrShader shader, const char *name, KyrList_KyrBoolean value);
void KyrShader_setUniform_KyrList_KyrInteger(KyrShader shader, const char *name, KyrList_KyrInteger value);
void KyrShader_setUniform_KyrList_KyrReal(KyrShader shader, const char *name, KyrList_KyrReal value);
void KyrShader_setUniform_KyrList_KyrPoint2d(KyrShader shader, const char *name, KyrList_KyrPoint2d value);
void KyrShader_setUniform_KyrList_KyrPoint3d(KyrShader shader, const char *name, KyrList_KyrPoint3d value);
void KyrShader_setUniform_KyrList_KyrPoint4d(KyrShader shader, const char *name, KyrList_KyrPoint4d value);
/// A premultiplied copy of the list is stored.
void KyrShader_setUniform_KyrList_KyrColor(KyrShader shader, const char *name, KyrList_KyrColor value);
/// Column-major floats (4, 9 or 16), copied.
void KyrShader_setUniform_mat2(KyrShader shader, const char *name, const float *value);
void KyrShader_setUniform_mat3(KyrShader shader, const char *name, const float *value);
void KyrShader_setUniform_mat4(KyrShader shader, const char *name, const float *value);
/// The image of the image uniform of that name (NULL for none, or for another type), not
/// retained for the caller.
KyrImage KyrShader_getUniform_KyrImage(KyrShader shader, const char *name);
/// The first image uniform that holds an image, not retained; NULL for none.
KyrImage KyrShader_getFirstImage(KyrShader shader);

// Queries.

/// Whether drawing with it can never let what is behind show through. NULL is opaque.
bool KyrShader_isOpaque(KyrShader shader);
/// Not NULL and not the default shader.
bool KyrShader_isPopulated(KyrShader shader);
double KyrShader_samplerSizeFromKyrSize(double size);
KyrPoint2d KyrShader_samplerCoordinatesFromKyrCoordinates(KyrPoint2d point, KyrImage image);
KyrPoint2d KyrShader_samplerRectCoordinatesFromNormalizedCoordinates(KyrPoint2d point, int64_t width,
                                                                     int64_t height);

// Data type.

struct json_object *KyrShader_getJson(KyrShader shader);
struct json_object *KyrShader_getInterprocessJson(KyrShader shader);
/// The pointed-to shader, or the default shader for an object without "pointer"; NULL for NULL.
KyrShader KyrShader_makeFromJson(struct json_object *js);
char *KyrShader_getString(KyrShader shader);
char *KyrShader_getInterprocessString(KyrShader shader);
/// The name, or "No shader".
char *KyrShader_getSummary(KyrShader shader);
void KyrShader_retain(KyrShader shader);
void KyrShader_release(KyrShader shader);

// Activation: turning the shader into GL state (inside a GL block, in `context`).

/// Whether the method's slot has a linked program; compiler and macro messages go to
/// `issues` (or the log without).
bool KyrShader_upload(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                      KyrGlContextObj context, KyrShaderIssues *issues);
/// The locations of position, normal, textureCoordinate and vertexColor (-1 for those the
/// program lacks); false (pointers untouched) without a linked program.
bool KyrShader_getAttributeLocations(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                                     KyrGlContextObj context, int *position, int *normal,
                                     int *textureCoordinate, int *vertexColor);
/// Makes the program current and uploads every uniform; keeps the shader's lock on success.
bool KyrShader_activate(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                        KyrGlContextObj context, KyrGlProgram *outProgram);
/// Undoes activation's texture bindings and lets go of the lock.
void KyrShader_deactivate(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                          KyrGlContextObj context);
/// Forgets which program is current in the context (for code that called glUseProgram
/// itself) and makes none current.
void KyrShader_resetContext(KyrGlContextObj context);

// Image macros (expanded in each stage's source before it compiles).

/// Rewrites IMG_PIXEL, IMG_NORM_PIXEL, IMG_THIS_PIXEL, IMG_THIS_NORM_PIXEL, IMG_SIZE and
/// LIST_LENGTH, and declares the samplers of the images they name. Records in each image
/// uniform the target it was expanded for. The caller holds the shader's lock.
void KyrShader_replaceImageMacros(KyrShader shader, std::string &source, KyrShaderFile::Stage stage,
                                  KyrShaderIssues *issues);
/// The images named by macros in one stage, with the target each was expanded for.
typedef std::map<std::string, uint32_t> KyrShaderImageTargets;
/// Rewrites every occurrence of one image macro (the whole-image ones take only the name).
void KyrShader_replaceImageMacro(KyrShader shader, std::string &source, KyrShaderImageTargets &images,
                                 const char *macroName, bool wholeImage, const char *function2d,
                                 const char *functionRectangle, KyrShaderFile::Stage stage,
                                 KyrShaderIssues *issues);
/// Rewrites every MACRO(name), with no blank before "(", into _name_suffix.
void KyrShader_replaceSizeMacro(KyrShader shader, std::string &source, const char *macroName,
                                const char *suffix);

// Stock shaders.

/// The checkerboard of meshes without a shader; one instance per process.
KyrShader KyrShader_makeDefaultShader(void);
KyrShader KyrShader_makeUnlitImageShader(KyrImage image, KyrReal alpha);
KyrShader KyrShader_makeUnlitAlphaPassthruImageShader(KyrImage image, KyrBoolean flip);
/// NULL for a NULL image.
KyrShader KyrShader_makeGlTextureRectangleShader(KyrImage image, KyrReal alpha);
KyrShader KyrShader_makeGlTextureRectangleAlphaPassthruShader(KyrImage image, KyrBoolean flip);
KyrShader KyrShader_makeUnlitColorShader(KyrColor color);
KyrShader KyrShader_makeUnlitCircleShader(KyrColor color, KyrReal sharpness);
KyrShader KyrShader_makeUnlitCheckmarkShader(KyrColor color, KyrColor outlineColor, float outlineThickness);
KyrShader KyrShader_makeUnlitRoundedRectangleShader(KyrColor color, KyrReal sharpness,
                                                    KyrReal roundness, KyrReal aspect);
KyrShader KyrShader_makeUnlitRoundedRectangleTrackShader(KyrColor backgroundColor, KyrColor activeColor,
                                                         KyrReal sharpness, KyrReal roundness,
                                                         KyrReal aspect, KyrBoolean isHorizontal,
                                                         KyrReal progress);
KyrShader KyrShader_makeLitColorShader(KyrColor color, KyrColor highlightColor, KyrReal shininess);
/// NULL for a NULL image.
KyrShader KyrShader_makeLitImageShader(KyrImage image, KyrReal alpha, KyrColor highlightColor,
                                       KyrReal shininess);
/// NULL when any image is NULL.
KyrShader KyrShader_makeLitImageDetailsShader(KyrImage image, KyrImage specularImage,
                                              KyrImage normalImage, KyrReal alpha);
KyrShader KyrShader_make_KyrColor(KyrColor color);
KyrShader KyrShader_make_KyrImage(KyrImage image);
