/*
 * Compiles and links small GLSL programs on a real GL context and checks what comes back: GL
 * names, issue lists and expanded source text. The compile tests go through one helper that enters
 * the context, asks for a stage and hands its name back, with 0 meaning failure and the issue list
 * saying why. The program tests stay inside a single context callback, because they hold stages
 * and programs across several calls and pair each program use with a disuse. Line numbers are
 * checked against the source as its author wrote it, not as it reads once includes are expanded.
 */
#include "platform/gl/KyrGlShader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the stage's GL name, or 0 if it did not compile. The lambda writes through a reference to
// a local, so the callback has to finish before KyrGlContext_perform returns. The stage is not
// released here.
GLuint compile(GLenum stage, const std::string &source, KyrShaderIssues *issues) {
  GLuint name = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    name = KyrGlShader_use(context, stage, source.c_str(), issues);
  });
  return name;
}

TEST(KyrGlShader, ReportsCompileErrorsOnTheAuthorsLinesAcrossIncludes) {
  struct Case {
    const char *source;
    int expectedLine;
  };
  const Case cases[] = {
      // Without includes, the compiler's line is the author's.
      {"#version 120\nvoid main()\n{\n\tgl_FragColor = vec4(1.) oops;\n}\n", 4},
      // An include before the error must not shift it.
      {"#version 120\n#include \"KyrGlslAlpha.glsl\"\nvoid main()\n{\n\tbroken;\n}\n", 5},
      // Two includes, one of which includes another.
      {"#version 120\n#include \"KyrGlslHsl.glsl\"\n\n#include \"lighting.glsl\"\nvoid main() { x = 1; }\n",
       5},
      // An author's own #line (as the Shadertoy node writes) is honoured after includes.
      {"#version 120\n#include \"KyrGlslRandom.glsl\"\n#line 0\nvoid main()\n{\n\tundefinedName;\n}\n",
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    KyrShaderIssues issues;
    EXPECT_EQ(compile(GL_FRAGMENT_SHADER, c.source, &issues), 0u);
    // Stops the test here because the checks below index the first issue.
    ASSERT_FALSE(issues.isEmpty());
    EXPECT_EQ(issues.getIssues()[0].stage, KyrShaderFile::Fragment);
    EXPECT_EQ(issues.getIssues()[0].line, c.expectedLine) << issues.getText();
    EXPECT_NE(issues.getIssues()[0].message.find("error"), std::string::npos);
  }
}

TEST(KyrGlShader, NamesIncludedFilesInTheirIssues) {
  // A fragment stage can't use the geometry include: its errors are the include's.
  KyrShaderIssues issues;
  EXPECT_EQ(compile(GL_FRAGMENT_SHADER, "#version 120\n#include \"trianglePoint.glsl\"\n", &issues), 0u);
  ASSERT_FALSE(issues.isEmpty());
  // The fault lies inside the include, so there is no line of the author's to point to; NoLine
  // says so and the issue text carries the file name instead.
  EXPECT_EQ(issues.getIssues()[0].line, KyrShaderIssues::NoLine);
  EXPECT_NE(issues.getText().find("\"trianglePoint.glsl\""), std::string::npos) << issues.getText();
}

TEST(KyrGlShader, UnknownIncludesFail) {
  KyrShaderIssues issues;
  EXPECT_EQ(compile(GL_VERTEX_SHADER, "#version 120\n\n#include \"nowhere.glsl\"\nvoid main(){}\n",
                    &issues), 0u);
  // Exactly one issue: the missing file must not be followed by compiler messages about the same
  // source.
  ASSERT_EQ(issues.getIssues().size(), 1u);
  EXPECT_EQ(issues.getIssues()[0].line, 3);
  EXPECT_EQ(issues.getIssues()[0].message, "Unknown include file \"nowhere.glsl\".");
}

// Most cases call the functions they include, so a changed signature in a .glsl file fails here as
// well as a syntax error. The geometry cases add nothing but a version line, so the include has to
// be a complete stage. The Shadertoy fragment uses `iChannel0`, `iTime` and others without
// declaring them, and so depends on its prefix for them.
TEST(KyrGlShader, EveryIncludeFileCompilesInItsStage) {
  struct Case {
    GLenum stage;
    const char *source;
  };
  const Case cases[] = {
      {GL_FRAGMENT_SHADER,
       "#version 120\n#include \"KyrGlslAlpha.glsl\"\nuniform sampler2D t; uniform sampler2DRect r;\n"
       "void main() { vec4 c = KyrGlsl_sample(t, vec2(0.)) + KyrGlsl_sampleRect(r, vec2(1.));\n"
       "KyrGlsl_discardInvisible(c.a); gl_FragColor = c; }\n"},
      {GL_FRAGMENT_SHADER,
       "#version 120\n#include \"KyrGlslHsl.glsl\"\n"
       "void main() { gl_FragColor = vec4(KyrGlsl_hslToRgb(KyrGlsl_rgbToHsl(vec3(.2, .4, .6))), 1.); }\n"},
      {GL_VERTEX_SHADER,
       "#version 120\n#include \"KyrGlslProjection.glsl\"\nattribute vec3 position;\n"
       "void main() { gl_Position = KyrGlsl_projectPosition(vec4(position, 1.)); }\n"},
      {GL_FRAGMENT_SHADER,
       "#version 120\n#include \"KyrGlslRandom.glsl\"\n"
       "void main() { gl_FragColor = vec4(KyrGlsl_random2D3D(gl_FragCoord.xy), KyrGlsl_random2D2D(gl_FragCoord.xy).x); }\n"},
      {GL_FRAGMENT_SHADER,
       "#version 120\n#include \"KyrGlslTangent.glsl\"\nvoid main() { vec3 t, b;\n"
       "KyrGlsl_calculateTangent(vec3(0.), vec3(1.,0.,0.), vec3(0.,1.,0.), vec2(0.), vec2(1.,0.), vec2(0.,1.), t, b);\n"
       "gl_FragColor = vec4(t + b, 1.); }\n"},
      {GL_FRAGMENT_SHADER,
       "#version 120\n#include \"lighting.glsl\"\nvarying vec3 fragmentNormal;\nvoid main() {\n"
       "vec3 a = vec3(0.), d = vec3(0.), s = vec3(0.); calculateLighting(10., fragmentNormal, a, d, s);\n"
       "gl_FragColor = vec4(a + d + s, 1.); }\n"},
      {GL_FRAGMENT_SHADER,
       "#version 120\n#include \"noise3D.glsl\"\nvoid main() {\n"
       "gl_FragColor = vec4(snoise3D2DFractal(vec3(gl_FragCoord.xy, 0.), 3, .5, 2.), 0., 1.); }\n"},
      // Geometry stages written as GLSL 1.20 compile as 1.50 compatibility.
      {GL_GEOMETRY_SHADER, "#version 120\n\n#include \"trianglePoint.glsl\""},
      {GL_GEOMETRY_SHADER, "#version 120\n\n#include \"triangleLine.glsl\""},
      {GL_VERTEX_SHADER, "#include \"shadertoy.vs\""},
      {GL_FRAGMENT_SHADER,
       "#include \"shadertoy-prefix.glsl\"\n#include \"ashima-math.glsl\"\n#include \"ashima-matrix.glsl\"\n"
       "#line 0\nvoid mainImage(inout vec4 fragColor, vec2 fragCoord)\n{\n"
       "\tfragColor = texture(iChannel0, fragCoord / iResolution.xy) * iTime + iMouse + iDate;\n}\n"
       "#include \"shadertoy-suffix.glsl\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    KyrShaderIssues issues;
    EXPECT_NE(compile(c.stage, c.source, &issues), 0u) << issues.getText();
  }
}

TEST(KyrGlShader, ShadertoyLinesCountFromTheShadersOwnText) {
  KyrShaderIssues issues;
  std::string source =
      "#include \"shadertoy-prefix.glsl\"\n#include \"ashima-math.glsl\"\n#include \"ashima-matrix.glsl\"\n"
      "#line 0\nvoid mainImage(inout vec4 fragColor, vec2 fragCoord)\n{\n\tfragColor = nope;\n}\n"
      "#include \"shadertoy-suffix.glsl\"";
  EXPECT_EQ(compile(GL_FRAGMENT_SHADER, source, &issues), 0u);
  ASSERT_FALSE(issues.isEmpty());
  EXPECT_EQ(issues.getIssues()[0].line, 3) << issues.getText();
}

TEST(KyrGlShader, SharesCompiledStagesAndLinkedPrograms) {
  const char *vertex = "#version 120\nattribute vec3 position;\nvoid main() { gl_Position = vec4(position, 1.); }\n";
  const char *fragment = "#version 120\nuniform vec4 color;\nuniform float unused;\nvoid main() { gl_FragColor = color; }\n";
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint v = KyrGlShader_use(context, GL_VERTEX_SHADER, vertex, nullptr);
    GLuint f = KyrGlShader_use(context, GL_FRAGMENT_SHADER, fragment, nullptr);
    // A failing ASSERT inside the lambda returns from the lambda, not from the test body, so
    // anything placed after the perform call would still run.
    ASSERT_NE(v, 0u);
    ASSERT_NE(f, 0u);
    // The same stage type and source text must give the same GL name, not a second shader.
    EXPECT_EQ(KyrGlShader_use(context, GL_VERTEX_SHADER, vertex, nullptr), v);
    KyrGlProgram a = KyrGlProgram_use(context, "test", v, 0, f, 0, 1, nullptr);
    KyrGlProgram b = KyrGlProgram_use(context, "test", v, 0, f, 0, 1, nullptr);
    ASSERT_NE(a.programName, 0u);
    EXPECT_EQ(a.programName, b.programName);
    // `position` is the shader's sole attribute and is expected at location 0.
    EXPECT_EQ(glGetAttribLocation(a.programName, "position"), 0);
    GLint color = KyrGlProgram_getUniformLocation(a, "color");
    EXPECT_GE(color, 0);
    // The repeated lookup must agree with the first, whether or not the answer was remembered.
    EXPECT_EQ(KyrGlProgram_getUniformLocation(a, "color"), color);
    EXPECT_EQ(KyrGlProgram_getUniformLocation(a, "unused"), -1);  // optimised away
    EXPECT_EQ(KyrGlProgram_getUniformLocation(a, "absent"), -1);
    // Two uses gave one program, so two disuses are owed, even though both values carry the same
    // name.
    KyrGlProgram_disuse(a);
    KyrGlProgram_disuse(b);
  });
}

