/*
 * Tests shaders from the plain record up to the pixels they paint: source slots, the uniform
 * table, image macros, compiling, activation and the stock factories. A typical test makes a
 * shader, holds a reference on it, gives it sources and uniforms, and then either reads the record
 * back or renders a small image and compares pixels. Tests that need OpenGL itself run inside
 * KyrGlContext_perform, where a successful activation keeps the shader locked against setters
 * until the matching deactivation. Pixels are compared in blue, green, red, alpha order, with
 * colours premultiplied by their alpha. The default shader, the debug logging flag and the map of
 * current programs are shared between tests, so whatever changes them must leave them usable.
 */
#include "type/KyrShader.h"

#include "library/KyrImageRenderer.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/type/KyrImageTestSupport.h"
#include "type/list/KyrList_KyrBoolean.h"
#include "type/list/KyrList_KyrColor.h"
#include "type/list/KyrList_KyrInteger.h"
#include "type/list/KyrList_KyrPoint2d.h"
#include "type/list/KyrList_KyrPoint3d.h"
#include "type/list/KyrList_KyrPoint4d.h"
#include "type/list/KyrList_KyrReal.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

using kyrtest::HeldImage;
using kyrtest::pixelAt;

namespace {

// Takes ownership of a heap string: it is copied and then freed, so a getter's result can be
// passed in directly. Null turns into "(null)", because building a std::string from a null pointer
// is undefined; free accepts null.
std::string text(char *heap) {
  std::string s = heap ? heap : "(null)";
  free(heap);
  return s;
}

// Keeps one reference on a shader for its lifetime.
struct HeldShader {
  KyrShader shader;
  // A freshly made shader has a count of 0, as the JSON test shows, so this retain is its first
  // reference and the destructor's release normally its last.
  explicit HeldShader(KyrShader s) : shader(s) { KyrShader_retain(shader); }
  ~HeldShader() { KyrShader_release(shader); }
  operator KyrShader() const { return shader; }
  KyrShader operator->() const { return shader; }
};

// Fills the triangle slot alone. The null vertex source selects the stock vertex stage, and the
// point and line slots stay without a program, which a later test depends on. The result has no
// reference yet, so callers wrap it in a HeldShader.
KyrShader fragmentShader(const char *name, const char *fragment) {
  KyrShader shader = KyrShader_make(name);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, fragment);
  return shader;
}

// Gives null when the shader has no usable program. The caller takes the image and wraps it in a
// HeldImage. The small default size keeps expected pixels easy to work out by hand.
KyrImage render(KyrShader shader, uint64_t width = 4, uint64_t height = 4) {
  return KyrImageRenderer_render(shader, width, height, KyrImageColorDepth_8);
}

// The record and its uniform table.

TEST(KyrShader, MakesEmptyShaders) {
  HeldShader shader(KyrShader_make("Test"));
  EXPECT_STREQ(shader->name, "Test");
  EXPECT_EQ(shader->objectScale, 1.f);
  EXPECT_EQ(shader->uniformCount, 0u);
  EXPECT_EQ(shader->triangleProgram.vertexSource, nullptr);
  EXPECT_EQ(KyrShader_getExpectedOutputPrimitiveCount(shader, KyrMesh_Points), 1);
  EXPECT_EQ(text(KyrShader_getSummary(shader)), "Test");
  // A null name is stored as an empty string, so the field can be read without a null check.
  HeldShader unnamed(KyrShader_make(nullptr));
  EXPECT_STREQ(unnamed->name, "");
  EXPECT_EQ(text(KyrShader_getSummary(nullptr)), "No shader");
}

TEST(KyrShader, AddSourceFillsTheSlotOfTheMethodWithStockVertexStages) {
  HeldShader shader(KyrShader_make("Slots"));
  // The stock vertex stage depends on the fragment source: this one names fragmentVertexColor and
  // gets a vertex stage that mentions hasVertexColors, while the slot filled below without a
  // fragment source gets one that doesn't.
  KyrShader_addSource(shader, KyrMesh_LineStrip, nullptr, nullptr, "varying vec4 fragmentVertexColor;");
  EXPECT_NE(shader->lineProgram.vertexSource, nullptr);
  EXPECT_NE(strstr(shader->lineProgram.vertexSource, "hasVertexColors"), nullptr);
  // An empty vertex source counts as none, so the stock stage is used here as well. The cast value
  // 7 lands in the point slot.
  KyrShader_addSource(shader, KyrMesh_ElementAssemblyMethod(7), "", nullptr, nullptr);
  EXPECT_NE(shader->pointProgram.vertexSource, nullptr);
  EXPECT_EQ(strstr(shader->pointProgram.vertexSource, "hasVertexColors"), nullptr);
  EXPECT_EQ(shader->pointProgram.fragmentSource, nullptr);
  // Empty geometry and fragment sources keep what the slot had.
  KyrShader_addSource(shader, KyrMesh_LineStrip, "custom", "", "");
  EXPECT_STREQ(shader->lineProgram.vertexSource, "custom");
  EXPECT_STREQ(shader->lineProgram.fragmentSource, "varying vec4 fragmentVertexColor;");
  EXPECT_EQ(shader->triangleProgram.vertexSource, nullptr);
  // Counts belong to the slot rather than to the exact method: a value set through individual
  // lines is read back through line strips, and below one set through triangle fans is read
  // through individual triangles.
  KyrShader_setExpectedOutputPrimitiveCount(shader, KyrMesh_IndividualLines, 4);
  EXPECT_EQ(KyrShader_getExpectedOutputPrimitiveCount(shader, KyrMesh_LineStrip), 4);
  KyrShader_setMayChangeOutputPrimitiveCount(shader, KyrMesh_TriangleFan, true);
  EXPECT_TRUE(KyrShader_getMayChangeOutputPrimitiveCount(shader, KyrMesh_IndividualTriangles));
  EXPECT_TRUE(KyrShader_isTransformFeedback(shader));  // nothing compiled yet
  // Passes by returning at all: a null shader has to be tolerated.
  KyrShader_addSource(nullptr, KyrMesh_Points, nullptr, nullptr, nullptr);
}

