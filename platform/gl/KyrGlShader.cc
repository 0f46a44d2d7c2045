// Include expansion, stage compilation, program linking and their caches.

#include "platform/gl/KyrGlShader.h"

#include "common/KyrLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>

// The include files, built into the library from platform/gl/glsl/.
struct KyrGlslFile {
  const char *name;
  const char *text;
};
extern const KyrGlslFile KyrGlslFiles[];
extern const size_t KyrGlslFileCount;

namespace {

// Include expansion.

constexpr int maximumIncludeDepth = 16;

struct SourceLine {
  std::string text;
  int file;  ///< 0: the stage's own source; n: the n-th included file
  int line;  ///< 1-based line within that file
};

struct Expansion {
  std::vector<SourceLine> lines;
  std::vector<std::string> files;  ///< names of included files, file n at index n - 1
};

std::string_view trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\f\v");
  if (begin == std::string_view::npos)
    return {};
  size_t end = text.find_last_not_of(" \t\r\f\v");
  return text.substr(begin, end - begin + 1);
}

// The file name of a line holding #include "name", or false.
bool parseInclude(std::string_view line, std::string *name) {
  std::string_view t = trimmed(line);
  if (t.empty() || t[0] != '#')
    return false;
  t = trimmed(t.substr(1));
  if (t.substr(0, 7) != "include")
    return false;
  t = trimmed(t.substr(7));
  if (t.size() < 2 || t[0] != '"')
    return false;
  size_t close = t.find('"', 1);
  if (close == std::string_view::npos)
    return false;
  *name = std::string(t.substr(1, close - 1));
  return true;
}

// The number of a line holding #line N, or -1.
long parseLineDirective(std::string_view line) {
  std::string_view t = trimmed(line);
  if (t.empty() || t[0] != '#')
    return -1;
  t = trimmed(t.substr(1));
  if (t.substr(0, 4) != "line" || t.size() < 5 || (t[4] != ' ' && t[4] != '\t'))
    return -1;
  t = trimmed(t.substr(4));
  long number = 0;
  size_t i = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
    number = number * 10 + (t[i] - '0');
  return i ? number : -1;
}

bool isVersionDirective(std::string_view line) {
  std::string_view t = trimmed(line);
  if (t.empty() || t[0] != '#')
    return false;
  return trimmed(t.substr(1)).substr(0, 7) == "version";
}

void reportProblem(KyrShaderIssues *issues, KyrShaderFile::Stage stage, int line,
                   const std::string &message) {
  if (issues)
    issues->addIssue(stage, line, message);
  else
    KYR_LOG("Error in %s shader, line %d: %s", KyrShaderFile::stageName(stage), line,
            message.c_str());
}

bool expandInto(Expansion &expansion, std::string_view source, int file,
                std::vector<std::string> &includeStack, KyrShaderFile::Stage stage,
                KyrShaderIssues *issues) {
  bool ok = true;
  int lineNumber = 0;
  size_t position = 0;
  while (position < source.size()) {
    size_t end = source.find('\n', position);
    if (end == std::string_view::npos)
      end = source.size();
    std::string_view line = source.substr(position, end - position);
    position = end + 1;
    ++lineNumber;

    std::string name;
    if (!parseInclude(line, &name)) {
      expansion.lines.push_back({std::string(line), file, lineNumber});
      continue;
    }
    const char *text = KyrGlShader_getIncludeFile(name.c_str());
    std::string where = file == 0 ? std::string() : " (in \"" + expansion.files[file - 1] + "\")";
    int problemLine = file == 0 ? lineNumber : KyrShaderIssues::NoLine;
    if (!text) {
      reportProblem(issues, stage, problemLine, "Unknown include file \"" + name + "\"." + where);
      ok = false;
      continue;
    }
    bool recursive = false;
    for (const std::string &open : includeStack)
      recursive |= open == name;
    if (recursive || includeStack.size() >= size_t(maximumIncludeDepth)) {
      reportProblem(issues, stage, problemLine, "Recursive include of \"" + name + "\"." + where);
      ok = false;
      continue;
    }
    expansion.files.push_back(name);
    int included = int(expansion.files.size());
    includeStack.push_back(name);
    ok &= expandInto(expansion, text, included, includeStack, stage, issues);
    includeStack.pop_back();
  }
  return ok;
}

struct Version {
  int number = 110;
  bool directLineNumbers = false;  ///< #line N numbers the next line N (else N + 1)
};

