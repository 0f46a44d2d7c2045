// Shader activation: compiling slots on first use, making programs current, uploading
// uniforms, the special uniforms (noise textures, framebuffer copies, time, date, frame
// index), and undoing the texture bindings after a draw.

#include "type/KyrShader.h"

#include "common/KyrLog.h"
#include "type/KyrShaderInternal.h"
#include "type/KyrTime.h"
#include "type/list/KyrList_KyrBoolean.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrPoint3d.h"
#include "type/list/KyrList_KyrPoint4d.h"
#include "type/list/KyrList_KyrReal.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Guards KyrShaderContextMap. Taken after a shader's own lock, never before it. Made by
// KyrShaderContext_init when the program loads, before any shader can be activated, and kept
// for the life of the process.
std::mutex *KyrShaderContext_semaphore;

// Runs before main, so the pointer is set without any call from the program. The mutex is never
// deleted, so a thread still drawing while the process exits can take it.
__attribute__((constructor)) void KyrShaderContext_init(void) { KyrShaderContext_semaphore = new std::mutex; }

// Both names stay 0 until a program that reads the texture is first activated. The textures are
// then made once for the whole process, not once per context, so their use relies on the contexts
// sharing textures. The once flags keep two threads, each holding the lock of a different shader,
// from both filling the same texture.
GLuint KyrShader_perlinTexture = 0;
GLuint KyrShader_gradTexture = 0;
std::once_flag perlinOnce, gradOnce;

// Besides uniforms that were never declared, -1 also covers those the GLSL compiler dropped
// because nothing reads them.
bool programHas(const KyrGlProgram &program, const char *name) {
  return KyrGlProgram_getUniformLocation(program, name) != -1;
}

// Builds the name of a helper uniform: "photo" with "imgRect" gives "_photo_imgRect". The image
// macros write the same names into the GLSL text, so a change to this pattern has to be made in
// both places.
std::string companion(const char *name, const char *suffix) {
  return std::string("_") + name + "_" + suffix;
}

// Making a slot ready.

GLuint compileStage(KyrShader shader, KyrGlContextObj context, GLenum stage,
                    KyrShaderFile::Stage fileStage, KyrText source, KyrShaderIssues *issues) {
  // The macros are expanded in a copy. The slot's own source keeps its macros, which allows it to
  // be expanded again for another texture target.
  std::string text = source;
  KyrShader_replaceImageMacros(shader, text, fileStage, issues);
  return KyrGlShader_use(context, stage, text.c_str(), issues);
}

// Whether an image uniform now holds an image of another target than the one its macros were
// expanded for.
bool imageTargetChanged(KyrShader shader) {
  // Compares each image with the target recorded when its macros were expanded. An entry with no
  // image, or whose name no macro has used (recorded target 0), gives no reason to recompile.
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    const KyrShaderUniformEntry &entry = shader->uniforms[i];
    if (entry.kind == KyrShaderUniformKind_Image && entry.value.image && entry.compiledTextureTarget &&
        entry.compiledTextureTarget != entry.value.image->glTextureTarget)
      return true;
  }
  return false;
}