TEST(KyrShader, UniformsKeepOneEntryPerNameAndPremultiplyColours) {
  HeldShader shader(KyrShader_make("Uniforms"));
  KyrShader_setUniform_KyrReal(shader, "value", 2);
  // Setting a name again replaces the entry's type as well as its value, so the count stays at 1.
  // Red is stored premultiplied: 1 * .5 = .5.
  KyrShader_setUniform_KyrColor(shader, "value", KyrColor{1, 0, 0, .5f});
  ASSERT_EQ(shader->uniformCount, 1u);
  EXPECT_STREQ(shader->uniforms[0].type, "KyrColor");
  EXPECT_FLOAT_EQ(shader->uniforms[0].value.color.r, .5f);
  EXPECT_FLOAT_EQ(shader->uniforms[0].value.color.a, .5f);
  // The entry exists but holds a colour, so asking for it as an image gives null rather than a
  // misread pointer.
  EXPECT_EQ(KyrShader_getUniform_KyrImage(shader, "value"), nullptr);

  HeldImage image(kyrtest::makeSolidImage(0, 0, 0, 255, 2, 2));
  // Counts are compared with this starting value because the HeldImage already has its own
  // reference. The uniform adds one, and overwriting the entry must give it back.
  int before = KyrHeap_getReferenceCount(image);
  KyrShader_setUniform_KyrImage(shader, "first", nullptr);
  KyrShader_setUniform_KyrImage(shader, "second", image);
  EXPECT_EQ(KyrHeap_getReferenceCount(image), before + 1);
  EXPECT_EQ(KyrShader_getUniform_KyrImage(shader, "second"), image.image);
  // The entry "first" comes earlier in the table but holds null, so the search has to move on to
  // "second".
  EXPECT_EQ(KyrShader_getFirstImage(shader), image.image);
  KyrShader_setUniform_KyrReal(shader, "second", 1);  // the image goes
  EXPECT_EQ(KyrHeap_getReferenceCount(image), before);

  KyrList_KyrColor colors = KyrListCreateWithCount_KyrColor(2, KyrColor{1, 1, 1, .25f});
  // This reference keeps the list alive past the setter, so the test can check that premultiplying
  // worked on a separate list.
  KyrList_KyrColor_retain(colors);
  KyrShader_setUniform_KyrList_KyrColor(shader, "colors", colors);
  EXPECT_FLOAT_EQ(KyrListGetValue_KyrColor(colors, 1).r, 1);  // the caller's list is untouched
  // Entries keep the order in which their names were first set: value, first, second, colors, so
  // this one is at index 3 and "m" below at 4. List indexes start at 1, which makes 2 the last
  // item.
  auto stored = static_cast<KyrList_KyrColor>(shader->uniforms[3].value.pointer);
  EXPECT_FLOAT_EQ(KyrListGetValue_KyrColor(stored, 2).r, .25f);
  KyrList_KyrColor_release(colors);
  const float m[4] = {1, 2, 3, 4};
  KyrShader_setUniform_mat2(shader, "m", m);
  EXPECT_STREQ(shader->uniforms[4].type, "mat2");
}

TEST(KyrShader, Opacity) {
  EXPECT_TRUE(KyrShader_isOpaque(nullptr));
  // Twelve bytes are 2 x 2 pixels of three bytes each, so this image has no alpha channel.
  HeldImage opaqueImage(KyrImage_makeFromBuffer(std::vector<uint8_t>(12, 9).data(), GL_BGR, 2, 2,
                                                KyrImageColorDepth_8, nullptr));
  // Each alpha value here is 255, yet the shader using this image counts as not opaque: having an
  // alpha channel is what matters, not what the pixels contain.
  HeldImage alphaImage(kyrtest::makeSolidImage(0, 0, 0, 255, 2, 2));
  HeldShader shader(KyrShader_makeUnlitImageShader(opaqueImage, 1));
  EXPECT_TRUE(KyrShader_isOpaque(shader));
  KyrShader_setUniform_KyrReal(shader, "alpha", .5);
  EXPECT_FALSE(KyrShader_isOpaque(shader));
  KyrShader_setUniform_KyrReal(shader, "alpha", 1);
  EXPECT_TRUE(KyrShader_isOpaque(shader));
  KyrShader_setUniform_KyrImage(shader, "texture", alphaImage);
  EXPECT_FALSE(KyrShader_isOpaque(shader));
  KyrShader_setUniform_KyrImage(shader, "texture", opaqueImage);
  // The explicit flag wins: texture and alpha are both opaque again at this point, and the shader
  // must still report that it isn't.
  KyrShader_setTransparent(shader, true);
  EXPECT_FALSE(KyrShader_isOpaque(shader));
  // Anything below full alpha counts, so .99 is already enough to make the shader transparent.
  HeldShader colour(KyrShader_makeUnlitColorShader(KyrColor{1, 1, 1, .99f}));
  EXPECT_FALSE(KyrShader_isOpaque(colour));
  HeldShader list(KyrShader_make("List"));
  KyrList_KyrColor empty = KyrListCreate_KyrColor();
  KyrShader_setUniform_KyrList_KyrColor(list, "c", empty);
  EXPECT_FALSE(KyrShader_isOpaque(list));  // an empty list is not all opaque
  KyrList_KyrColor_retain(empty);
  KyrList_KyrColor_release(empty);
}

TEST(KyrShader, SamplerCoordinates) {
  HeldImage image(KyrImage_makeFromBuffer(std::vector<uint8_t>(200 * 100 * 4).data(), GL_BGRA, 200, 100,
                                          KyrImageColorDepth_8, nullptr));
  // The image is 200 x 100, so x runs from -1 to 1 and y from -.5 to .5 across it, and both map to
  // 0 to 1. Here x = (1 + 1) / 2 = 1 and y = (0 / .5 + 1) / 2 = .5.
  KyrPoint2d a = KyrShader_samplerCoordinatesFromKyrCoordinates({1, 0}, image);
  EXPECT_FLOAT_EQ(a.x, 1);
  EXPECT_FLOAT_EQ(a.y, .5f);
  // The top edge: y = (.5 / .5 + 1) / 2 = 1. Dividing by the width instead of using the aspect
  // ratio would give .75.
  KyrPoint2d b = KyrShader_samplerCoordinatesFromKyrCoordinates({0, .5f}, image);
  EXPECT_FLOAT_EQ(b.x, .5f);
  EXPECT_FLOAT_EQ(b.y, 1);
  // A size has no origin to shift, so it is just halved, from a range 2 wide to one 1 wide.
  EXPECT_DOUBLE_EQ(KyrShader_samplerSizeFromKyrSize(3), 1.5);
  // Rectangle textures are addressed in pixels: .5 * 200 = 100 and .25 * 100 = 25.
  KyrPoint2d r = KyrShader_samplerRectCoordinatesFromNormalizedCoordinates({.5f, .25f}, 200, 100);
  EXPECT_FLOAT_EQ(r.x, 100);
  EXPECT_FLOAT_EQ(r.y, 25);
}

