// Image macros: turning IMG_PIXEL and friends into sampler calls of the right kind.

#include "type/KyrShader.h"

#include "common/KyrLog.h"

#include <cstring>
#include <map>

namespace {

// Tests a fixed set of characters, so the result doesn't depend on the locale as that of
// std::isspace does.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Callers that pass no issue list, such as KyrShader_activate, still get their messages in the
// log.
void report(KyrShaderIssues *issues, KyrShaderFile::Stage stage, const std::string &message) {
  if (issues)
    issues->addIssue(stage, KyrShaderIssues::NoLine, message);
  else
    KYR_LOG("%s", message.c_str());
}

// The target of the image the shader's uniform of that name holds (recorded in the entry as
// the target it was expanded for), or 0 when it holds none.
uint32_t targetOfImage(KyrShader shader, const std::string &name) {
  // Recording the target is what later lets a changed image trigger a recompile. Without an image
  // the entry's recorded target stays as it was, and the 0 returned leads to the 2D functions.
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    KyrShaderUniformEntry &entry = shader->uniforms[i];
    if (entry.kind == KyrShaderUniformKind_Image && entry.value.image && name == entry.name) {
      entry.compiledTextureTarget = uint32_t(entry.value.image->glTextureTarget);
      return entry.compiledTextureTarget;
    }
  }
  return 0;
}

}  // namespace

// Rewrites each use of one macro in place. With a 2D image, IMG_PIXEL(photo, p) becomes
// VVSAMPLER_2DBYPIXEL(photo, _photo_imgRect, _photo_imgSize, _photo_flip, p), and
// IMG_THIS_PIXEL(photo) becomes texture2D(photo, isf_FragNormCoord).
void KyrShader_replaceImageMacro(KyrShader shader, std::string &source, KyrShaderImageTargets &images,
                                 const char *macroName, bool wholeImage, const char *function2d,
                                 const char *functionRectangle, KyrShaderFile::Stage stage,
                                 KyrShaderIssues *issues) {
  const size_t macroLength = strlen(macroName);
  size_t position = 0;
  while ((position = source.find(macroName, position)) != std::string::npos) {
    size_t open = position + macroLength;
    while (open < source.size() && isSpace(source[open]))
      ++open;
    // A malformed use is reported and stepped over, so the search moves on and later uses are
    // still expanded.
    if (open >= source.size() || source[open] != '(') {
      report(issues, stage, std::string("Syntax error in ") + macroName + ": expected '('.");
      position += macroLength;
      continue;
    }
    const char terminator = wholeImage ? ')' : ',';
    size_t close = source.find(terminator, open + 1);
    if (close == std::string::npos) {
      report(issues, stage, std::string("Syntax error in ") + macroName + ": expected '" +
                                terminator + "'.");
      position += macroLength;
      continue;
    }
    std::string name = source.substr(open + 1, close - open - 1);
    // The arguments go in before the macro's name is replaced, because a replacement of another
    // length would shift the text and make the offset in close wrong.
    source.insert(close, wholeImage ? ", isf_FragNormCoord"
                                    : ", _" + name + "_imgRect, _" + name + "_imgSize, _" + name + "_flip");
    uint32_t target = targetOfImage(shader, name);
    bool rectangle = target == GL_TEXTURE_RECTANGLE;
    // The search resumes at this same position, so a function name must never contain the macro's
    // name, or the loop would not end.
    source.replace(position, macroLength, rectangle ? functionRectangle : function2d);
    images.emplace(name, rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D);
  }
}

// IMG_SIZE(photo) becomes _photo_imgSize, the uniform that is set along with the image. The
// parenthesis must follow the macro's name directly, and a missing closing one ends the
// replacement, leaving the rest of the text as it is.
void KyrShader_replaceSizeMacro(KyrShader, std::string &source, const char *macroName,
                                const char *suffix) {
  const std::string opening = std::string(macroName) + "(";
  size_t position = 0;
  while ((position = source.find(opening, position)) != std::string::npos) {
    size_t close = source.find(')', position + opening.size());
    if (close == std::string::npos)
      return;
    std::string argument = source.substr(position + opening.size(), close - position - opening.size());
    source.replace(position, close + 1 - position, "_" + argument + "_" + suffix);
  }
}

void KyrShader_replaceImageMacros(KyrShader shader, std::string &source, KyrShaderFile::Stage stage,
                                  KyrShaderIssues *issues) {
  if (!shader)
    return;
  // Gathers the images named by the four sampling macros, each with the sampler type it needs. The
  // size macros add nothing to it, so an image used only through IMG_SIZE gets no sampler
  // declaration.
  KyrShaderImageTargets images;
  KyrShader_replaceImageMacro(shader, source, images, "IMG_PIXEL", false, "VVSAMPLER_2DBYPIXEL",
                              "VVSAMPLER_2DRECTBYPIXEL", stage, issues);
  KyrShader_replaceImageMacro(shader, source, images, "IMG_NORM_PIXEL", false, "VVSAMPLER_2DBYNORM",
                              "VVSAMPLER_2DRECTBYNORM", stage, issues);
  KyrShader_replaceImageMacro(shader, source, images, "IMG_THIS_PIXEL", true, "texture2D",
                              "texture2DRect", stage, issues);
  KyrShader_replaceImageMacro(shader, source, images, "IMG_THIS_NORM_PIXEL", true, "texture2D",
                              "texture2DRect", stage, issues);
  KyrShader_replaceSizeMacro(shader, source, "IMG_SIZE", "imgSize");
  KyrShader_replaceSizeMacro(shader, source, "LIST_LENGTH", "length");

  for (const auto &[name, target] : images) {
    // The source declares an image in a comment, as the sampler type isn't known until an image is
    // set. That text now becomes a real declaration: "//uniform KyrImage photo" turns into
    // "uniform sampler2D photo", or sampler2DRect for a rectangle texture.
    const std::string declaration = "//uniform KyrImage " + name;
    size_t at = source.find(declaration);
    if (at == std::string::npos) {
      report(issues, stage, "Unknown image \"" + name + "\".");
      continue;
    }
    source.replace(at, declaration.size(),
                   (target == GL_TEXTURE_RECTANGLE ? "uniform sampler2DRect " : "uniform sampler2D ") + name);
  }
}
