// The shader record: program slots and sources, the uniform table, opacity, JSON and summary.

#include "type/KyrShader.h"

#include "common/KyrLog.h"
#include "platform/runtime/KyrHandOver.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/KyrShaderInternal.h"
#include "type/list/KyrList_KyrColor.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

// Keeps the record of a shader: sources for three primitive slots and a table of named uniform
// values that renderers read. The setters funnel into setUniform, which takes the shader's lock,
// replaces or appends the entry, and raises changeCount when the drawn result may differ. Texts,
// images, lists and matrices are reference counted, and the record holds one reference to each
// until it is replaced or KyrShader_free runs. A process-wide set of living shaders, under its own
// mutex, lets the JSON reader check an address before using it. Writing JSON adds a reference that
// the reading side later attaches to its JSON object.
const char *KyrShader__moduleDetails =
    "{\"title\":\"Shader\","
    "\"description\":\"A graphics shader program, specifying how to render a 3D object.\","
    "\"keywords\":[\"glsl\",\"program\",\"shader\",\"uniform\"],\"version\":\"1.0.0\","
    "\"dependencies\":[\"KyrBoolean\",\"KyrColor\",\"KyrImage\",\"KyrInteger\",\"KyrMesh\","
    "\"KyrPoint2d\",\"KyrPoint3d\",\"KyrPoint4d\",\"KyrReal\",\"KyrText\"]}";

namespace {

// What setUniform needs to know about a kind: the word stored in the entry's type, and whether the
// value is a heap pointer that must be retained and released.
struct UniformType {
  const char *word;
  bool counted;
};

// Indexed directly by KyrShaderUniformKind, so the rows must stay in the order of that enum:
// KyrShaderUniformKind_Color is 7 and row 7 is KyrColor. A kind added in the middle of the enum
// needs its row at the same place, or numbers would be released as pointers. Matrices count as
// heap values because setMatrix allocates their floats.
const UniformType uniformTypes[] = {
    {"KyrImage", true},           {"KyrBoolean", false},         {"KyrInteger", false},
    {"KyrReal", false},           {"KyrPoint2d", false},         {"KyrPoint3d", false},
    {"KyrPoint4d", false},        {"KyrColor", false},           {"KyrList_KyrBoolean", true},
    {"KyrList_KyrInteger", true}, {"KyrList_KyrReal", true},     {"KyrList_KyrPoint2d", true},
    {"KyrList_KyrPoint3d", true}, {"KyrList_KyrPoint4d", true},  {"KyrList_KyrColor", true},
    {"mat2", true},               {"mat3", true},                {"mat4", true},
};

bool isCounted(KyrShaderUniformKind kind) {
  return uniformTypes[kind].counted;
}

// Reads entry.kind to decide whether the union holds a pointer, so the kind must be set before
// this is called.
void retainValue(KyrShaderUniformEntry &entry) {
  if (isCounted(entry.kind))
    KyrRetain(entry.value.pointer);
}

void releaseValue(KyrShaderUniformEntry &entry) {
  if (isCounted(entry.kind))
    KyrRelease(entry.value.pointer);
}

// Whether two values of one kind draw alike: the same image or list, equal numbers.
bool sameValue(const KyrShaderUniformEntry &a, const KyrShaderUniformEntry &b) {
  // Both entries must be of one kind, since only a.kind is looked at; setUniform compares the
  // kinds first. Matrices are compared by content because setMatrix allocates a new block each
  // time, so their pointers would differ even for equal floats.
  switch (a.kind) {
    case KyrShaderUniformKind_Mat2:
      return !memcmp(a.value.pointer, b.value.pointer, 4 * sizeof(float));
    case KyrShaderUniformKind_Mat3:
      return !memcmp(a.value.pointer, b.value.pointer, 9 * sizeof(float));
    case KyrShaderUniformKind_Mat4:
      return !memcmp(a.value.pointer, b.value.pointer, 16 * sizeof(float));
    default:
      // Images and lists are compared by address: a list edited in place and set again under the
      // same pointer does not count as a change. Plain values are compared bit by bit, so 0.0 and
      // -0.0 count as different.
      return isCounted(a.kind) ? a.value.pointer == b.value.pointer
                               : !memcmp(a.value.bytes, b.value.bytes, sizeof(a.value.bytes));
  }
}

// Gives the field that stores the text its own reference, which KyrShader_free or a replacement
// gives back with KyrRelease.
KyrText retainedText(const char *text) {
  KyrText t = KyrText_make(text);
  KyrRetain(t);
  return t;
}

// The shaders alive in this process, so that the pointer JSON form names nothing else.
std::mutex liveMutex;
// Callers hold liveMutex while they use the set. It is allocated once and not deleted, so shaders
// freed late in process exit still find it intact.
std::unordered_set<KyrShader> &liveShaders() {
  static auto *live = new std::unordered_set<KyrShader>;
  return *live;
}

// Runs when the last reference goes, as registered in KyrShader_make.
void KyrShader_free(void *pointer) {
  auto shader = static_cast<KyrShader>(pointer);
  {
    // The address leaves the set before anything is torn down, so KyrShader_makeFromJson stops
    // accepting it while the record is being dismantled and before the allocator can reuse the
    // memory.
    std::lock_guard<std::mutex> lock(liveMutex);
    liveShaders().erase(shader);
  }
  KyrHandOver_forget(shader);
  KyrRelease(shader->name);
  for (KyrShaderSlot *slot : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram}) {
    KyrRelease(slot->vertexSource);
    KyrRelease(slot->geometrySource);
    KyrRelease(slot->fragmentSource);
    KyrShader_disuseSlotProgram(slot);
  }
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    KyrShaderUniformEntry &entry = shader->uniforms[i];
    KyrRelease(entry.name);
    releaseValue(entry);
    KyrRelease(entry.type);
  }
  free(shader->uniforms);
  dispatch_release(shader->lock);
  delete shader;
}