TEST(KyrShader, JsonAndTheDefaultShader) {
  KyrShader defaultShader = KyrShader_makeDefaultShader();
  // One instance is shared by all callers, so fallbacks can be recognised by comparing pointers,
  // as the following lines do.
  EXPECT_EQ(KyrShader_makeDefaultShader(), defaultShader);
  EXPECT_FALSE(KyrShader_isPopulated(defaultShader));
  EXPECT_TRUE(KyrShader_isOpaque(defaultShader));
  EXPECT_EQ(KyrShader_make_KyrShader(nullptr), defaultShader);
  json_object *empty = json_object_new_object();
  EXPECT_EQ(KyrShader_makeFromJson(empty), defaultShader);
  json_object_put(empty);
  // Null JSON gives null, unlike the empty object above, which gives the default shader. Callers
  // can thus tell "nothing" from "unspecified".
  EXPECT_EQ(KyrShader_makeFromJson(nullptr), nullptr);

  KyrShader shader = KyrShader_make("Json");
  // Retained by hand instead of through HeldShader, so that the exact counts can be followed: 1
  // here, 2 while the JSON object lives, and 1 again once it is put.
  KyrShader_retain(shader);
  json_object *js = KyrShader_getJson(shader);
  EXPECT_EQ(KyrHeap_getReferenceCount(shader), 2);
  EXPECT_EQ(KyrShader_makeFromJson(js), shader);
  // Reading the same JSON twice gives the same shader, so the JSON refers to the live object and
  // reading it doesn't use up the reference.
  EXPECT_EQ(KyrShader_makeFromJson(js), shader);
  EXPECT_TRUE(KyrShader_isPopulated(shader));
  json_object_put(js);
  EXPECT_EQ(KyrHeap_getReferenceCount(shader), 1);
  KyrShader_release(shader);
  EXPECT_EQ(text(KyrShader_getString(nullptr)), "null");
}

// Image macros.

TEST(KyrShader, ImageMacrosExpandForTheImagesTheUniformsHold) {
  HeldShader shader(KyrShader_make("Macros"));
  HeldImage flat(kyrtest::makeSolidImage(0, 0, 0, 255, 2, 2));
  HeldImage rectangle(KyrImage_makeGlTextureRectangleCopy(flat));
  // The uniforms must be set before the macros are expanded, because the kind of texture each one
  // holds picks the sampler type and the sampling function.
  KyrShader_setUniform_KyrImage(shader, "tex", rectangle);
  KyrShader_setUniform_KyrImage(shader, "flat", flat);
  KyrShader_setUniform_KyrImage(shader, "empty", nullptr);
  struct Case {
    const char *source, *expected;
  };
  // Points the table pins down: the commented KyrImage declaration becomes a real sampler; a space
  // before the bracket is accepted for IMG_NORM_PIXEL but leaves IMG_SIZE unexpanded; a null image
  // is treated as 2D; and a macro name is also replaced at the end of a longer word, as in
  // MYIMG_PIXEL.
  const Case cases[] = {
      {"//uniform KyrImage tex;\nIMG_PIXEL(tex, p)",
       "uniform sampler2DRect tex;\nVVSAMPLER_2DRECTBYPIXEL(tex, _tex_imgRect, _tex_imgSize, _tex_flip, p)"},
      {"//uniform KyrImage flat;\nIMG_NORM_PIXEL (flat, p) + IMG_NORM_PIXEL(flat,q)",
       "uniform sampler2D flat;\nVVSAMPLER_2DBYNORM (flat, _flat_imgRect, _flat_imgSize, _flat_flip, p) + "
       "VVSAMPLER_2DBYNORM(flat, _flat_imgRect, _flat_imgSize, _flat_flip,q)"},
      {"//uniform KyrImage tex;\nIMG_THIS_PIXEL(tex) IMG_THIS_NORM_PIXEL(tex)",
       "uniform sampler2DRect tex;\ntexture2DRect(tex, isf_FragNormCoord) texture2DRect(tex, isf_FragNormCoord)"},
      {"IMG_SIZE(tex) IMG_SIZE (tex) LIST_LENGTH(values)", "_tex_imgSize IMG_SIZE (tex) _values_length"},
      {"//uniform KyrImage empty;\nIMG_PIXEL(empty, p)",
       "uniform sampler2D empty;\nVVSAMPLER_2DBYPIXEL(empty, _empty_imgRect, _empty_imgSize, _empty_flip, p)"},
      {"MYIMG_PIXEL(flat, p)", "MYVVSAMPLER_2DBYPIXEL(flat, _flat_imgRect, _flat_imgSize, _flat_flip, p)"},
      {"plain source without macros", "plain source without macros"},
  };
  for (const Case &c : cases) {
    std::string source = c.source;
    KyrShaderIssues issues;
    // The source is rewritten in place, hence the copy for each case. The call also notes on each
    // uniform which texture target was compiled in, which is checked after the loop.
    KyrShader_replaceImageMacros(shader, source, KyrShaderFile::Fragment, &issues);
    EXPECT_EQ(source, c.expected);
  }
  EXPECT_EQ(shader->uniforms[0].compiledTextureTarget, uint32_t(GL_TEXTURE_RECTANGLE));
  EXPECT_EQ(shader->uniforms[1].compiledTextureTarget, uint32_t(GL_TEXTURE_2D));
  EXPECT_EQ(shader->uniforms[2].compiledTextureTarget, 0u);  // holds no image
}

