#pragma once
// Compiling shader stages and linking programs, with the library's GLSL include files.
//
// Before a stage compiles, each line of its source that holds #include followed by a quoted
// file name is replaced by that include file (platform/gl/glsl/, built into the library).
// The expansion keeps the compiler's line numbers those of the source as written (#line
// directives around every included file), so reported issues name the author's lines; issues
// inside an included file name the file. A geometry stage written for GLSL 1.20 (or without
// a version) is compiled as GLSL 1.50 compatibility, which links with 1.20 vertex and
// fragment stages.
//
// Compiled stages and linked programs are cached by their sources and shared. A program is
// held by whoever asked for it with KyrGlProgram_use until they call KyrGlProgram_disuse;
// programs nobody holds are kept for a while for reuse, then deleted.

#include "platform/gl/KyrGlContext.h"

#include <string>
#include <vector>

/// A shader made of up to three stages, with its includes expanded.
class KyrShaderFile {
 public:
  enum Stage { Vertex = 0, Geometry = 1, Fragment = 2 };

  /// Expands the includes of each non-empty source; problems are logged.
  KyrShaderFile(std::string name, const std::string &vertexSource,
                const std::string &geometrySource, const std::string &fragmentSource);

  std::string name;
  std::string expandedVertexSource;
  std::string expandedGeometrySource;
  std::string expandedFragmentSource;

  /// "vertex", "geometry" or "fragment".
  static const char *stageName(Stage stage);
};

/// Messages of compiling and linking, per stage and line.
class KyrShaderIssues {
 public:
  static constexpr int NoLine = -1;

  struct Issue {
    KyrShaderFile::Stage stage;
    int line;  ///< 1-based line of the stage's source, or NoLine
    std::string message;
  };

  void addIssue(KyrShaderFile::Stage stage, int line, const std::string &message);
  const std::vector<Issue> &getIssues() const { return issues; }
  bool isEmpty() const { return issues.empty(); }
  /// One issue per line: "fragment shader, line 3: message" (or without the line).
  std::string getText() const;

 private:
  std::vector<Issue> issues;
};

struct KyrGlProgramRecord;

/// A linked program: its GL name (0 when linking failed) and its uniform-location cache.
struct KyrGlProgram {
  GLuint programName = 0;
  KyrGlProgramRecord *uniformLocations = nullptr;
};

/// The text of an include file, or NULL when the library has none of that name.
const char *KyrGlShader_getIncludeFile(const char *name);

/// `source` with its includes expanded for `stage` (see above); false (with the problems
/// added to `issues`, or logged without them) when an include can't be resolved.
bool KyrGlShader_expandIncludes(const std::string &source, KyrShaderFile::Stage stage,
                                std::string *expanded, KyrShaderIssues *issues);

/// A compiled stage (GL_VERTEX_SHADER, GL_GEOMETRY_SHADER or GL_FRAGMENT_SHADER) for the
/// source; 0 on failure, with the compiler's messages added to `issues` (logged without).
GLuint KyrGlShader_use(KyrGlContextObj context, GLenum stage, const char *source,
                       KyrShaderIssues *issues);

/// The program linked from the stages (geometry 0: none), held for the caller. The element
/// assembly method and the expected output primitive count describe what the geometry stage
/// takes and gives; GLSL 1.50 geometry stages declare both themselves. `description` names
/// the program in messages. A failed link gives program name 0, with the linker's messages
/// added to `issues` (logged without).
KyrGlProgram KyrGlProgram_use(KyrGlContextObj context, const char *description, GLuint vertex,
                              GLuint geometry, GLuint fragment, int elementAssemblyMethod,
                              int expectedOutputPrimitiveCount, KyrShaderIssues *issues);

/// The holder of a program from KyrGlProgram_use no longer needs it. Any thread.
void KyrGlProgram_disuse(KyrGlProgram program);

/// The uniform's location, -1 when the program has no such (active) uniform. Cached.
GLint KyrGlProgram_getUniformLocation(KyrGlProgram program, const char *name);