// Blocks without a time limit. A thread that already holds this lock and calls again waits for
// itself forever, so functions that lock must not call one another on the same shader.
void lock(KyrShader shader) {
  dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_FOREVER);
}

void unlock(KyrShader shader) {
  dispatch_semaphore_signal(shader->lock);
}

// Stores a value under a name (see the module's header for who holds what).
void setUniform(KyrShader shader, const char *name, KyrShaderUniformKind kind,
                const KyrShaderUniformEntry &value) {
  if (!shader || !name) {
    KYR_LOG("Error: Can't set uniform '%s' on a NULL shader.", name ? name : "(null)");
    return;
  }
  KyrShaderUniformEntry incoming = value;
  incoming.kind = kind;
  // Retained before the old value is released: when the same image is set again, its count goes
  // from 1 to 2 and back to 1 instead of touching 0 and being freed.
  retainValue(incoming);
  lock(shader);
  KyrShaderUniformEntry *found = nullptr;
  for (uint32_t i = 0; i < shader->uniformCount && !found; ++i)
    if (!strcmp(shader->uniforms[i].name, name))
      found = &shader->uniforms[i];
  // A new name, another kind or another value counts as a change; setting an equal value again
  // leaves the count alone, so a renderer sees the shader as untouched.
  if (!found || found->kind != kind || !sameValue(*found, incoming))
    ++shader->changeCount;
  if (found) {
    KyrRelease(found->type);
    found->type = retainedText(uniformTypes[kind].word);
    // Must come before the kind is overwritten, because releaseValue goes by the old kind. If a
    // real were replaced by an image in the other order, the bits of the number would be released
    // as a pointer.
    releaseValue(*found);
    found->kind = kind;
    // compiledTextureTarget keeps its old value on purpose of the record: it tells which target
    // the macros were last expanded for, and the new image may have a different one.
    found->value = incoming.value;
  } else {
    // The table grows by one entry and may move, so pointers into it hold only while the lock is
    // held. On the first uniform the pointer is still NULL and realloc acts as malloc.
    auto *grown = static_cast<KyrShaderUniformEntry *>(
        realloc(shader->uniforms, sizeof(KyrShaderUniformEntry) * (shader->uniformCount + 1)));
    shader->uniforms = grown;
    KyrShaderUniformEntry &entry = grown[shader->uniformCount++];
    // realloc leaves the new entry's memory unset, so each of its fields is assigned here; a field
    // added to KyrShaderUniformEntry needs its start value here too.
    entry.name = retainedText(name);
    entry.type = retainedText(uniformTypes[kind].word);
    entry.kind = kind;
    entry.value = incoming.value;
    entry.compiledTextureTarget = 0;
  }
  unlock(shader);
}