TEST(KyrShader, ImageMacroProblemsAreIssues) {
  HeldShader shader(KyrShader_make("Problems"));
  // Three malformed uses but two issues: the first lacks its bracket, the second names an image
  // that isn't set, and the unclosed IMG_SIZE adds none.
  std::string source = "IMG_PIXEL x; IMG_PIXEL( tex , p) IMG_SIZE(unclosed";
  KyrShaderIssues issues;
  KyrShader_replaceImageMacros(shader, source, KyrShaderFile::Vertex, &issues);
  ASSERT_EQ(issues.getIssues().size(), 2u);
  EXPECT_EQ(issues.getIssues()[0].message, "Syntax error in IMG_PIXEL: expected '('.");
  EXPECT_EQ(issues.getIssues()[0].line, KyrShaderIssues::NoLine);
  // The argument is taken with its surrounding spaces, which therefore show up in the message and
  // in the generated names below. An unknown image is reported but still expanded.
  EXPECT_EQ(issues.getIssues()[1].message, "Unknown image \" tex \".");
  EXPECT_NE(source.find("_ tex _imgRect"), std::string::npos);
  KyrTestLogCapture log;
  std::string again = "IMG_THIS_PIXEL(ghost)";
  // Without an issue list the same message goes to the log instead of being lost.
  KyrShader_replaceImageMacros(shader, again, KyrShaderFile::Fragment, nullptr);
  EXPECT_TRUE(log.contains("Unknown image \"ghost\"."));
}

// Activation.

TEST(KyrShader, CompileErrorsAreIssuesAndRenderingGivesNull) {
  HeldShader shader(fragmentShader("Broken", "#version 120\nvoid main()\n{\n\tgl_FragColor = nope;\n}\n"));
  KyrShaderIssues issues;
  // Starts as the opposite of the expected result, so a callback that never ran would fail the
  // test. The same is done with the activated flags below.
  bool uploaded = true;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    uploaded = KyrShader_upload(shader, KyrMesh_IndividualTriangles, context, &issues);
  });
  EXPECT_FALSE(uploaded);
  ASSERT_FALSE(issues.isEmpty());
  EXPECT_EQ(issues.getIssues()[0].stage, KyrShaderFile::Fragment);
  EXPECT_EQ(issues.getIssues()[0].line, 4);
  KyrTestLogCapture log;
  EXPECT_EQ(render(shader), nullptr);
  // A second draw has to fail like the first: a failed compile must not leave something behind
  // that looks usable.
  EXPECT_EQ(render(shader), nullptr);
  bool activated = true;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    activated = KyrShader_activate(shader, KyrMesh_IndividualTriangles, context, nullptr);
  });
  EXPECT_FALSE(activated);
  EXPECT_TRUE(log.contains("Error: 'Broken' doesn't have a program for inputPrimitiveMode 'individualTriangles'."));
  // The lock was given back: setters don't wait forever.
  KyrShader_setUniform_KyrReal(shader, "x", 1);

  // Rendered without asking for issues, a broken shader's messages go to the log.
  HeldShader fresh(fragmentShader("Fresh", "#version 120\nvoid main()\n{\n\tundeclared();\n}\n"));
  EXPECT_EQ(render(fresh), nullptr);
  EXPECT_TRUE(log.contains("fragment shader, line 4: error"));
}

TEST(KyrShader, ASlotWithoutAProgramForTheMethodFailsAndFreesTheLock) {
  HeldShader shader(fragmentShader("Triangles only", "#version 120\nvoid main() { gl_FragColor = vec4(1.); }\n"));
  KyrTestLogCapture log;
  bool activated = true;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    // Only the triangle slot has sources. Asking for points must fail rather than fall back to the
    // triangle program.
    KyrGlProgram program;
    activated = KyrShader_activate(shader, KyrMesh_Points, context, &program);
  });
  EXPECT_FALSE(activated);
  EXPECT_TRUE(log.contains("Error: 'Triangles only' doesn't have a program for inputPrimitiveMode 'points'."));
  // Activation locks the shader, and a failed one is not followed by a deactivation. If the
  // failure path kept the lock, this setter would block.
  KyrShader_setUniform_KyrReal(shader, "x", 1);
}

// With debug logging on, a value for a name that the shader's sources never declare is
// reported; a uniform they declare but the compiler drops, because the program never reads it
// (the stock shaders' placeholder, whose value is overwritten), is not, however often it is
// drawn.
TEST(KyrShader, MissingUniformWarningOnlyForUndeclaredNames) {
  HeldImage image(kyrtest::makeSolidImage(0, 0, 255, 255, 2, 2));
  // The program reads "used" but not "placeholder", so the compiler may drop the latter. A failed
  // location lookup alone therefore can't tell an unread name from a mistyped one such as "usde".
  const char *unread = "#version 120\nuniform vec4 placeholder;\nuniform float used;\n"
                       "void main() { gl_FragColor = vec4(used); }\n";
  const char *included = "#version 120\n#include \"lighting.glsl\"\nuniform float used;\n"
                         "void main() { gl_FragColor = vec4(used); }\n";
  // The shaders are made along with the table and have no reference until the loop wraps each in a
  // HeldShader.
  const struct {
    const char *what;
    KyrShader shader;
    const char *name;  // the value looked for in the warnings
    bool setHere;      // the test sets it (the stock shaders set their own)
    bool warned;
    const char *declaredBefore = nullptr;  // a declared, unread name set first, never reported
  } cases[] = {
      {"the unlit image shader's placeholder", KyrShader_makeUnlitImageShader(image, 1), "blah", false, false},
      {"the default shader's placeholder", KyrShader_makeDefaultShader(), "blah", false, false},
      {"a declared uniform the program never reads", fragmentShader("Unread", unread), "placeholder", true, false},
      {"an included uniform the program never reads", fragmentShader("Included", included), "cameraPosition", true,
       false},
      {"a name no source declares", fragmentShader("Typo", unread), "usde", true, true},
      {"an undeclared name after a declared one", fragmentShader("Both", unread), "usde", true, true, "placeholder"},
  };
  bool debug = KyrIsDebugEnabled();
  // This is global state. The checks up to the restoring call at the end are all EXPECTs, because
  // an ASSERT would return early and leave debug logging on for later tests.
  KyrLog_setDebugEnabled(true);
  for (const auto &c : cases) {
    HeldShader shader(c.shader);
    if (c.setHere) {
      KyrShader_setUniform_KyrReal(shader, "used", 1);
      // The declared but unread name is set first, so the check meets it before the misspelt one
      // and must carry on to report the latter.
      if (c.declaredBefore)
        KyrShader_setUniform_KyrColor(shader, c.declaredBefore, KyrColor{1, 1, 1, 1});
      KyrShader_setUniform_KyrColor(shader, c.name, KyrColor{1, 1, 1, 1});
    }
    KyrTestLogCapture log;
    // Drawn twice because a name that is quiet on the first draw must also be quiet on later ones,
    // when the program is already compiled.
    for (int frame = 0; frame < 2; ++frame) {
      HeldImage drawn(render(shader));
      EXPECT_NE(drawn.image, nullptr) << c.what;
    }
    EXPECT_EQ(log.contains(std::string("has a value for '") + c.name + "'"), c.warned) << c.what << "\n" << log.all();
    if (c.declaredBefore) {
      EXPECT_FALSE(log.contains(std::string("has a value for '") + c.declaredBefore + "'")) << c.what;
    }
  }
  KyrLog_setDebugEnabled(debug);
}