// With the shader's lock held.
bool KyrShader_ensureUploaded(KyrShader shader, KyrMesh_ElementAssemblyMethod method, KyrGlContextObj context,
                    KyrShaderIssues *issues) {
  // Gives true only when the slot has a linked program. It goes on to compile when the program is
  // missing or when an image has changed its target.
  KyrShaderSlot *slot = KyrShader_slotFor(shader, method);
  // This test comes before the check for a linked program, because a program linked for the old
  // target would otherwise go on being used with a sampler of the wrong type.
  if (imageTargetChanged(shader)) {
    // The expansions no longer fit the images (a movie frame may arrive as a rectangle texture
    // where a 2D one was): every slot compiles again for the images it gets now.
    for (KyrShaderSlot *s : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram}) {
      // All three slots lose their programs, since they share the same uniforms. Only the
      // requested slot is compiled below; the others follow when they are next asked for. Clearing
      // the attempt flag gives even a slot that failed before another try.
      KyrShader_disuseSlotProgram(s);
      s->compileAttempted = 0;
    }
  } else if (slot->program.programName) {
    return true;
  }
  // A vertex source is the one source a slot must have. Without it the slot counts as unsupported,
  // and no attempt is recorded.
  if (!slot->vertexSource)
    return false;
  // A slot that failed is not compiled again on every frame. The flag is set before any work
  // begins, so each early return below leaves the slot marked as tried.
  if (slot->compileAttempted)
    return false;
  slot->compileAttempted = 1;

  slot->vertexStage = compileStage(shader, context, GL_VERTEX_SHADER, KyrShaderFile::Vertex,
                                   slot->vertexSource, issues);
  if (!slot->vertexStage)
    return false;
  // A stage name of 0 tells the link step that the stage is absent. An empty geometry or fragment
  // source is therefore allowed, while a source that is present but fails to compile ends the
  // attempt.
  slot->geometryStage = 0;
  if (!KyrText_isEmpty(slot->geometrySource)) {
    slot->geometryStage = compileStage(shader, context, GL_GEOMETRY_SHADER, KyrShaderFile::Geometry,
                                       slot->geometrySource, issues);
    if (!slot->geometryStage)
      return false;
  }
  slot->fragmentStage = 0;
  if (!KyrText_isEmpty(slot->fragmentSource)) {
    slot->fragmentStage = compileStage(shader, context, GL_FRAGMENT_SHADER, KyrShaderFile::Fragment,
                                       slot->fragmentSource, issues);
    if (!slot->fragmentStage)
      return false;
  }
  KyrShader_disuseSlotProgram(slot);
  slot->program = KyrGlProgram_use(context, shader->name, slot->vertexStage, slot->geometryStage,
                                   slot->fragmentStage, method, slot->expectedOutputPrimitiveCount,
                                   issues);
  // A failed link gives program name 0, which is also how an unlinked slot is recognised
  // everywhere else.
  return slot->program.programName != 0;
}

// Noise textures.

const unsigned char permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103,
    30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,
    197, 62,  94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174,
    20,  125, 136, 171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231,
    83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143,
    54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196,
    135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124,
    123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,
    182, 189, 28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101,
    155, 167, 43,  172, 9,   129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185,
    112, 104, 218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,
    51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157, 184, 84,  204, 176,
    115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114, 67,  29,  24,  72,  243,
    141, 128, 195, 78,  66,  215, 61,  156, 180};

// The first twelve rows are the directions with one zero and two components of 1 or -1. The last
// four repeat earlier rows to fill the table to 16, so that a value modulo 16 always finds a row.
const signed char gradients3[16][3] = {
    {0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 0, 1},  {1, 0, -1},  {-1, 0, 1}, {-1, 0, -1},
    {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 0, -1}, {-1, 0, -1}, {0, -1, 1}, {0, 1, 1}};

// The 32 four-component gradients: a zero in each position in turn, the other three taking
// every sign pattern from (1, 1, 1) to (-1, -1, -1).
void gradient4(int index, signed char out[4]) {
  // The index runs from 0 to 31: the quotient by 8 picks the position of the zero and the
  // remainder the three signs. Index 13 gives zero = 1 and signs = 5, so the pattern is (-1, 1,
  // -1) and the result (-1, 0, 1, -1).
  int zero = index / 8, signs = index % 8;
  const signed char pattern[3] = {static_cast<signed char>((signs & 4) ? -1 : 1),
                                  static_cast<signed char>((signs & 2) ? -1 : 1),
                                  static_cast<signed char>((signs & 1) ? -1 : 1)};
  // k advances only when a sign is used, so the three signs fill the three places around the zero
  // in order.
  for (int i = 0, k = 0; i < 4; ++i)
    out[i] = i == zero ? 0 : pattern[k++];
}