KyrShaderUniformEntry valueOf(void *pointer) {
  KyrShaderUniformEntry entry{};
  entry.value.pointer = pointer;
  return entry;
}

// The count must fit the kind (4, 9 or 16), because sameValue compares that many floats. A NULL
// value stores a matrix of zeros, left by calloc. The block is registered with free, and the
// retain in setUniform gives the table its reference.
void setMatrix(KyrShader shader, const char *name, const float *value, size_t count,
               KyrShaderUniformKind kind) {
  auto *floats = static_cast<float *>(calloc(count, sizeof(float)));
  if (value)
    memcpy(floats, value, count * sizeof(float));
  KyrRegisterF(floats, free, "type/KyrShader", __LINE__, __func__, "matrix");
  setUniform(shader, name, kind, valueOf(floats));
}

// The pointer form's reference goes with the JSON object that carries it.
void releaseAttachedShader(json_object *, void *userdata) {
  KyrShader_release(static_cast<KyrShader>(userdata));
}

}  // namespace

// Returns a pointer into the shader, which must not be NULL; use it under the lock. Methods of one
// group share a slot, so a source added for triangle strips also replaces the one used for
// individual triangles and fans.
KyrShaderSlot *KyrShader_slotFor(KyrShader shader, KyrMesh_ElementAssemblyMethod method) {
  switch (method) {
    case KyrMesh_IndividualTriangles: case KyrMesh_TriangleStrip: case KyrMesh_TriangleFan:
      return &shader->triangleProgram;
    case KyrMesh_IndividualLines: case KyrMesh_LineStrip:
      return &shader->lineProgram;
    default:
      return &shader->pointProgram;
  }
}

// Making.

KyrShader KyrShader_make(const char *name) {
  // The braces zero the record: no sources, no compiled stages, an empty uniform table and a
  // change count of 0.
  auto *shader = new _KyrShader{};
  // The name is never left NULL, which KyrShader_getSummary relies on when it duplicates it.
  shader->name = retainedText(name ? name : "");
  for (KyrShaderSlot *slot : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram})
    slot->expectedOutputPrimitiveCount = 1;
  shader->objectScale = 1;
  // A count of 1 makes the semaphore a mutual-exclusion lock that starts out free.
  shader->lock = dispatch_semaphore_create(1);
  KyrRegisterF(shader, KyrShader_free, "type/KyrShader", __LINE__, __func__, "shader");
  // The shader enters the live set last, once its fields and lock exist, so a JSON reader cannot
  // be given a half-built one.
  std::lock_guard<std::mutex> guard(liveMutex);
  liveShaders().insert(shader);
  return shader;
}

KyrShader KyrShader_makeFromFile(const KyrShaderFile &shaderFile) {
  KyrShader shader = KyrShader_make(shaderFile.name.c_str());
  // Empty strings from the file follow the rules of KyrShader_addSource: an empty vertex source
  // gets a stock one, and an empty geometry or fragment source leaves the new slot's field NULL.
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, shaderFile.expandedVertexSource.c_str(),
                      shaderFile.expandedGeometrySource.c_str(),
                      shaderFile.expandedFragmentSource.c_str());
  return shader;
}