// Every uniform type reaches the program: each writes a known value into one channel.
TEST(KyrShader, EveryUniformTypeRendersKnownPixels) {
  // Each pixel of the 4 x 4 image shows one uniform or a sum of a few. gl_FragCoord lies at pixel
  // centres (.5, 1.5, ...), so int() yields the column and row. The shader declares _bools_length
  // and _reals_length but no length for "ints", and viewportSize is not set by the test.
  HeldShader shader(fragmentShader("Uniform types", R"(#version 120
uniform bool b;
uniform int i;
uniform float r;
uniform vec2 p2;
uniform vec3 p3;
uniform vec4 p4;
uniform vec4 c;
uniform int bools[2];
uniform int _bools_length;
uniform int ints[3];
uniform float reals[3];
uniform int _reals_length;
uniform vec2 points2[2];
uniform vec3 points3[2];
uniform vec4 points4[2];
uniform vec4 colors[2];
uniform mat2 m2;
uniform mat3 m3;
uniform mat4 m4;
uniform vec2 viewportSize;
void main()
{
	int x = int(gl_FragCoord.x);
	int y = int(gl_FragCoord.y);
	float v = 0.;
	if (y == 0) {
		if (x == 0) v = b ? 1. : 0.;
		else if (x == 1) v = float(i) / 10.;
		else if (x == 2) v = r;
		else if (x == 3) v = p2.y;
	} else if (y == 1) {
		if (x == 0) v = p3.z;
		else if (x == 1) v = p4.w;
		else if (x == 2) v = c.r;
		else if (x == 3) v = float(bools[1]) * .5 + float(_bools_length) * .25;
	} else if (y == 2) {
		if (x == 0) v = float(ints[2]) / 10.;
		else if (x == 1) v = reals[1] + float(_reals_length) / 10.;
		else if (x == 2) v = points2[1].y + points3[1].z;
		else if (x == 3) v = points4[1].w + colors[1].r;
	} else {
		if (x == 0) v = m2[1][0];
		else if (x == 1) v = m3[2][1];
		else if (x == 2) v = m4[3][2];
		else if (x == 3) v = viewportSize.x / 8.;
	}
	gl_FragColor = vec4(v, 0., 0., 1.);
}
)"));
  KyrShader_setUniform_KyrBoolean(shader, "b", 1);
  KyrShader_setUniform_KyrInteger(shader, "i", 4);
  KyrShader_setUniform_KyrReal(shader, "r", .2);
  KyrShader_setUniform_KyrPoint2d(shader, "p2", {0, .6f});
  KyrShader_setUniform_KyrPoint3d(shader, "p3", {0, 0, .8f});
  KyrShader_setUniform_KyrPoint4d(shader, "p4", {0, 0, 0, .4f});
  KyrShader_setUniform_KyrColor(shader, "c", KyrColor{.6f, 0, 0, .5f});  // premultiplied: .3
  // Adds up to full red: bools[1] * .5 + length 2 * .25 = 1, so a wrong value or a wrong length
  // darkens the pixel.
  KyrList_KyrBoolean bools = KyrListCreateWithCount_KyrBoolean(2, 1);
  KyrShader_setUniform_KyrList_KyrBoolean(shader, "bools", bools);
  KyrList_KyrInteger ints = KyrListCreate_KyrInteger();
  for (KyrInteger n : {1, 2, 7})
    KyrListAppendValue_KyrInteger(ints, n);
  KyrShader_setUniform_KyrList_KyrInteger(shader, "ints", ints);
  // Gives .2 + 3 / 10 = .5, or 128. Neither the item nor the length reaches that alone.
  KyrList_KyrReal reals = KyrListCreateWithCount_KyrReal(3, .2);
  KyrShader_setUniform_KyrList_KyrReal(shader, "reals", reals);
  KyrShader_setUniform_KyrList_KyrPoint2d(shader, "points2", KyrListCreateWithCount_KyrPoint2d(2, {0, .25f}));
  KyrShader_setUniform_KyrList_KyrPoint3d(shader, "points3", KyrListCreateWithCount_KyrPoint3d(2, {0, 0, .25f}));
  KyrShader_setUniform_KyrList_KyrPoint4d(shader, "points4", KyrListCreateWithCount_KyrPoint4d(2, {0, 0, 0, .25f}));
  // Colours in lists are premultiplied too: red arrives as 1 * .5, and with .25 from points4 the
  // pixel is .75, or 191.
  KyrShader_setUniform_KyrList_KyrColor(shader, "colors", KyrListCreateWithCount_KyrColor(2, {1, 0, 0, .5f}));
  // Matrices are passed column by column: m2[1][0] is element 1 * 2 + 0 = 2, m3[2][1] is 2 * 3 + 1
  // = 7, and m4[3][2] is 3 * 4 + 2 = 14. A transposed upload would read 0 at these places.
  const float m2[4] = {0, 0, .1f, 0}, m3[9] = {0, 0, 0, 0, 0, 0, 0, .9f, 0};
  float m4[16] = {};
  m4[14] = .7f;
  KyrShader_setUniform_mat2(shader, "m2", m2);
  KyrShader_setUniform_mat3(shader, "m3", m3);
  KyrShader_setUniform_mat4(shader, "m4", m4);

  HeldImage image(render(shader));
  ASSERT_NE(image.image, nullptr);
  // Red channel of each pixel, row by row from the bottom.
  const int expected[4][4] = {
      {255, 102, 51, 153},   // bool, int / 10, real, 2D point
      {204, 102, 77, 255},   // 3D point, 4D point, premultiplied colour, boolean list and length
      {179, 128, 128, 191},  // integer list, real list and length, point lists, 4D point + colour lists
      {26, 230, 179, 128},   // mat2, mat3, mat4, viewportSize from the renderer
  };
  // A tolerance of 1 is needed because several values fall halfway between bytes, such as .3 * 255
  // = 76.5.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_NEAR(pixelAt(image, uint64_t(x), uint64_t(y))[2], expected[y][x], 1) << x << "," << y;
}

TEST(KyrShader, ImageUniformsTakeUnitsInOrderWithTheirCompanions) {
  HeldImage red(kyrtest::makeSolidImage(0, 0, 255, 255, 3, 5));
  // Width and height differ so that a swap shows: the shader reads _second_imgSize.y, which must
  // be 5 and not 3.
  HeldImage green(kyrtest::makeSolidImage(0, 255, 0, 255, 3, 5));
  // The Perlin sample point .5 / 256 is the centre of texel (0, 0) in a texture 256 wide, so
  // filtering doesn't mix in its neighbours. The test never sets perlinTexture; activation
  // supplies it.
  HeldShader shader(fragmentShader("Units", R"(#version 120
uniform sampler2D first;
uniform sampler2D second;
uniform sampler2D perlinTexture;
uniform vec2 _second_imgSize;
uniform vec4 _second_imgRect;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec4 s = texture2D(second, fragmentTextureCoordinate);
	vec4 n = texture2D(perlinTexture, vec2(.5 / 256.));
	float nothing = texture2D(first, vec2(.5)).r;  // no image: reads 0
	gl_FragColor = vec4(s.g, _second_imgSize.y / 10., _second_imgRect.z - nothing, n.a);
}
)"));
  KyrShader_setUniform_KyrImage(shader, "first", nullptr);
  KyrShader_setUniform_KyrImage(shader, "second", green);
  KyrShader_setUniform_KyrImage(shader, "unused", red);  // the compiler drops it: no unit
  KyrGlContext_perform([&](KyrGlContextObj context) {
    KyrGlProgram program;
    // A failed ASSERT leaves just this callback, not the whole test. Between here and the
    // deactivation the shader is locked, so no setter may be called on it.
    ASSERT_TRUE(KyrShader_activate(shader, KyrMesh_IndividualTriangles, context, &program));
    GLint unit = -1;
    glGetUniformiv(program.programName, KyrGlProgram_getUniformLocation(program, "second"), &unit);
    // The imageless "first" still takes unit 0, which puts "second" on 1 and the Perlin texture on
    // 2. If "unused" were given a unit, the Perlin texture would move up.
    EXPECT_EQ(unit, 1);
    glGetUniformiv(program.programName, KyrGlProgram_getUniformLocation(program, "perlinTexture"), &unit);
    EXPECT_EQ(unit, 2);
    GLint bound = 0;
    // GL_TEXTURE_BINDING_2D reports on the active unit, so unit 1 is selected before asking. Unit
    // 0 is made active again at the end for the code that follows.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), green->glTextureName);
    KyrShader_deactivate(shader, KyrMesh_IndividualTriangles, context);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glActiveTexture(GL_TEXTURE0);
  });
  HeldImage image(render(shader));
  // Alpha can be checked here because the images have alpha channels, which makes the shader count
  // as not opaque and keeps the output's alpha.
  std::vector<int> p = pixelAt(image, 1, 1);
  EXPECT_EQ(p[2], 255);  // green channel of the second image, in red
  EXPECT_EQ(p[1], 128);  // height 5 / 10
  EXPECT_EQ(p[0], 255);  // imgRect z is 1 for a 2D texture; the empty first image reads 0
  EXPECT_EQ(p[3], 17);   // Perlin texel (0, 0): alpha P[P[0]] = P[151] = 17
}

TEST(KyrShader, FrameIndexAndTimeDeltaCountActivations) {
  HeldShader shader(fragmentShader("Counters", R"(#version 120
uniform int FRAMEINDEX;
uniform float TIMEDELTA;
uniform vec4 DATE;
void main() { gl_FragColor = vec4(float(FRAMEINDEX) / 10., TIMEDELTA > 0. ? 1. : 0., DATE.x > 2000. ? 1. : 0., 1.); }
)"));
  // The index counts from 0, so red should be about 0, 25 and 51. TIMEDELTA has to be above zero
  // even on the first draw, when there is no earlier one to measure from.
  for (int frame = 0; frame < 3; ++frame) {
    HeldImage image(render(shader));
    std::vector<int> p = pixelAt(image, 0, 0);
    EXPECT_NEAR(p[2], frame * 255 / 10, 1) << frame;
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[0], 255);
  }
  EXPECT_EQ(shader->activationCount, 3);
}

TEST(KyrShader, ActivatingTheCurrentProgramAgainSkipsUseProgramUntilReset) {
  HeldShader shader(fragmentShader("Current", "#version 120\nvoid main() { gl_FragColor = vec4(1.); }\n"));
  KyrGlContext_perform([&](KyrGlContextObj context) {
    KyrGlProgram program;
    ASSERT_TRUE(KyrShader_activate(shader, KyrMesh_IndividualTriangles, context, &program));
    KyrShader_deactivate(shader, KyrMesh_IndividualTriangles, context);
    // Deactivation leaves the program recorded as current for this context, and that record lets
    // the next activation skip glUseProgram.
    EXPECT_EQ(KyrShaderContextMap[context], program.programName);
    glUseProgram(0);  // behind activation's back...
    ASSERT_TRUE(KyrShader_activate(shader, KyrMesh_IndividualTriangles, context, &program));
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);  // ...which is why such code must reset the context
    KyrShader_deactivate(shader, KyrMesh_IndividualTriangles, context);
    KyrShader_resetContext(context);
    EXPECT_EQ(KyrShaderContextMap[context], 0u);
    // With the record cleared to 0, activation no longer believes its program is current and calls
    // glUseProgram again.
    ASSERT_TRUE(KyrShader_activate(shader, KyrMesh_IndividualTriangles, context, &program));
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program.programName);
    KyrShader_deactivate(shader, KyrMesh_IndividualTriangles, context);
  });
}