// Leaves the new texture bound to the active texture unit, so the caller has to select the unit
// first.
GLuint makeNoiseTexture(KyrGlContextObj context, bool perlin) {
  GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateName, GL_TEXTURE_2D, GL_RGBA,
                                        256, 256, GL_BGRA, nullptr);
  glBindTexture(GL_TEXTURE_2D, texture);
  std::vector<unsigned char> texels(256 * 256 * 4);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      // Hashes the pair (i, j) by looking the table up twice. The modulo wraps the sum, which can
      // reach 510, back into the table's 256 entries.
      int v = permutation[(j + permutation[i]) % 256];
      unsigned char *t = &texels[(i * 256 + j) * 4];
      if (perlin) {
        // Components -1, 0 and 1 are stored as 0, 64 and 128, since a texel byte can't be
        // negative. With v = 17 the row is 1, which is (0, 1, -1), and the four bytes are 64, 128,
        // 0 and 17. The last byte keeps the hash itself, so a shader gets gradient and hash from
        // one lookup.
        const signed char *g = gradients3[v % 16];
        t[0] = (unsigned char)(64 * g[0] + 64), t[1] = (unsigned char)(64 * g[1] + 64);
        t[2] = (unsigned char)(64 * g[2] + 64), t[3] = (unsigned char)v;
      } else {
        signed char g[4];
        // Here all four bytes carry gradient components, so the hash value is not stored.
        gradient4(v % 32, g);
        for (int k = 0; k < 4; ++k)
          t[k] = (unsigned char)(64 * g[k] + 64);
      }
    }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               texels.data());
  // Repeating lets the noise lattice continue past 256 cells. Nearest filtering matters because
  // the texels are hashes and encoded gradients: a blend of two neighbours would be neither. It
  // also spares the texture from needing mipmaps, which the default minifying filter would
  // require.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

// Uploading uniforms.

// Uploads a list uniform's elements; gives their count.
GLsizei uploadList(const KyrShaderUniformEntry &entry, GLint location) {
  // The entry's kind is the only record of the list's type, so each case must cast to the list
  // that belongs to its kind. List positions count from 1, hence the i + 1 in every case. An empty
  // list uploads nothing and gives 0.
  void *list = entry.value.pointer;
  switch (entry.kind) {
    case KyrShaderUniformKind_ListBoolean: {
      auto l = static_cast<KyrList_KyrBoolean>(list);
      std::vector<GLint> v(size_t(KyrListGetCount_KyrBoolean(l)));
      for (size_t i = 0; i < v.size(); ++i)
        v[i] = GLint(KyrListGetValue_KyrBoolean(l, i + 1));
      glUniform1iv(location, GLsizei(v.size()), v.data());
      return GLsizei(v.size());
    }
    case KyrShaderUniformKind_ListInteger: {
      auto l = static_cast<KyrList_KyrInteger>(list);
      std::vector<GLint> v(size_t(KyrListGetCount_KyrInteger(l)));
      for (size_t i = 0; i < v.size(); ++i)
        v[i] = GLint(KyrListGetValue_KyrInteger(l, i + 1));
      glUniform1iv(location, GLsizei(v.size()), v.data());
      return GLsizei(v.size());
    }
    case KyrShaderUniformKind_ListReal: {
      auto l = static_cast<KyrList_KyrReal>(list);
      std::vector<GLfloat> v(size_t(KyrListGetCount_KyrReal(l)));
      for (size_t i = 0; i < v.size(); ++i)
        v[i] = GLfloat(KyrListGetValue_KyrReal(l, i + 1));
      glUniform1fv(location, GLsizei(v.size()), v.data());
      return GLsizei(v.size());
    }
    case KyrShaderUniformKind_ListPoint2d: {
      auto l = static_cast<KyrList_KyrPoint2d>(list);
      // For the point and colour lists the count passed to GL is in vectors, not floats: three 2D
      // points make six floats but a count of 3.
      size_t n = size_t(KyrListGetCount_KyrPoint2d(l));
      std::vector<GLfloat> v(n * 2);
      for (size_t i = 0; i < n; ++i) {
        KyrPoint2d p = KyrListGetValue_KyrPoint2d(l, i + 1);
        v[i * 2] = p.x, v[i * 2 + 1] = p.y;
      }
      glUniform2fv(location, GLsizei(n), v.data());
      return GLsizei(n);
    }
    case KyrShaderUniformKind_ListPoint3d: {
      auto l = static_cast<KyrList_KyrPoint3d>(list);
      size_t n = size_t(KyrListGetCount_KyrPoint3d(l));
      std::vector<GLfloat> v(n * 3);
      for (size_t i = 0; i < n; ++i) {
        KyrPoint3d p = KyrListGetValue_KyrPoint3d(l, i + 1);
        v[i * 3] = p.x, v[i * 3 + 1] = p.y, v[i * 3 + 2] = p.z;
      }
      glUniform3fv(location, GLsizei(n), v.data());
      return GLsizei(n);
    }
    case KyrShaderUniformKind_ListPoint4d: {
      auto l = static_cast<KyrList_KyrPoint4d>(list);
      size_t n = size_t(KyrListGetCount_KyrPoint4d(l));
      std::vector<GLfloat> v(n * 4);
      for (size_t i = 0; i < n; ++i) {
        KyrPoint4d p = KyrListGetValue_KyrPoint4d(l, i + 1);
        v[i * 4] = p.x, v[i * 4 + 1] = p.y, v[i * 4 + 2] = p.z, v[i * 4 + 3] = p.w;
      }
      glUniform4fv(location, GLsizei(n), v.data());
      return GLsizei(n);
    }
    case KyrShaderUniformKind_ListColor: {
      auto l = static_cast<KyrList_KyrColor>(list);
      size_t n = size_t(KyrListGetCount_KyrColor(l));
      std::vector<GLfloat> v(n * 4);
      for (size_t i = 0; i < n; ++i) {
        KyrColor c = KyrListGetValue_KyrColor(l, i + 1);  // stored premultiplied
        v[i * 4] = c.r, v[i * 4 + 1] = c.g, v[i * 4 + 2] = c.b, v[i * 4 + 3] = c.a;
      }
      glUniform4fv(location, GLsizei(n), v.data());
      return GLsizei(n);
    }
    default:
      return 0;
  }
}