void KyrShader_addSource(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                         const char *vertexSource, const char *geometrySource,
                         const char *fragmentSource) {
  if (!shader)
    return;
  // The vertex source is replaced on every call, unlike the other two: passing only a fragment
  // source to a slot with its own vertex program swaps that program for a stock one. The choice
  // looks at the fragment source passed in, not at one stored earlier.
  if (!vertexSource || !*vertexSource)
    vertexSource = fragmentSource && strstr(fragmentSource, "fragmentVertexColor")
                       ? KyrShader_stockVertexColorVertexSource
                       : KyrShader_stockPlainVertexSource;
  lock(shader);
  KyrShaderSlot *slot = KyrShader_slotFor(shader, method);
  // The new text is made before the old one is released, so a source that points at the slot's
  // current text can still be read.
  auto store = [](KyrText &field, const char *source) {
    KyrText text = retainedText(source);
    KyrRelease(field);
    field = text;
  };
  store(slot->vertexSource, vertexSource);
  if (geometrySource && *geometrySource)
    store(slot->geometrySource, geometrySource);
  if (fragmentSource && *fragmentSource)
    store(slot->fragmentSource, fragmentSource);
  slot->declaredUniforms.clear();
  // Counts even when the texts equal the old ones; sources are not compared as uniform values are.
  ++shader->changeCount;
  unlock(shader);
}

// Makes no copy and takes no reference: a given shader comes back as the same pointer.
KyrShader KyrShader_make_KyrShader(KyrShader shader) {
  return shader ? shader : KyrShader_makeDefaultShader();
}

// Slot settings.

void KyrShader_setExpectedOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                                               int32_t count) {
  if (!shader)
    return;
  lock(shader);
  KyrShader_slotFor(shader, method)->expectedOutputPrimitiveCount = count;
  unlock(shader);
}

int32_t KyrShader_getExpectedOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method) {
  // NULL gives 0, while a slot that was never set gives the 1 assigned in KyrShader_make.
  if (!shader)
    return 0;
  lock(shader);
  int32_t count = KyrShader_slotFor(shader, method)->expectedOutputPrimitiveCount;
  unlock(shader);
  return count;
}

void KyrShader_setMayChangeOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                                                bool mayChange) {
  if (!shader)
    return;
  lock(shader);
  KyrShader_slotFor(shader, method)->mayChangeOutputPrimitiveCount = mayChange;
  unlock(shader);
}

bool KyrShader_getMayChangeOutputPrimitiveCount(KyrShader shader, KyrMesh_ElementAssemblyMethod method) {
  if (!shader)
    return false;
  lock(shader);
  bool mayChange = KyrShader_slotFor(shader, method)->mayChangeOutputPrimitiveCount;
  unlock(shader);
  return mayChange;
}

bool KyrShader_isTransformFeedback(KyrShader shader) {
  if (!shader)
    return false;
  lock(shader);
  // Looks at compiled stages, not at sources, so a shader whose slots have not been compiled yet
  // also answers true.
  bool none = !shader->pointProgram.fragmentStage && !shader->lineProgram.fragmentStage &&
              !shader->triangleProgram.fragmentStage;
  unlock(shader);
  return none;
}

void KyrShader_setTransparent(KyrShader shader, bool isTransparent) {
  if (shader && shader->isTransparent != isTransparent) {
    shader->isTransparent = isTransparent;
    ++shader->changeCount;
  }
}

uint64_t KyrShader_getChangeCount(KyrShader shader) {
  // Reads the atomic without the lock, so a caller does not wait for a draw in progress.
  return shader ? shader->changeCount.load() : 0;
}

// Uniforms.

void KyrShader_setUniform_KyrImage(KyrShader shader, const char *name, KyrImage value) {
  setUniform(shader, name, KyrShaderUniformKind_Image, valueOf(value));
}