// A slot compiled for a 2D image compiles again when its image becomes a rectangle texture,
// and back: the warp's first channel may get either.
TEST(KyrShader, ASlotRecompilesWhenItsImageChangesTarget) {
  // The source defines both sampling functions and the companion uniforms itself, because the
  // macro expands to whichever function suits the image. The rectangle version multiplies by r.zw
  // to turn normalised coordinates into pixels.
  const char *fragment = R"(#version 120
vec4 VVSAMPLER_2DBYNORM(sampler2D s, vec4 r, vec2 size, int flip, vec2 c) { return texture2D(s, c); }
vec4 VVSAMPLER_2DRECTBYNORM(sampler2DRect s, vec4 r, vec2 size, int flip, vec2 c) { return texture2DRect(s, c * r.zw); }
uniform vec4 _frame_imgRect;
uniform vec2 _frame_imgSize;
uniform int _frame_flip;
//uniform KyrImage frame;
varying vec2 fragmentTextureCoordinate;
void main() { gl_FragColor = IMG_NORM_PIXEL(frame, fragmentTextureCoordinate); }
)";
  HeldShader shader(fragmentShader("Frames", fragment));
  std::vector<uint8_t> pixels;
  // Blue rises and green falls by 16 per pixel, so no two pixels are alike and a flipped, shifted
  // or wrongly scaled read can't go unnoticed.
  for (int i = 0; i < 16; ++i)
    pixels.insert(pixels.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), 7, 255});
  HeldImage flat(kyrtest::makeBgraImage(pixels, 4, 4));
  HeldImage rectangle(KyrImage_makeGlTextureRectangleCopy(flat));
  ASSERT_NE(rectangle.image, nullptr);
  // The order covers the first compile and then changes in both directions. A program kept from
  // the previous round would sample through the wrong kind of sampler and not return the source
  // pixels.
  for (KyrImage frame : {flat.image, rectangle.image, flat.image, rectangle.image}) {
    KyrShader_setUniform_KyrImage(shader, "frame", frame);
    HeldImage out(render(shader));
    ASSERT_NE(out.image, nullptr) << (frame == flat.image ? "2D" : "rectangle");
    EXPECT_EQ(kyrtest::readBgra(out), pixels) << (frame == flat.image ? "2D" : "rectangle");
  }
}