// Relies on the list kinds standing together in the enumeration, from ListBoolean to ListColor. A
// list kind added outside that range would be treated as a single value.
bool isList(KyrShaderUniformKind kind) {
  return kind >= KyrShaderUniformKind_ListBoolean && kind <= KyrShaderUniformKind_ListColor;
}

// Whether the stage's source, with its includes, declares a uniform of that name
// ("uniform vec4 a, name[2];").
bool declaresUniform(KyrText source, KyrShaderFile::Stage stage, std::string_view name) {
  if (!source || name.empty())
    return false;
  std::string expanded;
  KyrShaderIssues issues;  // the stage compiled, so its includes resolve; nothing to report here
  // If the includes can't be expanded, the source is searched as it stands.
  if (!KyrGlShader_expandIncludes(source, stage, &expanded, &issues))
    expanded = source;
  std::string_view text(expanded);
  auto isWordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // A match counts only when no letter, digit or underscore touches it on either side, so a search
  // for "size" does not stop at "size2" or "_size".
  auto isWord = [&](size_t at, size_t length) {
    return (at == 0 || !isWordCharacter(text[at - 1])) &&
           (at + length == text.size() || !isWordCharacter(text[at + length]));
  };
  constexpr std::string_view keyword = "uniform";
  // Looks at the text from each "uniform" to the next semicolon, so one declaration can hold
  // several names. Comments are searched like code, which means that a commented-out declaration
  // also counts as one.
  for (size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    if (!isWord(at, keyword.size()))
      continue;
    size_t end = text.find(';', at);
    if (end == std::string_view::npos)
      return false;
    for (size_t n = text.find(name, at + keyword.size()); n != std::string_view::npos && n < end;
         n = text.find(name, n + 1))
      if (isWord(n, name.size()))
        return true;
  }
  return false;
}

// A value for a name that the program has no uniform of is reported, unless the slot's
// sources declare that uniform: the compiler drops a uniform the program never reads (the
// stock shaders' placeholder, whose value is overwritten, or a Shadertoy input that a shader
// does not use), and setting it is no mistake. The sources are searched once per name, not
// on every frame that draws them.
void warnMissing(KyrShader shader, KyrShaderSlot &slot, const char *name) {
  // Outside debug mode this returns before any search, so a missing uniform costs nothing more
  // than its failed lookup.
  if (!KyrIsDebugEnabled())
    return;
  auto known = slot.declaredUniforms.find(std::string_view(name));
  // The three sources are searched in turn until one declares the name. The answer is kept in the
  // slot whether it is yes or no. A name that is not declared is still logged each time it is
  // uploaded; only the search is saved.
  if (known == slot.declaredUniforms.end())
    known = slot.declaredUniforms
                .emplace(name, declaresUniform(slot.vertexSource, KyrShaderFile::Vertex, name) ||
                                   declaresUniform(slot.geometrySource, KyrShaderFile::Geometry, name) ||
                                   declaresUniform(slot.fragmentSource, KyrShaderFile::Fragment, name))
                .first;
  if (known->second)
    return;
  KYR_LOG("Warning: Shader '%s' has a value for '%s', but the linked program has no uniform by that name.",
          shader->name, name);
}