// Programs nobody holds are kept up to a limit and deleted oldest first; a held program is
// never deleted, however many others come and go.
TEST(KyrGlShader, EvictsTheOldestIdleProgramsAndNeverAHeldOne) {
  const char *vertex = "#version 120\nattribute vec3 position;\nvoid main() { gl_Position = vec4(position, 1.); }\n";
  // The number goes into the source so that each `i` gives different text and thus a program of
  // its own: 5 yields `vec4(5.0 / 1000.0)`. Calling it again with the same `i` asks for the cached
  // one.
  auto fragment = [](int i) {
    return "#version 120\nvoid main() { gl_FragColor = vec4(" + std::to_string(i) + ".0 / 1000.0); }\n";
  };
  KyrGlContext_perform([&](KyrGlContextObj context) {
    GLuint v = KyrGlShader_use(context, GL_VERTEX_SHADER, vertex, nullptr);
    auto make = [&](int i) {
      GLuint f = KyrGlShader_use(context, GL_FRAGMENT_SHADER, fragment(i).c_str(), nullptr);
      return KyrGlProgram_use(context, "eviction", v, 0, f, 0, 1, nullptr);
    };
    KyrGlProgram held = make(0);
    ASSERT_NE(held.programName, 0u);
    const int idle = 80;  // well beyond what the cache keeps idle
    std::vector<GLuint> names;
    for (int i = 1; i <= idle; ++i) {
      KyrGlProgram program = make(i);
      ASSERT_NE(program.programName, 0u);
      names.push_back(program.programName);
      // Released at once, so each program is already idle when the next is made, and the order of
      // creation is also the order of age.
      KyrGlProgram_disuse(program);
    }
    KyrGlProgram last = make(idle + 1);  // lets the cache evict
    EXPECT_TRUE(glIsProgram(held.programName));
    EXPECT_EQ(make(0).programName, held.programName);  // still the cached one
    // Gives back the use taken by `make(0)` just above. The first hold stays until the end of the
    // test, which is why `held` is disused twice.
    KyrGlProgram_disuse(held);
    // The newest idle programs are still there; the oldest are gone.
    EXPECT_TRUE(glIsProgram(names.back()));
    // GL may hand a deleted program's name to a new one. If `last` received the oldest name,
    // glIsProgram is true for it although the old program is gone, so that match is discounted
    // here and in the loops below.
    EXPECT_FALSE(glIsProgram(names.front()) && names.front() != last.programName);
    size_t live = 0;
    for (GLuint name : names)
      live += glIsProgram(name) && name != last.programName;
    // At least one of the 80 idle programs must have been deleted; the exact limit is left open.
    EXPECT_LT(live, names.size());
    for (size_t i = 0; i + 1 < names.size(); ++i)  // the kept ones are the newest
      if (glIsProgram(names[i]) && names[i] != last.programName) {
        // Each survivor's successor must survive too, so the kept programs form an unbroken run up
        // to the newest. If number 30 is alive, 31 to 80 must be as well.
        EXPECT_TRUE(glIsProgram(names[i + 1])) << i;
      }
    KyrGlProgram_disuse(held);
    KyrGlProgram_disuse(last);
  });
}