Version parseVersion(std::string_view line) {
  Version version;
  std::string_view t = trimmed(trimmed(trimmed(line).substr(1)).substr(7));
  version.number = atoi(std::string(t).c_str());
  bool es = t.find("es") != std::string_view::npos;
  version.directLineNumbers = es || version.number >= 330;
  return version;
}

std::string assemble(Expansion &expansion, KyrShaderFile::Stage stage) {
  int versionIndex = -1;
  for (size_t i = 0; i < expansion.lines.size(); ++i)
    if (isVersionDirective(expansion.lines[i].text)) {
      versionIndex = int(i);
      break;
    }
  Version version;
  std::string out;
  if (versionIndex >= 0)
    version = parseVersion(expansion.lines[versionIndex].text);
  if (stage == KyrShaderFile::Geometry && version.number < 150) {
    // Mesa has no GLSL 1.20 geometry stages; 1.50 compatibility ones link with 1.20 stages.
    const char *upgraded = "#version 150 compatibility";
    if (versionIndex >= 0)
      expansion.lines[versionIndex].text = upgraded;
    else
      out += std::string(upgraded) + "\n";
    version = parseVersion(upgraded);
  }
  const int lineOffset = version.directLineNumbers ? 0 : 1;

  int previousFile = versionIndex >= 0 ? 0 : -1;
  long previousNumber = 0;
  long mainDelta = 0;  // the author's #line directives move the stage's own numbers by this
  for (size_t i = 0; i < expansion.lines.size(); ++i) {
    const SourceLine &line = expansion.lines[i];
    long number = line.file == 0 ? line.line + mainDelta : line.line;
    bool afterVersion = int(i) > versionIndex;
    if (afterVersion && (line.file != previousFile || number != previousNumber + 1)) {
      out += "#line " + std::to_string(number - lineOffset) + " " + std::to_string(line.file) + "\n";
    }
    out += line.text;
    out += '\n';
    previousFile = line.file;
    previousNumber = number;
    long directive = line.file == 0 ? parseLineDirective(line.text) : -1;
    if (directive >= 0) {
      mainDelta = directive + lineOffset - (line.line + 1);
      previousNumber = directive + lineOffset - 1;
    }
    // The compiler counts from the version line on as it likes; renumber what follows.
    if (int(i) == versionIndex)
      previousFile = -1;
  }
  return out;
}

// Compiler messages.

// Adds each line of an info log as an issue; lines of included files name the file.
void reportLog(const char *log, KyrShaderFile::Stage stage, const std::vector<std::string> &files,
               KyrShaderIssues *issues, const char *description) {
  const char *p = log;
  while (*p) {
    const char *end = strchr(p, '\n');
    std::string line(p, end ? size_t(end - p) : strlen(p));
    p = end ? end + 1 : p + line.size();
    if (trimmed(line).empty())
      continue;

    int sourceString = 0, lineNumber = KyrShaderIssues::NoLine, column = 0, consumed = 0;
    std::string message = line;
    if (sscanf(line.c_str(), "%d:%d(%d): %n", &sourceString, &lineNumber, &column, &consumed) == 3 &&
        consumed > 0) {
      message = line.substr(consumed);  // Mesa: "0:12(3): error: ..."
    } else if (sscanf(line.c_str(), "%d(%d) : %n", &sourceString, &lineNumber, &consumed) == 2 &&
               consumed > 0) {
      message = line.substr(consumed);  // NVIDIA: "0(12) : error C0000: ..."
    } else {
      lineNumber = KyrShaderIssues::NoLine;
      sourceString = 0;
    }
    if (sourceString > 0) {
      std::string file = size_t(sourceString) <= files.size()
                             ? "\"" + files[sourceString - 1] + "\""
                             : "included file " + std::to_string(sourceString);
      message = "in " + file + ", line " + std::to_string(lineNumber) + ": " + message;
      lineNumber = KyrShaderIssues::NoLine;
    }
    std::string where = description ? std::string("'") + description + "' " : std::string();
    where += KyrShaderFile::stageName(stage);
    where += " shader";
    if (lineNumber != KyrShaderIssues::NoLine)
      where += ", line " + std::to_string(lineNumber);
    if (issues)
      issues->addIssue(stage, lineNumber, message);
    else
      KYR_LOG("%s: %s", where.c_str(), message.c_str());
  }
}

KyrShaderFile::Stage stageOf(GLenum stage) {
  switch (stage) {
    case GL_GEOMETRY_SHADER: return KyrShaderFile::Geometry;
    case GL_FRAGMENT_SHADER: return KyrShaderFile::Fragment;
    default: return KyrShaderFile::Vertex;
  }
}

// Caches.