// Uploads one entry; image entries take the next texture unit.
void uploadEntry(KyrShader shader, KyrShaderSlot &slot, const KyrShaderUniformEntry &entry, GLint &unit,
                 bool &colorBufferSupplied) {
  const KyrGlProgram &program = slot.program;
  // Arrays are looked up by their first element, "name[0]", and the upload fills the elements from
  // there on.
  if (isList(entry.kind)) {
    GLint location = KyrGlProgram_getUniformLocation(program, (std::string(entry.name) + "[0]").c_str());
    if (location == -1)
      return warnMissing(shader, slot, entry.name);
    GLsizei count = uploadList(entry, location);
    // The element count goes to "_name_length", the name that LIST_LENGTH(name) expands to. It is
    // left out when the shader doesn't ask for the length.
    GLint lengthLocation = KyrGlProgram_getUniformLocation(program, companion(entry.name, "length").c_str());
    if (lengthLocation != -1)
      glUniform1i(lengthLocation, count);
    return;
  }

  // The helper uniforms the image macros refer to are set before the sampler itself is looked up.
  // Each one is optional, because a shader may use only some of them.
  if (entry.kind == KyrShaderUniformKind_Image && entry.value.image) {
    KyrImage image = entry.value.image;
    GLint location = KyrGlProgram_getUniformLocation(program, companion(entry.name, "imgRect").c_str());
    if (location != -1) {
      // 2D textures are addressed from 0 to 1 and rectangle textures in pixels. A 640 by 480 image
      // therefore gets the rectangle (0, 0, 1, 1) in the first case and (0, 0, 640, 480) in the
      // second.
      if (image->glTextureTarget == GL_TEXTURE_2D)
        glUniform4f(location, 0, 0, 1, 1);
      else
        glUniform4f(location, 0, 0, GLfloat(image->pixelsWide), GLfloat(image->pixelsHigh));
    }
    location = KyrGlProgram_getUniformLocation(program, companion(entry.name, "imgSize").c_str());
    if (location != -1)
      glUniform2f(location, GLfloat(image->pixelsWide), GLfloat(image->pixelsHigh));
    location = KyrGlProgram_getUniformLocation(program, companion(entry.name, "flip").c_str());
    if (location != -1)
      glUniform1i(location, 0);
  }

  // An image the program doesn't read returns here without using up a texture unit.
  // KyrShader_deactivate applies the same test, which keeps its unit numbers in step with these.
  GLint location = KyrGlProgram_getUniformLocation(program, entry.name);
  if (location == -1)
    return warnMissing(shader, slot, entry.name);
  const auto &v = entry.value;
  switch (entry.kind) {
    case KyrShaderUniformKind_Image:
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      if (v.image) {
        glBindTexture(GLenum(v.image->glTextureTarget), v.image->glTextureName);
      } else {
        // With no image, both targets are cleared so that the sampler can't pick up a texture an
        // earlier draw left on this unit. The unit is still used up, and KyrShader_deactivate
        // skips it in the same way.
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
      }
      // A sampler uniform takes the plain unit number, such as 2, and not the GL_TEXTURE0 + 2 that
      // glActiveTexture expects.
      glUniform1i(location, unit++);
      // An image given under this name replaces the automatic copy of the framebuffer. An empty
      // entry doesn't count, so the copy is still made.
      if (!strcmp(entry.name, "colorBuffer"))
        colorBufferSupplied = true;
      break;
    case KyrShaderUniformKind_Boolean: glUniform1i(location, GLint(v.boolean)); break;
    case KyrShaderUniformKind_Integer: glUniform1i(location, GLint(v.integer)); break;
    case KyrShaderUniformKind_Real: glUniform1f(location, GLfloat(v.real)); break;
    case KyrShaderUniformKind_Point2d: glUniform2f(location, v.point2d.x, v.point2d.y); break;
    case KyrShaderUniformKind_Point3d: glUniform3f(location, v.point3d.x, v.point3d.y, v.point3d.z); break;
    case KyrShaderUniformKind_Point4d:
      glUniform4f(location, v.point4d.x, v.point4d.y, v.point4d.z, v.point4d.w);
      break;
    case KyrShaderUniformKind_Color: glUniform4f(location, v.color.r, v.color.g, v.color.b, v.color.a); break;
    // The pointer leads to 4, 9 or 16 floats for the three matrix kinds. GL_FALSE means they are
    // already in column-major order.
    case KyrShaderUniformKind_Mat2: glUniformMatrix2fv(location, 1, GL_FALSE, static_cast<float *>(v.pointer)); break;
    case KyrShaderUniformKind_Mat3: glUniformMatrix3fv(location, 1, GL_FALSE, static_cast<float *>(v.pointer)); break;
    case KyrShaderUniformKind_Mat4: glUniformMatrix4fv(location, 1, GL_FALSE, static_cast<float *>(v.pointer)); break;
    default: break;
  }
}