void KyrShader_setUniform_KyrBoolean(KyrShader shader, const char *name, KyrBoolean value) {
  KyrShaderUniformEntry entry{};
  entry.value.boolean = value;
  setUniform(shader, name, KyrShaderUniformKind_Boolean, entry);
}

void KyrShader_setUniform_KyrInteger(KyrShader shader, const char *name, KyrInteger value) {
  KyrShaderUniformEntry entry{};
  entry.value.integer = value;
  setUniform(shader, name, KyrShaderUniformKind_Integer, entry);
}

void KyrShader_setUniform_KyrReal(KyrShader shader, const char *name, KyrReal value) {
  KyrShaderUniformEntry entry{};
  entry.value.real = value;
  setUniform(shader, name, KyrShaderUniformKind_Real, entry);
}

void KyrShader_setUniform_KyrPoint2d(KyrShader shader, const char *name, KyrPoint2d value) {
  KyrShaderUniformEntry entry{};
  entry.value.point2d = value;
  setUniform(shader, name, KyrShaderUniformKind_Point2d, entry);
}

void KyrShader_setUniform_KyrPoint3d(KyrShader shader, const char *name, KyrPoint3d value) {
  KyrShaderUniformEntry entry{};
  entry.value.point3d = value;
  setUniform(shader, name, KyrShaderUniformKind_Point3d, entry);
}

void KyrShader_setUniform_KyrPoint4d(KyrShader shader, const char *name, KyrPoint4d value) {
  KyrShaderUniformEntry entry{};
  entry.value.point4d = value;
  setUniform(shader, name, KyrShaderUniformKind_Point4d, entry);
}

void KyrShader_setUniform_KyrColor(KyrShader shader, const char *name, KyrColor value) {
  KyrShaderUniformEntry entry{};
  // Premultiplying scales red, green and blue by alpha: (1, 0.5, 0) with alpha 0.5 is stored as
  // (0.5, 0.25, 0). Alpha itself is unchanged, so KyrShader_isOpaque can still test it.
  entry.value.color = KyrColor_premultiply(value);
  setUniform(shader, name, KyrShaderUniformKind_Color, entry);
}

void KyrShader_setUniform_KyrList_KyrBoolean(KyrShader shader, const char *name, KyrList_KyrBoolean value) {
  setUniform(shader, name, KyrShaderUniformKind_ListBoolean, valueOf(value));
}

void KyrShader_setUniform_KyrList_KyrInteger(KyrShader shader, const char *name, KyrList_KyrInteger value) {
  setUniform(shader, name, KyrShaderUniformKind_ListInteger, valueOf(value));
}

void KyrShader_setUniform_KyrList_KyrReal(KyrShader shader, const char *name, KyrList_KyrReal value) {
  setUniform(shader, name, KyrShaderUniformKind_ListReal, valueOf(value));
}

void KyrShader_setUniform_KyrList_KyrPoint2d(KyrShader shader, const char *name, KyrList_KyrPoint2d value) {
  setUniform(shader, name, KyrShaderUniformKind_ListPoint2d, valueOf(value));
}

void KyrShader_setUniform_KyrList_KyrPoint3d(KyrShader shader, const char *name, KyrList_KyrPoint3d value) {
  setUniform(shader, name, KyrShaderUniformKind_ListPoint3d, valueOf(value));
}

void KyrShader_setUniform_KyrList_KyrPoint4d(KyrShader shader, const char *name, KyrList_KyrPoint4d value) {
  setUniform(shader, name, KyrShaderUniformKind_ListPoint4d, valueOf(value));
}

void KyrShader_setUniform_KyrList_KyrColor(KyrShader shader, const char *name, KyrList_KyrColor value) {
  // Works on a copy so that the caller's list keeps its plain colours. As each copy has its own
  // address, setting a colour list again always raises the change count, even with equal colours.
  KyrList_KyrColor premultiplied = KyrListCopy_KyrColor(value);
  KyrColor *colors = KyrListGetData_KyrColor(premultiplied);
  for (uint64_t i = 0, n = KyrListGetCount_KyrColor(premultiplied); i < n; ++i)
    colors[i] = KyrColor_premultiply(colors[i]);
  setUniform(shader, name, KyrShaderUniformKind_ListColor, valueOf(premultiplied));
}