// Unheld programs and unused stages kept for reuse; older ones are deleted.
constexpr size_t idleProgramsKept = 32;
constexpr size_t idleStagesKept = 64;

struct StageEntry {
  GLuint name;
  int programs;  ///< programs linked from it
  uint64_t lastUse;
};

using ProgramKey = std::tuple<GLuint, GLuint, GLuint>;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

}  // namespace

struct KyrGlProgramRecord {
  GLuint program;
  ProgramKey stages;
  int holders;
  uint64_t lastUse;
  std::unordered_map<std::string, GLint, StringHash, std::equal_to<>> locations;
};

namespace {

struct Caches {
  std::mutex mutex;  ///< the caches are read in GL blocks, but programs are let go anywhere
  std::unordered_map<std::string, StageEntry> stages;  ///< by stage letter + source
  std::map<ProgramKey, KyrGlProgramRecord *> programs;
  uint64_t clock = 0;
};

Caches &caches() {
  static auto *instance = new Caches;
  return *instance;
}

// Deletes the oldest idle programs and stages beyond what is kept. Inside a GL block, with
// the cache mutex held.
void evictIdle(Caches &c) {
  std::vector<std::pair<uint64_t, ProgramKey>> idlePrograms;
  for (const auto &[key, record] : c.programs)
    if (record->holders <= 0)
      idlePrograms.push_back({record->lastUse, key});
  if (idlePrograms.size() > idleProgramsKept) {
    std::sort(idlePrograms.begin(), idlePrograms.end());
    for (size_t i = 0; i + idleProgramsKept < idlePrograms.size(); ++i) {
      KyrGlProgramRecord *record = c.programs[idlePrograms[i].second];
      c.programs.erase(idlePrograms[i].second);
      glDeleteProgram(record->program);
      auto [v, g, f] = record->stages;
      for (GLuint stage : {v, g, f})
        for (auto &[source, entry] : c.stages)
          if (entry.name == stage && stage != 0)
            --entry.programs;
      delete record;
    }
  }

  std::vector<std::pair<uint64_t, const std::string *>> idleStages;
  for (const auto &[source, entry] : c.stages)
    if (entry.programs <= 0)
      idleStages.push_back({entry.lastUse, &source});
  if (idleStages.size() > idleStagesKept) {
    std::sort(idleStages.begin(), idleStages.end());
    std::vector<std::string> victims;
    for (size_t i = 0; i + idleStagesKept < idleStages.size(); ++i)
      victims.push_back(*idleStages[i].second);
    for (const std::string &source : victims) {
      glDeleteShader(c.stages[source].name);
      c.stages.erase(source);
    }
  }
}

}  // namespace

// KyrShaderFile and KyrShaderIssues.

KyrShaderFile::KyrShaderFile(std::string shaderName, const std::string &vertexSource,
                             const std::string &geometrySource, const std::string &fragmentSource)
    : name(std::move(shaderName)) {
  if (!vertexSource.empty())
    KyrGlShader_expandIncludes(vertexSource, Vertex, &expandedVertexSource, nullptr);
  if (!geometrySource.empty())
    KyrGlShader_expandIncludes(geometrySource, Geometry, &expandedGeometrySource, nullptr);
  if (!fragmentSource.empty())
    KyrGlShader_expandIncludes(fragmentSource, Fragment, &expandedFragmentSource, nullptr);
}

const char *KyrShaderFile::stageName(Stage stage) {
  switch (stage) {
    case Vertex: return "vertex";
    case Geometry: return "geometry";
    case Fragment: return "fragment";
  }
  return "unknown";
}

void KyrShaderIssues::addIssue(KyrShaderFile::Stage stage, int line, const std::string &message) {
  issues.push_back({stage, line, message});
}

std::string KyrShaderIssues::getText() const {
  std::string text;
  for (const Issue &issue : issues) {
    text += KyrShaderFile::stageName(issue.stage);
    text += " shader";
    if (issue.line != NoLine)
      text += ", line " + std::to_string(issue.line);
    text += ": " + issue.message + "\n";
  }
  return text;
}

// Includes.

const char *KyrGlShader_getIncludeFile(const char *name) {
  if (!name)
    return nullptr;
  for (size_t i = 0; i < KyrGlslFileCount; ++i)
    if (strcmp(KyrGlslFiles[i].name, name) == 0)
      return KyrGlslFiles[i].text;
  return nullptr;
}