// Copies the bound framebuffer's colour (resolving a multisampled one) into a pooled texture.
KyrImage copyColorBuffer(KyrGlContextObj context, GLint width, GLint height) {
  // The caller has selected the texture unit. The texture stays bound there when this returns,
  // which is what lets the shader sample it.
  GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D, GL_RGBA,
                                        uint64_t(width), uint64_t(height), GL_BGRA, nullptr);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint sampleBuffers = 0, framebuffer = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  // glCopyTexImage2D can't read from a multisampled framebuffer object, so that case goes through
  // a blit into a temporary framebuffer. The default framebuffer, number 0, takes the direct copy.
  if (sampleBuffers && framebuffer) {
    GLuint resolve = 0;
    glGenFramebuffers(1, &resolve);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve);
    // GL_FRAMEBUFFER here means the draw binding, so the texture is attached to the temporary
    // framebuffer and not to the one being read.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // A blit that resolves samples needs source and destination rectangles of the same size.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The texture is detached and the caller's framebuffer bound again before the temporary one is
    // deleted. Deleting a framebuffer while it is bound would send the following draw to the
    // default framebuffer.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
    glDeleteFramebuffers(1, &resolve);
  } else {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, width, height, 0);
  }
  return KyrImage_make(texture, GL_RGBA, uint64_t(width), uint64_t(height));
}

// Works on the active texture unit, as the colour copy does, and leaves the depth texture bound
// there for the draw.
KyrImage copyDepthBuffer(KyrGlContextObj context, GLint width, GLint height) {
  GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, GL_TEXTURE_2D,
                                        GL_DEPTH_COMPONENT16, uint64_t(width), uint64_t(height),
                                        GL_DEPTH_COMPONENT, nullptr);
  glBindTexture(GL_TEXTURE_2D, texture);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 0, 0, width, height, 0);
  return KyrImage_make(texture, GL_DEPTH_COMPONENT16, uint64_t(width), uint64_t(height));
}