// Stock shaders.

TEST(KyrShader, StockFactoriesFollowTheirTables) {
  HeldImage image(kyrtest::makeSolidImage(0, 0, 0, 255, 2, 2));
  EXPECT_EQ(KyrShader_makeLitImageShader(nullptr, 1, KyrColor{1, 1, 1, 1}, .5), nullptr);
  EXPECT_EQ(KyrShader_makeGlTextureRectangleShader(nullptr, 1), nullptr);
  EXPECT_EQ(KyrShader_makeGlTextureRectangleAlphaPassthruShader(nullptr, false), nullptr);
  EXPECT_EQ(KyrShader_makeLitImageDetailsShader(image, nullptr, image, 1), nullptr);
  // Unlike the factories above, this one accepts a null image and makes a shader whose texture
  // uniform is empty.
  HeldShader unlit(KyrShader_makeUnlitImageShader(nullptr, 1));
  EXPECT_EQ(KyrShader_getUniform_KyrImage(unlit, "texture"), nullptr);
  EXPECT_STREQ(unlit->name, "Image Shader (Unlit)");
  // The second argument is limited to 0 to 1: 3 is stored as 1, and -1 below as 0.
  HeldShader hard(KyrShader_makeUnlitCircleShader(KyrColor{1, 1, 1, 1}, 3));
  HeldShader soft(KyrShader_makeUnlitCircleShader(KyrColor{1, 1, 1, 1}, -1));
  EXPECT_EQ(hard->uniforms[1].value.real, 1);
  EXPECT_EQ(soft->uniforms[1].value.real, 0);
  EXPECT_EQ(hard->objectScale, .5f);
  HeldShader lit(KyrShader_makeLitColorShader(KyrColor{1, 0, 0, 1}, KyrColor{1, 1, 1, 1}, .9));
  // The stored value is 1 / (1.0001 - s). For s = .9 that is 1 / .1001, about 9.99; for s = 1 the
  // small offset prevents a division by zero and gives 10000.
  EXPECT_NEAR(lit->uniforms[2].value.real, 1 / .1001, 1e-9);
  HeldShader shiny(KyrShader_makeLitColorShader(KyrColor{1, 0, 0, 1}, KyrColor{1, 1, 1, 1}, 1));
  EXPECT_NEAR(shiny->uniforms[2].value.real, 10000, 1e-6);
  HeldShader fromColor(KyrShader_make_KyrColor(KyrColor{0, 1, 0, 1}));
  EXPECT_STREQ(fromColor->name, "Color Shader (Lit)");
  HeldShader fromImage(KyrShader_make_KyrImage(image));
  EXPECT_STREQ(fromImage->name, "Image Shader (Lit)");
  EXPECT_EQ(KyrShader_getExpectedOutputPrimitiveCount(fromImage, KyrMesh_Points), 2);
  EXPECT_EQ(KyrShader_getExpectedOutputPrimitiveCount(fromImage, KyrMesh_IndividualTriangles), 1);
}

// Every program of every stock shader compiles and links, the geometry stages included.
TEST(KyrShader, EveryStockProgramLinks) {
  HeldImage image(kyrtest::makeSolidImage(9, 9, 9, 255, 2, 2));
  HeldImage rectangle(KyrImage_makeGlTextureRectangleCopy(image));
  const KyrColor white{1, 1, 1, 1};
  struct Case {
    KyrShader shader;
    // True if the shader also has programs for points and lines. The others are tried with
    // triangles alone, since asking them for a missing slot would fail.
    bool pointsAndLines;
  };
  const Case cases[] = {
      {KyrShader_makeDefaultShader(), true},
      {KyrShader_makeUnlitImageShader(image, 1), true},
      {KyrShader_makeUnlitAlphaPassthruImageShader(image, true), false},
      {KyrShader_makeGlTextureRectangleShader(rectangle, 1), false},
      {KyrShader_makeGlTextureRectangleAlphaPassthruShader(rectangle, false), false},
      {KyrShader_makeUnlitColorShader(white), true},
      {KyrShader_makeUnlitCircleShader(white, .5), true},
      {KyrShader_makeUnlitCheckmarkShader(white, white, .05f), false},
      {KyrShader_makeUnlitRoundedRectangleShader(white, .5, .5, 2), false},
      {KyrShader_makeUnlitRoundedRectangleTrackShader(white, white, .5, .5, 2, 1, .5), false},
      {KyrShader_makeLitColorShader(white, white, .5), true},
      {KyrShader_makeLitImageShader(image, 1, white, .5), true},
      {KyrShader_makeLitImageDetailsShader(image, image, image, 1), true},
  };
  for (const Case &c : cases) {
    // Gives the shader its reference for this round and frees it afterwards, unless it is held
    // elsewhere.
    HeldShader held(c.shader);
    SCOPED_TRACE(c.shader->name);
    std::vector<KyrMesh_ElementAssemblyMethod> methods = {KyrMesh_IndividualTriangles};
    if (c.pointsAndLines)
      methods.insert(methods.end(), {KyrMesh_Points, KyrMesh_IndividualLines});
    for (KyrMesh_ElementAssemblyMethod method : methods) {
      KyrShaderIssues issues;
      bool uploaded = false;
      KyrGlContext_perform([&](KyrGlContextObj context) {
        uploaded = KyrShader_upload(c.shader, method, context, &issues);
      });
      EXPECT_TRUE(uploaded) << KyrMesh_cStringForElementAssemblyMethod(method) << "\n" << issues.getText();
    }
  }
}