void KyrShader_setUniform_mat2(KyrShader shader, const char *name, const float *value) {
  setMatrix(shader, name, value, 4, KyrShaderUniformKind_Mat2);
}

void KyrShader_setUniform_mat3(KyrShader shader, const char *name, const float *value) {
  setMatrix(shader, name, value, 9, KyrShaderUniformKind_Mat3);
}

void KyrShader_setUniform_mat4(KyrShader shader, const char *name, const float *value) {
  setMatrix(shader, name, value, 16, KyrShaderUniformKind_Mat4);
}

KyrImage KyrShader_getUniform_KyrImage(KyrShader shader, const char *name) {
  if (!shader || !name)
    return nullptr;
  KyrImage image = nullptr;
  lock(shader);
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    KyrShaderUniformEntry &entry = shader->uniforms[i];
    // The kind is tested as well as the name, since the union holds an image only for that kind.
    // Names are unique in the table because setUniform updates an existing entry, so the first
    // match is the only one.
    if (entry.kind == KyrShaderUniformKind_Image && !strcmp(entry.name, name)) {
      image = entry.value.image;
      break;
    }
  }
  unlock(shader);
  return image;
}

KyrImage KyrShader_getFirstImage(KyrShader shader) {
  if (!shader)
    return nullptr;
  KyrImage image = nullptr;
  lock(shader);
  // The loop goes on while image is NULL, so image uniforms holding no image are passed over. The
  // order is that in which names were first set; replacing a value keeps its place.
  for (uint32_t i = 0; i < shader->uniformCount && !image; ++i)
    if (shader->uniforms[i].kind == KyrShaderUniformKind_Image)
      image = shader->uniforms[i].value.image;
  unlock(shader);
  return image;
}

// Queries.

bool KyrShader_isOpaque(KyrShader shader) {
  if (!shader)
    return true;
  if (shader->isTransparent || shader->useAlphaAsCoverage)
    return false;
  bool opaque = true;
  lock(shader);
  // One value that may show what is behind settles the answer, so the loop ends there. Kinds not
  // listed in the switch, such as points and matrices, have no say.
  for (uint32_t i = 0; i < shader->uniformCount && opaque; ++i) {
    const KyrShaderUniformEntry &entry = shader->uniforms[i];
    switch (entry.kind) {
      case KyrShaderUniformKind_Color:
        opaque = entry.value.color.a >= 1;
        break;
      case KyrShaderUniformKind_ListColor:
        opaque = KyrColor_areAllOpaque(static_cast<KyrList_KyrColor>(entry.value.pointer));
        break;
      case KyrShaderUniformKind_Real:
        // strcmp is nonzero for any other name, so only a real called "alpha" matters: "alpha" at
        // 0.5 makes the shader not opaque, "shininess" at 0.5 does not.
        opaque = strcmp(entry.name, "alpha") || entry.value.real >= 1;
        break;
      case KyrShaderUniformKind_Image:
        // Judged by the texture format, not the pixels: an image with an alpha channel counts as
        // not opaque even if each pixel is solid. An empty image uniform does not affect the
        // answer.
        opaque = !entry.value.image ||
                 !KyrGlTexture_formatHasAlphaChannel(entry.value.image->glInternalFormat);
        break;
      default:
        break;
    }
  }
  unlock(shader);
  return opaque;
}

bool KyrShader_isPopulated(KyrShader shader) {
  // Compares addresses, which works because the default shader is a single instance per process.
  return shader && shader != KyrShader_makeDefaultShader();
}

double KyrShader_samplerSizeFromKyrSize(double size) {
  // Two Kyr units span the whole sampler range of 1, hence the half.
  return size / 2;
}