// Takes units in a fixed order after the entries' images: perlinTexture, gradTexture, colour copy,
// depth copy. KyrShader_deactivate counts through them in the same order, so a new texture here
// needs its counterpart there.
void uploadSpecialUniforms(KyrShader shader, KyrGlContextObj context, const KyrGlProgram &program,
                           GLint &unit, bool colorBufferSupplied) {
  auto bindNoise = [&](const char *name, GLuint &texture, std::once_flag &once, bool perlin) {
    GLint location = KyrGlProgram_getUniformLocation(program, name);
    if (location == -1)
      return;
    // The unit is selected before the texture is made, because making it binds it to whichever
    // unit is active.
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    std::call_once(once, [&] { texture = makeNoiseTexture(context, perlin); });
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(location, unit++);
  };
  bindNoise("perlinTexture", KyrShader_perlinTexture, perlinOnce, true);
  bindNoise("gradTexture", KyrShader_gradTexture, gradOnce, false);

  // The framebuffer is copied only for a program that reads the copy, since copying on every draw
  // is costly.
  GLint colorLocation = colorBufferSupplied ? -1 : KyrGlProgram_getUniformLocation(program, "colorBuffer");
  GLint depthLocation = KyrGlProgram_getUniformLocation(program, "depthBuffer");
  if (colorLocation != -1 || depthLocation != -1) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (colorLocation != -1) {
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      // The image is retained here and released in KyrShader_deactivate, so the texture stays in
      // use for the length of the draw.
      shader->colorBufferImage = copyColorBuffer(context, viewport[2], viewport[3]);
      KyrImage_retain(shader->colorBufferImage);
      glUniform1i(colorLocation, unit++);
    }
    if (depthLocation != -1) {
      glActiveTexture(GL_TEXTURE0 + GLenum(unit));
      shader->depthBufferImage = copyDepthBuffer(context, viewport[2], viewport[3]);
      KyrImage_retain(shader->depthBufferImage);
      glUniform1i(depthLocation, unit++);
    }
  }

  double now = KyrLogGetElapsedTime();
  GLint location = KyrGlProgram_getUniformLocation(program, "TIMEDELTA");
  if (location != -1)
    glUniform1f(location, GLfloat(now - shader->lastActivationTime));
  // Updated even when the program has no TIMEDELTA, so the difference always runs from the
  // shader's previous activation, whichever of its slots that used. Activations at 10.0 and 10.5
  // seconds give 0.5.
  shader->lastActivationTime = now;

  location = KyrGlProgram_getUniformLocation(program, "DATE");
  if (location != -1) {
    KyrInteger year, month, day, hour, minute;
    KyrReal seconds;
    // The fourth component is the number of seconds since midnight: 14:30:15 gives (14 * 60 + 30)
    // * 60 + 15 = 52215. If the time can't be split into its parts, the uniform keeps the value it
    // had.
    if (KyrTime_getComponents(KyrTime_getCurrent(), &year, nullptr, &month, &day, nullptr, nullptr,
                              &hour, &minute, &seconds))
      glUniform4f(location, GLfloat(year), GLfloat(month), GLfloat(day),
                  GLfloat((double(hour) * 60 + double(minute)) * 60 + seconds));
  }

  location = KyrGlProgram_getUniformLocation(program, "FRAMEINDEX");
  // The count is sent before it is raised, so it tells how many activations came before this one.
  // The shader's three slots share it.
  if (location != -1)
    glUniform1i(location, GLint(shader->activationCount));
  ++shader->activationCount;
}

}  // namespace

// Resetting the program to its empty state is what makes KyrShader_ensureUploaded see the slot as
// not linked. It also means that a second call does not give the same program back twice.
void KyrShader_disuseSlotProgram(KyrShaderSlot *slot) {
  if (slot->program.programName)
    KyrGlProgram_disuse(slot->program);
  slot->program = KyrGlProgram{};
}

// Compiles and links ahead of the first draw without making the program current, and hands any
// problems to the caller's issue list. The lock is released before returning, unlike in
// KyrShader_activate.
bool KyrShader_upload(KyrShader shader, KyrMesh_ElementAssemblyMethod method, KyrGlContextObj context,
                      KyrShaderIssues *issues) {
  if (!shader)
    return false;
  dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_FOREVER);
  bool ready = KyrShader_ensureUploaded(shader, method, context, issues);
  dispatch_semaphore_signal(shader->lock);
  return ready;
}

// Compiles the slot if needed, because locations exist only once the program is linked. Each
// output pointer may be null. An attribute the program doesn't use gives -1, and when the result
// is false the outputs are left untouched.
bool KyrShader_getAttributeLocations(KyrShader shader, KyrMesh_ElementAssemblyMethod method,
                                     KyrGlContextObj context, int *position, int *normal,
                                     int *textureCoordinate, int *vertexColor) {
  if (!shader)
    return false;
  dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_FOREVER);
  bool ready = KyrShader_ensureUploaded(shader, method, context, nullptr);
  if (ready) {
    GLuint program = KyrShader_slotFor(shader, method)->program.programName;
    if (position) *position = glGetAttribLocation(program, "position");
    if (normal) *normal = glGetAttribLocation(program, "normal");
    if (textureCoordinate) *textureCoordinate = glGetAttribLocation(program, "textureCoordinate");
    if (vertexColor) *vertexColor = glGetAttribLocation(program, "vertexColor");
  }
  dispatch_semaphore_signal(shader->lock);
  return ready;
}