bool KyrGlShader_expandIncludes(const std::string &source, KyrShaderFile::Stage stage,
                                std::string *expanded, KyrShaderIssues *issues) {
  Expansion expansion;
  std::vector<std::string> includeStack;
  bool ok = expandInto(expansion, source, 0, includeStack, stage, issues);
  if (expanded)
    *expanded = assemble(expansion, stage);
  return ok;
}

// Stages.

GLuint KyrGlShader_use(KyrGlContextObj, GLenum stage, const char *source, KyrShaderIssues *issues) {
  if (!source)
    return 0;
  KyrShaderFile::Stage fileStage = stageOf(stage);
  Expansion expansion;
  std::vector<std::string> includeStack;
  if (!expandInto(expansion, source, 0, includeStack, fileStage, issues))
    return 0;
  std::string text = assemble(expansion, fileStage);

  Caches &c = caches();
  std::string key = std::to_string(stage) + ":" + text;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.stages.find(key);
    if (it != c.stages.end()) {
      it->second.lastUse = ++c.clock;
      return it->second.name;
    }
  }

  GLuint shader = glCreateShader(stage);
  if (!shader) {
    reportProblem(issues, fileStage, KyrShaderIssues::NoLine, "OpenGL couldn't make a shader.");
    return 0;
  }
  const char *sources[] = {text.c_str()};
  glShaderSource(shader, 1, sources, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE, logLength = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  if (!compiled || (logLength > 1 && KyrIsDebugEnabled())) {
    std::string log(size_t(std::max(logLength, 1)), '\0');
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    if (!compiled) {
      if (trimmed(log.c_str()).empty())
        log = "The shader didn't compile (no message).";
      reportLog(log.c_str(), fileStage, expansion.files, issues, nullptr);
    } else {
      KYR_LOG("%s shader compiled with messages:\n%s", KyrShaderFile::stageName(fileStage),
              log.c_str());
    }
  }
  if (!compiled) {
    glDeleteShader(shader);
    return 0;
  }

  std::lock_guard<std::mutex> lock(c.mutex);
  c.stages[key] = {shader, 0, ++c.clock};
  evictIdle(c);
  return shader;
}

// Programs.

KyrGlProgram KyrGlProgram_use(KyrGlContextObj, const char *description, GLuint vertex,
                              GLuint geometry, GLuint fragment, int, int, KyrShaderIssues *issues) {
  if (!vertex)
    return {};
  Caches &c = caches();
  ProgramKey key{vertex, geometry, fragment};
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.programs.find(key);
    if (it != c.programs.end()) {
      ++it->second->holders;
      it->second->lastUse = ++c.clock;
      return {it->second->program, it->second};
    }
  }

  GLuint program = glCreateProgram();
  for (GLuint stage : {vertex, geometry, fragment})
    if (stage)
      glAttachShader(program, stage);
  // Compatibility contexts draw nothing unless generic attribute 0 is enabled; every program
  // feeds its position there.
  glBindAttribLocation(program, 0, "position");
  glLinkProgram(program);
  GLint linked = GL_FALSE, logLength = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    std::string log(size_t(std::max(logLength, 1)), '\0');
    glGetProgramInfoLog(program, logLength, nullptr, log.data());
    if (trimmed(log.c_str()).empty())
      log = "The program didn't link (no message).";
    reportLog(log.c_str(), KyrShaderFile::Fragment, {}, issues,
              description ? description : "program");
    glDeleteProgram(program);
    return {};
  }

  auto *record = new KyrGlProgramRecord{program, key, 1, 0, {}};
  std::lock_guard<std::mutex> lock(c.mutex);
  record->lastUse = ++c.clock;
  c.programs[key] = record;
  for (GLuint stage : {vertex, geometry, fragment})
    for (auto &[source, entry] : c.stages)
      if (stage && entry.name == stage)
        ++entry.programs;
  evictIdle(c);
  return {program, record};
}

void KyrGlProgram_disuse(KyrGlProgram program) {
  if (!program.uniformLocations)
    return;
  Caches &c = caches();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (--program.uniformLocations->holders < 0) {
    KYR_LOG("Error: Program %u was let go more often than it was taken.", program.programName);
    program.uniformLocations->holders = 0;
  }
}

GLint KyrGlProgram_getUniformLocation(KyrGlProgram program, const char *name) {
  if (!program.programName || !name)
    return -1;
  if (!program.uniformLocations)
    return glGetUniformLocation(program.programName, name);
  auto &locations = program.uniformLocations->locations;
  auto it = locations.find(std::string_view(name));
  if (it != locations.end())
    return it->second;
  GLint location = glGetUniformLocation(program.programName, name);
  locations.emplace(name, location);
  return location;
}