TEST(KyrGlShader, ReportsLinkErrors) {
  KyrShaderIssues issues;
  // Zeroed first, because the assignment in the lambda is skipped if the ASSERT before it fails,
  // and the name is read after the callback.
  KyrGlProgram program{};
  KyrGlContext_perform([&](KyrGlContextObj context) {
    // `helper` is declared but has no body. That is legal in a single stage, so the shader
    // compiles and the error appears at link time.
    GLuint v = KyrGlShader_use(context, GL_VERTEX_SHADER,
                               "#version 120\nvoid helper();\nvoid main() { helper(); gl_Position = vec4(0.); }\n",
                               &issues);
    GLuint f = KyrGlShader_use(context, GL_FRAGMENT_SHADER,
                               "#version 120\nvoid main() { gl_FragColor = vec4(1.); }\n", &issues);
    ASSERT_NE(v, 0u);
    program = KyrGlProgram_use(context, "broken", v, 0, f, 0, 1, &issues);
  });
  EXPECT_EQ(program.programName, 0u);
  EXPECT_FALSE(issues.isEmpty());
}

// No context is entered here: the constructor itself expands the includes, as plain text work. An
// empty geometry source stays empty, so a file without that stage can still be told apart.
TEST(KyrGlShader, ExpandsIncludesForShaderFiles) {
  KyrShaderFile file("Test", "#version 120\n#include \"KyrGlslProjection.glsl\"\nvoid main() {}\n", "",
                     "#version 120\nvoid main() {}\n");
  EXPECT_EQ(file.name, "Test");
  EXPECT_NE(file.expandedVertexSource.find("KyrGlsl_projectPosition"), std::string::npos);
  EXPECT_EQ(file.expandedVertexSource.find("#include"), std::string::npos);
  EXPECT_TRUE(file.expandedGeometrySource.empty());
  EXPECT_NE(file.expandedFragmentSource.find("void main"), std::string::npos);
}

}  // namespace