TEST(KyrShader, StockShadersPaintWhatTheyShould) {
  HeldShader colour(KyrShader_makeUnlitColorShader(KyrColor{1, .5f, 0, 1}));
  HeldImage filled(render(colour));
  // In the image's channel order the colour's red of 1 comes third, and green of .5 becomes 128.
  EXPECT_EQ(pixelAt(filled, 2, 2), (std::vector<int>{0, 128, 255, 255}));

  // The circle fills the centre and leaves the corners transparent.
  // (An opaque colour makes the shader count as opaque and render into RGB; marked
  // transparent, it keeps what lies outside the disc transparent.)
  HeldShader circle(KyrShader_makeUnlitCircleShader(KyrColor{0, 0, 1, 1}, 1));
  KyrShader_setTransparent(circle, true);
  HeldImage disc(render(circle, 32, 32));
  EXPECT_EQ(pixelAt(disc, 16, 16), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(disc, 1, 1), (std::vector<int>{0, 0, 0, 0}));
  // This pixel is about 12 rows from the centre, or .36 of the height, so it is beyond the radius
  // of .25 although well inside the image.
  EXPECT_EQ(pixelAt(disc, 16, 4), (std::vector<int>{0, 0, 0, 0}));  // outside radius 0.25

  // The rounded rectangle fills the central half of the quad.
  HeldShader box(KyrShader_makeUnlitRoundedRectangleShader(KyrColor{0, 1, 0, 1}, 1, 0, 1));
  KyrShader_setTransparent(box, true);
  HeldImage boxed(render(box, 32, 32));
  EXPECT_EQ(pixelAt(boxed, 16, 16), (std::vector<int>{0, 255, 0, 255}));
  // On 32 pixels the central half covers 8 to 23, so 10 is inside, while column 5 and row 27 are
  // outside.
  EXPECT_EQ(pixelAt(boxed, 10, 16), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(pixelAt(boxed, 5, 16), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixelAt(boxed, 16, 27), (std::vector<int>{0, 0, 0, 0}));

  // The track fills up to its progress along x.
  HeldShader track(KyrShader_makeUnlitRoundedRectangleTrackShader(KyrColor{0, 0, 1, 1}, KyrColor{1, 0, 0, 1},
                                                                  1, 0, 1, 1, .5));
  HeldImage tracked(render(track, 32, 32));
  // The box covers columns 8 to 23, so progress .5 ends at 16. Column 11 shows the second colour,
  // the filled part, and column 20 the first, the bare track.
  EXPECT_EQ(pixelAt(tracked, 11, 16), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixelAt(tracked, 20, 16), (std::vector<int>{255, 0, 0, 255}));

  // The checkmark: inside is filled, the far corner is not.
  HeldShader check(KyrShader_makeUnlitCheckmarkShader(KyrColor{1, 1, 1, 1}, KyrColor{0, 0, 0, 0}, 0));
  HeldImage checked(render(check, 50, 50));
  EXPECT_EQ(pixelAt(checked, 20, 20)[3], 255);   // (0.4, 0.4) lies inside the mark
  EXPECT_EQ(pixelAt(checked, 2, 47)[3], 0);

  // The default shader's checkerboard is opaque everywhere.
  HeldImage board(render(KyrShader_makeDefaultShader(), 16, 16));
  EXPECT_EQ(pixelAt(board, 3, 12)[3], 255);

  // Unlit image with alpha: premultiplied output.
  HeldImage source(kyrtest::makeSolidImage(200, 100, 50, 255, 2, 2));
  HeldShader half(KyrShader_makeUnlitImageShader(source, .5));
  HeldImage faded(render(half));
  std::vector<int> p = pixelAt(faded, 1, 1);
  // Opacity .5 scales the colour along with alpha: blue 200 * .5 = 100, and alpha 255 * .5 =
  // 127.5, which rounds to 128.
  EXPECT_NEAR(p[0], 100, 1);
  EXPECT_NEAR(p[3], 128, 1);
}

TEST(KyrShader, ShadersCanBeSetWhileOthersDraw) {
  HeldShader shader(KyrShader_makeUnlitColorShader(KyrColor{1, 0, 0, 1}));
  std::atomic<bool> done{false};
  // Flips green between 0 and 1 as fast as it can while the main thread draws. Alpha stays 1, so
  // premultiplying changes nothing and 0 and 255 are the only valid greens.
  std::thread setter([&] {
    for (int i = 0; !done; ++i)
      KyrShader_setUniform_KyrColor(shader, "color", KyrColor{1, float(i % 2), 0, 1});
  });
  for (int i = 0; i < 20; ++i) {
    // The loop uses EXPECTs only: an ASSERT would return while the setter thread is still
    // joinable, and destroying such a thread ends the process.
    HeldImage image(render(shader, 8, 8));
    std::vector<int> p = pixelAt(image, 3, 3);
    EXPECT_TRUE(p[1] == 0 || p[1] == 255);
    // A draw sees one value throughout: all pixels agree.
    EXPECT_EQ(pixelAt(image, 0, 0), p);
  }
  // The flag must be set before joining, or the setter would never stop. The join must come before
  // the test returns, as the thread uses the flag and the shader by reference.
  done = true;
  setter.join();
}

}  // namespace