KyrPoint2d KyrShader_samplerCoordinatesFromKyrCoordinates(KyrPoint2d point, KyrImage image) {
  // Height over width, or 1 without an image or with a width of 0, which would otherwise divide by
  // zero.
  double aspect = image && image->pixelsWide ? double(image->pixelsHigh) / double(image->pixelsWide) : 1.;
  // Moves the origin from the centre to the corner: x of -1, 0 and 1 become 0, 0.5 and 1. For an
  // image 200 wide and 100 high the aspect is 0.5, so y of 0.5 becomes 0.25 / 0.5 + 0.5 = 1, the
  // edge.
  return KyrPoint2d{float(double(point.x) / 2 + 0.5), float((double(point.y) / 2) / aspect + 0.5)};
}

KyrPoint2d KyrShader_samplerRectCoordinatesFromNormalizedCoordinates(KyrPoint2d point, int64_t width,
                                                                     int64_t height) {
  // Scales the 0 to 1 range to pixels: (0.5, 0.25) in a 640 by 480 image gives (320, 120).
  return KyrPoint2d{point.x * float(width), point.y * float(height)};
}

// Data type.

json_object *KyrShader_getJson(KyrShader shader) {
  if (!shader)
    return nullptr;
  // This reference travels with the JSON and keeps the shader alive until a reader takes it over
  // in KyrShader_makeFromJson.
  KyrShader_retain(shader);
  KyrHandOver_offer(shader);
  json_object *js = json_object_new_object();
  json_object_object_add(js, "pointer", json_object_new_int64(int64_t(intptr_t(shader))));
  return js;
}

json_object *KyrShader_getInterprocessJson(KyrShader shader) {
  // The same address form, with the same extra reference, so it has meaning only within this
  // process.
  return KyrShader_getJson(shader);
}

KyrShader KyrShader_makeFromJson(json_object *js) {
  if (!js)
    return nullptr;
  json_object *pointer = nullptr;
  // JSON that is not an object, or has no "pointer", means the default shader rather than an
  // error.
  if (json_object_get_type(js) != json_type_object || !json_object_object_get_ex(js, "pointer", &pointer))
    return KyrShader_makeDefaultShader();
  auto shader = reinterpret_cast<KyrShader>(intptr_t(json_object_get_int64(pointer)));
  {
    // The number comes from text, so it is looked up among the living shaders before anything
    // reads through it.
    std::lock_guard<std::mutex> guard(liveMutex);
    if (!liveShaders().count(shader)) {
      KYR_LOG("Error: The JSON names no shader of this process.");
      return nullptr;
    }
  }
  // The reference the JSON carries stays with the JSON object until it is freed; one object
  // only takes it, however often the text is parsed.
  if (json_object_get_userdata(js) != shader) {
    if (!KyrHandOver_take(shader)) {
      KYR_LOG("Error: The JSON's shader has been handed over already, or was never written.");
      return nullptr;
    }
    // json-c calls releaseAttachedShader when the object is freed. The caller gets no reference of
    // its own, so one that keeps the shader longer than the JSON object must retain it first.
    json_object_set_userdata(js, shader, releaseAttachedShader);
  }
  return shader;
}

char *KyrShader_getString(KyrShader shader) {
  // Has the side effect of KyrShader_getJson: each text written retains the shader once more.
  return KyrJsonText_take(KyrShader_getJson(shader));
}

char *KyrShader_getInterprocessString(KyrShader shader) {
  return KyrJsonText_take(KyrShader_getInterprocessJson(shader));
}

char *KyrShader_getSummary(KyrShader shader) {
  // The copy comes from strdup, so the caller frees it.
  return strdup(shader ? shader->name : "No shader");
}

void KyrShader_retain(KyrShader shader) {
  KyrRetain(shader);
}

void KyrShader_release(KyrShader shader) {
  KyrRelease(shader);
}