// On success the shader's lock stays held until KyrShader_deactivate, so that no other thread can
// change the uniforms or texture copies during the draw. Every true result therefore needs one
// matching deactivation, and activating the same shader again before that would wait forever. On
// false the lock is already released and KyrShader_deactivate must not be called.
bool KyrShader_activate(KyrShader shader, KyrMesh_ElementAssemblyMethod method, KyrGlContextObj context,
                        KyrGlProgram *outProgram) {
  if (!shader)
    return false;
  dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_FOREVER);
  if (!KyrShader_ensureUploaded(shader, method, context, nullptr)) {
    const char *methodName = KyrMesh_cStringForElementAssemblyMethod(method);
    KYR_LOG("Error: '%s' doesn't have a program for inputPrimitiveMode '%s'.", shader->name,
            methodName ? methodName : "(unknown)");
    dispatch_semaphore_signal(shader->lock);
    return false;
  }
  KyrShaderSlot &slot = *KyrShader_slotFor(shader, method);
  KyrGlProgram program = slot.program;

  bool alreadyCurrent;
  {
    std::lock_guard<std::mutex> lock(*KyrShaderContext_semaphore);
    // A context seen for the first time starts at 0, which no linked program has as its name, so
    // its first activation always calls glUseProgram. The mutex covers only the map and is
    // released before any GL call.
    GLuint &current = KyrShaderContextMap[context];
    alreadyCurrent = current == program.programName;
    current = program.programName;
  }
  if (!alreadyCurrent) {
    if (KyrIsDebugEnabled()) {
      // Validation checks the program against the current GL state. It runs only in debug mode,
      // and only when the program changes.
      glValidateProgram(program.programName);
      GLint length = 0;
      glGetProgramiv(program.programName, GL_INFO_LOG_LENGTH, &length);
      if (length > 0) {
        std::string log(size_t(length), '\0');
        glGetProgramInfoLog(program.programName, length, nullptr, log.data());
        KYR_LOG("%s", log.c_str());
      }
    }
    glUseProgram(program.programName);
  }

  GLint unit = 0;
  bool colorBufferSupplied = false;
  // unit runs on from the entries into the special uniforms, so no two samplers share a texture
  // unit.
  for (uint32_t i = 0; i < shader->uniformCount; ++i)
    uploadEntry(shader, slot, shader->uniforms[i], unit, colorBufferSupplied);
  uploadSpecialUniforms(shader, context, program, unit, colorBufferSupplied);
  // Code that binds textures without choosing a unit expects unit 0 to be active.
  glActiveTexture(GL_TEXTURE0);

  if (outProgram)
    *outProgram = program;
  return true;
}

// Ends what a successful KyrShader_activate began, with the same shader and method. It walks
// through the texture units in the order they were given out, clears them, and finally releases
// the lock taken there.
void KyrShader_deactivate(KyrShader shader, KyrMesh_ElementAssemblyMethod method, KyrGlContextObj) {
  if (!shader)
    return;
  const KyrGlProgram &program = KyrShader_slotFor(shader, method)->program;
  GLint unit = 0;
  auto unbind = [&](GLenum target) {
    glActiveTexture(GL_TEXTURE0 + GLenum(unit++));
    glBindTexture(target, 0);
  };
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    const KyrShaderUniformEntry &entry = shader->uniforms[i];
    // Only images that the program reads were given a unit, so the others must not advance the
    // count.
    if (entry.kind != KyrShaderUniformKind_Image || !programHas(program, entry.name))
      continue;
    if (entry.value.image)
      unbind(GLenum(entry.value.image->glTextureTarget));
    else
      ++unit;
  }
  if (programHas(program, "perlinTexture"))
    unbind(GL_TEXTURE_2D);
  if (programHas(program, "gradTexture"))
    unbind(GL_TEXTURE_2D);
  // A copy exists only if this activation made one, so the pointer itself tells whether a unit was
  // used. Setting it to null keeps the next deactivation from releasing it again.
  for (KyrImage *copy : {&shader->colorBufferImage, &shader->depthBufferImage})
    if (*copy) {
      unbind(GL_TEXTURE_2D);
      KyrImage_release(*copy);
      *copy = nullptr;
    }
  glActiveTexture(GL_TEXTURE0);
  dispatch_semaphore_signal(shader->lock);
}

// For use when other code may have changed the current program, which would leave the map out of
// date and make KyrShader_activate skip a glUseProgram it needs. The given context must be the
// current one, as glUseProgram acts on that. A context with no entry is left alone.
void KyrShader_resetContext(KyrGlContextObj context) {
  std::lock_guard<std::mutex> lock(*KyrShaderContext_semaphore);
  auto it = KyrShaderContextMap.find(context);
  if (it == KyrShaderContextMap.end())
    return;
  it->second = 0;
  glUseProgram(0);
}
