// Scene drawing: the uploaded tree's render lists, and each frame's draw calls with a record of
// the GL state that avoids redundant calls.

#include "common/KyrLog.h"
#include "library/KyrCglPixelFormat.h"
#include "library/KyrImageText.h"
#include "library/KyrSceneRendererInternal.h"
#include "library/KyrSceneText.h"
#include "platform/app/KyrApp.h"
#include "type/KyrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// The setters from here down compare the wanted value with the record and call GL only on a
// difference. The record is all they look at, so a GL call that changes one of these states
// without going through them leaves the record stale, and a later setter may then skip a call that
// was needed.
void setDepthMask(KyrSceneRendererGlState &s, bool wanted) {
  if (s.depthMask != wanted) {
    glDepthMask(wanted ? GL_TRUE : GL_FALSE);
    s.depthMask = wanted;
  }
}

// `recorded` must be the record's own field for this very capability: it is both what the wanted
// value is compared with and what is updated.
void setCapability(bool &recorded, GLenum capability, bool wanted) {
  if (recorded != wanted) {
    if (wanted)
      glEnable(capability);
    else
      glDisable(capability);
    recorded = wanted;
  }
}

void setCullFaceMode(KyrSceneRendererGlState &s, GLenum mode) {
  if (s.cullFaceMode != mode) {
    glCullFace(mode);
    s.cullFaceMode = mode;
  }
}

// One GL call sets all four factors, so a difference in a single one sends them all again.
void setBlendFunction(KyrSceneRendererGlState &s, GLenum sourceRgb, GLenum destinationRgb,
                      GLenum sourceAlpha, GLenum destinationAlpha) {
  if (s.blendSourceRgb != sourceRgb || s.blendDestinationRgb != destinationRgb ||
      s.blendSourceAlpha != sourceAlpha || s.blendDestinationAlpha != destinationAlpha) {
    glBlendFuncSeparate(sourceRgb, destinationRgb, sourceAlpha, destinationAlpha);
    s.blendSourceRgb = sourceRgb;
    s.blendDestinationRgb = destinationRgb;
    s.blendSourceAlpha = sourceAlpha;
    s.blendDestinationAlpha = destinationAlpha;
  }
}

void setBlendEquation(KyrSceneRendererGlState &s, GLenum rgb, GLenum alpha) {
  if (s.blendEquationRgb != rgb || s.blendEquationAlpha != alpha) {
    glBlendEquationSeparate(rgb, alpha);
    s.blendEquationRgb = rgb;
    s.blendEquationAlpha = alpha;
  }
}

// The state every GL block starts in (the GL layer hands contexts out so).
KyrSceneRendererGlState assumedState() {
  // Only fills in the record and makes no GL call. It holds true only if the context really is in
  // this state when the frame begins.
  KyrSceneRendererGlState s;
  s.depthMask = true;
  s.depthTest = false;
  s.cullFace = true;
  s.cullFaceMode = GL_BACK;
  s.blendSourceRgb = s.blendSourceAlpha = GL_ONE;
  s.blendDestinationRgb = s.blendDestinationAlpha = GL_ONE_MINUS_SRC_ALPHA;
  s.blendEquationRgb = s.blendEquationAlpha = GL_FUNC_ADD;
  s.sampleAlphaToCoverage = s.sampleAlphaToOne = false;
  return s;
}

// Goes through the same setters, so only states the frame left different cost a call. The depth
// mask matters beyond drawing: glClear obeys it too, and with the mask off a later depth clear
// would do nothing.
void restoreAssumedState(KyrSceneRendererGlState &s) {
  setDepthMask(s, true);
  setCapability(s.depthTest, GL_DEPTH_TEST, false);
  setCapability(s.cullFace, GL_CULL_FACE, true);
  setCullFaceMode(s, GL_BACK);
  setBlendFunction(s, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  setBlendEquation(s, GL_FUNC_ADD, GL_FUNC_ADD);
  setCapability(s.sampleAlphaToCoverage, GL_SAMPLE_ALPHA_TO_COVERAGE, false);
  setCapability(s.sampleAlphaToOne, GL_SAMPLE_ALPHA_TO_ONE, false);
}

// The item owns its reference to the override shader but not its vertex array, which other items
// with the same mesh and shader may share through the cache.
void freeItem(KyrSceneRendererInternal_object *item) {
  if (item->shaderOverride)
    KyrShader_release(item->shaderOverride);
  delete item;
}

void setUniformMatrix(const KyrGlProgram &program, const char *name, const float *matrix,
                      bool checkLocation) {
  GLint location = KyrGlProgram_getUniformLocation(program, name);
  // GL ignores an upload to location -1 without an error, so the check only saves the call.
  if (location != -1 || !checkLocation)
    glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

GLint uniformLocation(const KyrGlProgram &program, const char *name) {
  return KyrGlProgram_getUniformLocation(program, name);
}

// A light's colour as the lit shaders take it: linear (gamma 2.2) and premultiplied.
void linearColor(KyrColor c, float *out) {
  // The power is applied before the multiplication by alpha, and alpha itself stays linear. A red
  // of 0.5 with alpha 1 gives about 0.218; with alpha 0.5 it gives about 0.109.
  out[0] = float(pow(c.r, 2.2) * c.a);
  out[1] = float(pow(c.g, 2.2) * c.a);
  out[2] = float(pow(c.b, 2.2) * c.a);
  out[3] = c.a;
}

// "pointLights[" + index + "].color". The buffer holds any index.
constexpr size_t uniformNameSize = 64;
// The longest name in use takes 12 characters of prefix, up to 20 digits and 12 of suffix, 45
// bytes with the terminator. The result is the caller's buffer, which the next call overwrites, so
// each name has to be looked up before the next one is built.
const char *KyrSceneRenderer_addUniformSuffix(char *buffer, const char *prefix, uint64_t index,
                                              const char *suffix) {
  snprintf(buffer, uniformNameSize, "%s%llu%s", prefix, (unsigned long long)index, suffix);
  return buffer;
}

void setLightUniforms(const KyrGlProgram &program, KyrList_KyrSceneObject lights,
                      const char *countName, const char *prefix, bool spot) {
  GLint countLocation = uniformLocation(program, countName);
  // A program without the count uniform is taken as unlit by this kind of light, which saves all
  // the name building and look-ups below.
  if (countLocation == -1)
    return;
  uint64_t count = KyrListGetCount_KyrSceneObject(lights);
  glUniform1i(countLocation, GLint(count));
  char name[uniformNameSize];
  for (uint64_t i = 0; i < count; ++i) {
    // The list counts from 1 and the shader's array from 0: the light at list position 1 fills
    // "pointLights[0]".
    KyrSceneObject light = KyrListGetValue_KyrSceneObject(lights, i + 1);
    float color[4];
    linearColor(KyrSceneObject_getLightColor(light), color);
    glUniform4fv(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].color")),
                 1, color);
    // Brightness goes through the same 2.2 power as the colour: 0.5 arrives as about 0.218, while
    // 1 stays 1.
    glUniform1f(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].brightness")),
                float(pow(KyrSceneObject_getLightBrightness(light), 2.2)));
    KyrPoint3d position = KyrSceneObject_getTranslation(light);
    glUniform3f(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].position")),
                position.x, position.y, position.z);
    // Direction and cone exist for spot lights only; the other fields are common to both kinds.
    if (spot) {
      KyrPoint3d direction = KyrTransform_getDirection(KyrSceneObject_getTransform(light));
      glUniform3f(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].direction")),
                  direction.x, direction.y, direction.z);
      glUniform1f(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].cone")),
                  KyrSceneObject_getLightCone(light));
    }
    glUniform1f(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].range")),
                KyrSceneObject_getLightRange(light));
    glUniform1f(uniformLocation(program, KyrSceneRenderer_addUniformSuffix(name, prefix, i, "].sharpness")),
                KyrSceneObject_getLightSharpness(light));
  }
}

// Replaces the uploaded tree by the pending one. The old render lists and vertex arrays go first,
// then the camera is found, because the sorting below measures from it, and only then is the tree
// walked. Needs a current GL context, as vertex arrays are deleted and made on the way.
void KyrSceneRenderer_uploadSceneObjects(KyrSceneRenderer r, KyrGlContextObj context) {
  if (r->rootSceneObjectSet) {
    KyrSceneRenderer_cleanupRenderLists(r);
    KyrSceneRenderer_cleanupMeshShaderItems(r, context);
    // Alive until the frame ends: the last frame's entries point into it.
    KyrSceneObject_release(r->previousRootSceneObject);
    // The old root's reference moves here rather than being dropped; KyrSceneRenderer_endFrame
    // releases it.
    r->previousRootSceneObject = r->rootSceneObject;
    KyrList_KyrSceneObject_release(r->pointLights);
    KyrList_KyrSceneObject_release(r->spotLights);
    r->pointLights = r->spotLights = nullptr;
  }
  r->rootSceneObject = r->pendingRootSceneObject;
  KyrSceneObject_retain(r->rootSceneObject);
  r->rootSceneObjectSet = true;

  KyrSceneRenderer_findCameraOrDefault(r);
  KyrPoint3d cameraPosition = KyrSceneObject_getTranslation(r->camera);

  // Depth-first pre-order, children in list order.
  std::deque<KyrSceneRenderer_TreeRenderState> work;
  KyrSceneRenderer_TreeRenderState first;
  first.sceneObject = r->rootSceneObject;
  // Each entry on the work list owns its item. It passes to a render list, where
  // KyrSceneRenderer_cleanupRenderLists frees it, or is freed in this loop; no path may drop an
  // entry without one of the two.
  first.item = new KyrSceneRendererInternal_object;
  KyrTransform_getMatrix(KyrTransform_makeIdentity(), first.modelviewMatrix);
  work.push_back(first);
  while (!work.empty()) {
    KyrSceneRenderer_TreeRenderState entry = work.front();
    work.pop_front();
    // The root may be NULL, in which case the lists end up empty and the frame draws no objects.
    if (!entry.sceneObject) {
      delete entry.item;
      continue;
    }
    float own[16], composite[16];
    KyrTransform_getMatrix(KyrSceneObject_getTransform(entry.sceneObject), own);
    // On arrival entry.modelviewMatrix holds the parent's composite (identity for the root); from
    // here on it holds this object's own, which is also what its children start from.
    KyrTransform_multiplyMatrices4x4(own, entry.modelviewMatrix, composite);
    std::copy(composite, composite + 16, entry.modelviewMatrix);

    // An object without a mesh or shader gives false and is not listed, but its children are still
    // visited below, so a mere group passes its transform on.
    if (KyrSceneRenderer_uploadSceneObject(r, entry.sceneObject, entry.item, context, true)) {
      // Without a depth buffer everything goes into opaqueList, see-through objects too, and stays
      // in tree order: what lies over what is then decided by drawing order alone.
      if (r->depthBufferInUse && !KyrShader_isOpaque(KyrSceneObject_getShader(entry.sceneObject)))
        r->transparentList.push_back(entry);
      else
        r->opaqueList.push_back(entry);
    } else {
      freeItem(entry.item);
    }

    KyrList_KyrSceneObject children = KyrSceneObject_getChildObjects(entry.sceneObject);
    // Pushing to the front in reverse leaves the first child foremost. With children A, B, C the
    // pushes are C, B, A; A is taken next, and its own children go in ahead of B. Counting down to
    // 1 also keeps the unsigned index from wrapping when there are no children.
    for (uint64_t i = KyrListGetCount_KyrSceneObject(children); i >= 1; --i) {
      KyrSceneRenderer_TreeRenderState child;
      child.sceneObject = KyrListGetValue_KyrSceneObject(children, i);
      child.item = new KyrSceneRendererInternal_object;
      std::copy(composite, composite + 16, child.modelviewMatrix);
      work.push_front(child);
    }
  }

  if (r->depthBufferInUse) {
    // Measured to the object's origin, the translation part of its composite matrix, and not to
    // its nearest vertex.
    auto distance = [&](const KyrSceneRenderer_TreeRenderState &e) {
      float dx = e.modelviewMatrix[12] - cameraPosition.x, dy = e.modelviewMatrix[13] - cameraPosition.y,
            dz = e.modelviewMatrix[14] - cameraPosition.z;
      return sqrtf(dx * dx + dy * dy + dz * dz);
    };
    // Opaque entries go near to far, so the depth test can reject hidden fragments early; the
    // see-through ones go far to near, so each blends over what is behind it. A stable sort keeps
    // tree order between entries at equal distance, so their order does not flicker from upload to
    // upload.
    std::stable_sort(r->opaqueList.begin(), r->opaqueList.end(),
                     [&](const auto &a, const auto &b) { return distance(a) < distance(b); });
    std::stable_sort(r->transparentList.begin(), r->transparentList.end(),
                     [&](const auto &a, const auto &b) { return distance(a) > distance(b); });
  }

  KyrSceneObject_findLights(r->rootSceneObject, &r->ambientColor, &r->ambientBrightness,
                            &r->pointLights, &r->spotLights);
  // These references last until the next upload releases the lists.
  KyrList_KyrSceneObject_retain(r->pointLights);
  KyrList_KyrSceneObject_retain(r->spotLights);
  // Cleared last. Until another root is handed over, KyrSceneRenderer_beginFrame skips this whole
  // function and the lists are used again as they are.
  r->pendingRootSceneObjectChanged = false;
}

// Where an entry's triangles can land on the target, from its mesh's positions through the
// model-view, camera and projection matrices. Only for triangles placed by the stock
// projection of the model-view matrix: another vertex program or a geometry stage may put them
// anywhere, and the fisheye projection bends them.
bool entryBounds(KyrSceneRenderer r, KyrMesh mesh, KyrShader shader, KyrSceneRendererDrawnEntry *d) {
  // Points and lines cover pixels by their size or width, which the positions alone do not tell,
  // so only triangle modes get a box.
  GLenum mode = KyrMesh_getGlMode(mesh);
  if (mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN)
    return false;
  if (KyrSceneObject_getType(r->camera) == KyrSceneObjectSubType_RizezodCamera)
    return false;
  const KyrShaderSlot &slot = shader->triangleProgram;
  if (!KyrText_isEmpty(slot.geometrySource) || !slot.vertexSource)
    return false;
  const char *placement = "gl_Position = KyrGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));";
  // The stock placement has to be the first mention of gl_Position in the source and the only one.
  // A program that places the vertex this way and then shifts gl_Position in a second statement is
  // refused.
  const char *found = strstr(slot.vertexSource, placement);
  if (!found || strstr(slot.vertexSource, "gl_Position") != found ||
      strstr(found + 1, "gl_Position"))
    return false;
  // Unlit: the lights are not compared between frames.
  if (slot.fragmentSource && (strstr(slot.fragmentSource, "Light") || strstr(slot.fragmentSource, "ambient")))
    return false;
  // The box is worked out from the CPU copy of the positions; a mesh that has none stays
  // unbounded.
  unsigned int vertexCount = 0;
  float *positions = nullptr;
  KyrMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!positions || !vertexCount)
    return false;
  // Column-major, as the matrices go to GL.
  auto apply = [](const float *m, const float *v, float *out) {
    // `out` is written while `v` is still being read, so the two must be different arrays, as a, b
    // and c are below.
    for (int i = 0; i < 4; ++i)
      out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
  };
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (unsigned int i = 0; i < vertexCount; ++i) {
    float v[4] = {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2], 1}, a[4], b[4], c[4];
    apply(d->modelviewMatrix, v, a);
    apply(r->cameraMatrixInverse, a, b);
    apply(r->projectionMatrix, b, c);
    // Written as a negated comparison so that a NaN is refused as well. A single such vertex gives
    // up the box for the whole entry.
    if (!(c[3] > 1e-6f))
      return false;  // behind the eye: clipped, not bounded by its corners
    minX = std::min(minX, c[0] / c[3]);
    maxX = std::max(maxX, c[0] / c[3]);
    minY = std::min(minY, c[1] / c[3]);
    maxY = std::max(maxY, c[1] / c[3]);
  }
  // Very large coordinates can overflow to infinity, and casting such a value to int would be
  // undefined.
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
    return false;
  // Whole pixels with a margin of two: a sample on an edge belongs to the pixel either side.
  const double w = r->viewportWidth, h = r->viewportHeight;
  // Maps -1..1 to 0..size. On a target 800 wide, minX -0.5 gives 200 and left 198; maxX 0.25 gives
  // 500 and right 502. Rows count from the bottom, as in GL.
  auto pixel = [](double ndc, double size) { return (double(ndc) * 0.5 + 0.5) * size; };
  // Clamping makes an entry wholly off the target empty: with minX 2 and maxX 3 on a width of 800,
  // left and right both become 800. KyrSceneRenderer_getDamage skips such boxes.
  d->left = int(std::clamp(std::floor(pixel(minX, w)) - 2, 0.0, w));
  d->right = int(std::clamp(std::ceil(pixel(maxX, w)) + 2, 0.0, w));
  d->bottom = int(std::clamp(std::floor(pixel(minY, h)) - 2, 0.0, h));
  d->top = int(std::clamp(std::ceil(pixel(maxY, h)) + 2, 0.0, h));
  // The shown size is neither clamped nor widened by the margin. An image half outside the target
  // still counts at its full size, which is the size its copy has to have. In the example above it
  // is 0.75 * 0.5 * 800 = 300.
  d->shownWidth = float((maxX - minX) * 0.5 * w);
  d->shownHeight = float((maxY - minY) * 0.5 * h);
  return true;
}

// Whether the entry may draw its image from a smaller copy: a 2D texture, sampled only as the
// "texture" uniform, that its program never asks the size of.
bool mayDrawFromCopy(KyrShader shader, KyrImage texture) {
  // Needs the image to have its GL texture already; one without a texture name is drawn itself.
  if (!texture || !texture->glTextureName || texture->glTextureTarget != GL_TEXTURE_2D)
    return false;
  // A plain search of the source text, so even a mention in a shader comment rules the copy out,
  // and the whole image is drawn. The geometry stage needs no check, since a bounded entry has
  // none.
  const KyrShaderSlot &slot = shader->triangleProgram;
  for (const char *source : {slot.vertexSource, slot.fragmentSource})
    if (source && (strstr(source, "_texture_img") || strstr(source, "textureSize") ||
                   strstr(source, "texelFetch")))
      return false;
  return true;
}

// The copy of the entry's image at the size it is shown, where the image is at least twice
// that size: sampling the whole image for a small picture costs a software renderer far more
// than making the copy. The last frame's copy of the same image is taken again. NULL: the
// image is drawn itself.
KyrImage shownCopyOf(KyrSceneRenderer r, const KyrSceneRendererDrawnEntry &d) {
  // The bounded test comes before mayDrawFromCopy for a reason: it ensures a shader that can be
  // looked into and a shown size that has been worked out.
  if (d.isText || !d.bounded || !mayDrawFromCopy(d.shader, d.texture))
    return nullptr;
  // Rounded up and at least 1, so an image shown thinner than a pixel still gets a copy with a
  // real size.
  uint64_t width = uint64_t(std::max(1.0f, std::ceil(d.shownWidth)));
  uint64_t height = uint64_t(std::max(1.0f, std::ceil(d.shownHeight)));
  // Both sides have to be at least twice the shown size. Shown at 300 by 200, an image of 600 by
  // 400 is copied and one of 599 by 400 is not.
  if (d.texture->pixelsWide < 2 * width || d.texture->pixelsHigh < 2 * height)
    return nullptr;
  KyrImage copy = nullptr;
  // drawnEntries still holds the last frame here, because KyrSceneRenderer_endFrame replaces it
  // only after drawing. The size has to match exactly, so an image whose shown size changes gets a
  // new copy.
  for (const KyrSceneRendererDrawnEntry &e : r->drawnEntries)
    if (e.shownCopy && e.texture == d.texture && e.shownCopy->pixelsWide == width &&
        e.shownCopy->pixelsHigh == height)
      copy = e.shownCopy;
  if (!copy)
    copy = KyrImage_makeCopy(d.texture, false, width, height, false);
  // One reference for each entry, even when the copy was taken from the last frame;
  // KyrSceneRenderer_releaseEntries gives it back. Without it, releasing the last frame's entries
  // would take the copy from this one.
  KyrImage_retain(copy);
  return copy;
}

// The entry's copy bound where the activation bound its image, on the "texture" sampler's unit.
void bindShownCopy(const KyrGlProgram &program, KyrImage copy) {
  GLint location = uniformLocation(program, "texture");
  if (location == -1)
    return;
  // The unit is read back from the program, as activation chose it. The active unit is restored
  // afterwards, so code that binds to the current unit finds it unchanged.
  GLint unit = 0, active = 0;
  glGetUniformiv(program.programName, location, &unit);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0 + GLenum(unit));
  glBindTexture(GL_TEXTURE_2D, copy->glTextureName);
  glActiveTexture(GLenum(active));
}

// Works out how an entry is drawn this frame (its text image laid out, a sized object's
// billboard) without drawing it.
KyrSceneRendererDrawnEntry prepareEntry(KyrSceneRenderer r, const KyrSceneRenderer_TreeRenderState &entry) {
  // Only an entry that gets to the end of this function is marked drawn. The early returns hand
  // back a partly filled record, which KyrSceneRenderer_drawSceneObject and the frame comparison
  // both pass over.
  KyrSceneRendererDrawnEntry d;
  KyrSceneObject object = entry.sceneObject;
  KyrSceneRendererInternal_object *item = entry.item;
  d.object = object;
  std::copy(entry.modelviewMatrix, entry.modelviewMatrix + 16, d.modelviewMatrix);
  float *modelview = d.modelviewMatrix;
  // A sized object appears at its image's pixel size; its matrix is swapped for a billboard
  // further down.
  bool sized = item->isText || KyrSceneObject_isRealSize(object);
  KyrShader shader = item->shaderOverride ? item->shaderOverride : KyrSceneObject_getShader(object);
  d.shader = shader;
  // Shaders and meshes can be changed in place behind the same pointer. The counts taken here let
  // sameEntry notice that in the next frame.
  d.shaderChanges = KyrShader_getChangeCount(shader);
  d.blendMode = int(KyrSceneObject_getBlendMode(object));
  if (!shader)
    return d;

  bool isText = KyrSceneObject_getType(object) == KyrSceneObjectSubType_Text &&
                !KyrText_isEmpty(KyrSceneObject_getText(object));
  if (isText) {
    float wrap = KyrSceneObject_getTextWrapWidth(object);
    KyrFont font = KyrSceneObject_getTextFont(object);
    float verticalScale = 1, rotation = 0;
    if (KyrSceneObject_shouldTextScaleWithScene(object)) {
      // The target's width in points relative to the default window width: at twice that width,
      // font size and wrap width both double.
      double s = double(r->viewportWidth) / double(r->backingScaleFactor * float(KyrGraphicsWindowDefaultWidth));
      font.pointSize *= s;
      wrap = float(wrap * s);
      KyrTransform t = KyrTransform_makeFromMatrix4x4(modelview);
      // The horizontal scale goes into the point size, and only what the vertical scale differs by
      // is passed on as a ratio. A scale of 2 by 3 doubles the point size and gives a
      // verticalScale of 1.5. The text is thus laid out at its final size instead of being
      // stretched as pixels.
      font.pointSize *= t.scale.x;
      wrap *= t.scale.x;
      verticalScale = t.scale.y / t.scale.x;
      rotation = KyrTransform_getEuler(t).z;
    }
    // Its reference is held until the frame ends; then the text shader's uniform holds it.
    d.texture = KyrImage_makeText(KyrSceneObject_getText(object), font, r->backingScaleFactor,
                                  verticalScale, rotation, wrap, nullptr);
    d.ownsTexture = d.isText = true;
    d.text = KyrSceneObject_getText(object);
    d.font = font;
    d.wrap = wrap;
    d.verticalScale = verticalScale;
    d.rotation = rotation;
    KyrPoint2d offset = KyrSceneText_getAnchorOffset(object, verticalScale, rotation, wrap,
                                                     int32_t(r->viewportWidth),
                                                     int32_t(r->backingScaleFactor));
    // The anchor offset has to be added before the billboard is made, which takes its position
    // from these two elements.
    modelview[12] += offset.x;
    modelview[13] += offset.y;
  }

  KyrMesh mesh = KyrSceneObject_getMesh(object);
  d.mesh = mesh;
  d.meshChanges = KyrMesh_getChangeCount(mesh);
  if (!mesh)
    return d;
  KyrImage texture = isText ? d.texture : KyrShader_getUniform_KyrImage(shader, "texture");
  if (!isText)
    d.texture = texture;
  // Without an image there is no pixel size to make the billboard from.
  if (sized && !texture)
    return d;
  if (sized) {
    unsigned int vertexCount = 0;
    float *positions = nullptr;
    KyrMesh_getCPUBuffers(mesh, &vertexCount, &positions, nullptr, nullptr, nullptr, nullptr, nullptr);
    KyrPoint2d firstPosition = positions && vertexCount ? KyrPoint2d{positions[0], positions[1]}
                                                        : KyrPoint2d{0, 0};
    float billboard[16];
    KyrTransform_getBillboardMatrix(int64_t(texture->pixelsWide), int64_t(texture->pixelsHigh),
                                    texture->scaleFactor,
                                    KyrSceneObject_shouldPreservePhysicalSize(object), modelview[12],
                                    modelview[13], r->viewportWidth, r->viewportHeight,
                                    r->backingScaleFactor, firstPosition, billboard);
    // The billboard replaces the whole matrix, so the object's own scale and rotation no longer
    // act through it.
    std::copy(billboard, billboard + 16, modelview);
  }
  d.drawn = true;
  // The order matters: the box needs the final matrix, billboard included, and the copy needs the
  // shown size that the box calculation stores.
  d.bounded = entryBounds(r, mesh, shader, &d);
  d.shownCopy = shownCopyOf(r, d);
  return d;
}

void KyrSceneRenderer_drawSceneObject(const KyrSceneRendererDrawnEntry &d,
                                      KyrSceneRendererInternal_object *item,
                                      const float *projectionMatrix, KyrSceneRenderer r,
                                      KyrGlContextObj context) {
  if (!d.drawn)
    return;
  KyrSceneObject object = d.object;
  KyrShader shader = d.shader;
  KyrMesh mesh = d.mesh;
  bool sized = item->isText || KyrSceneObject_isRealSize(object);
  // All texts share the renderer's one text shader, so the image is set right before each draw,
  // and before activation, which is what binds it. Set any earlier, every text would show the last
  // one's image.
  if (d.ownsTexture)
    KyrShader_setUniform_KyrImage(shader, "texture", d.texture);

  KyrMesh_ElementAssemblyMethod method = KyrMesh_getElementAssemblyMethod(mesh);
  int positionLocation = -1;
  bool debug = KyrIsDebugEnabled();
  if (debug && !KyrShader_getAttributeLocations(shader, method, context, &positionLocation,
                                                nullptr, nullptr, nullptr))
    KYR_LOG("Error: Couldn't fetch the 'position' attribute, needed to check data bounds.");

  KyrGlProgram program;
  if (!KyrShader_activate(shader, method, context, &program)) {
    KYR_LOG("Shader activation failed.");
    return;
  }
  // Has to follow activation, which would otherwise bind the full image over the copy.
  if (d.shownCopy)
    bindShownCopy(program, d.shownCopy);

  bool fisheye = KyrSceneObject_getType(r->camera) == KyrSceneObjectSubType_RizezodCamera;
  // Uniforms belong to the program, and different entries may use different programs, so camera,
  // viewport and lights are sent for each entry rather than once a frame.
  glUniformMatrix4fv(uniformLocation(program, "projectionMatrix"), 1, GL_FALSE, projectionMatrix);
  if (GLint l = uniformLocation(program, "useRizezodProjection"); l != -1)
    glUniform1i(l, fisheye ? 1 : 0);
  // A sized object's matrix is its billboard.
  setUniformMatrix(program, "modelviewMatrix", d.modelviewMatrix, sized);
  setUniformMatrix(program, "cameraMatrixInverse", r->cameraMatrixInverse, true);
  if (GLint l = uniformLocation(program, "cameraPosition"); l != -1) {
    KyrPoint3d p = KyrSceneObject_getTranslation(r->camera);
    glUniform3f(l, p.x, p.y, p.z);
  }
  if (GLint l = uniformLocation(program, "aspectRatio"); l != -1)
    glUniform1f(l, float(r->viewportWidth) / float(r->viewportHeight));
  if (GLint l = uniformLocation(program, "viewportSize"); l != -1)
    glUniform2f(l, float(r->viewportWidth), float(r->viewportHeight));
  if (GLint l = uniformLocation(program, "ambientColor"); l != -1) {
    float color[4];
    linearColor(r->ambientColor, color);
    glUniform4fv(l, 1, color);
  }
  if (GLint l = uniformLocation(program, "ambientBrightness"); l != -1)
    glUniform1f(l, float(pow(r->ambientBrightness, 2.2)));
  setLightUniforms(program, r->pointLights, "pointLightCount", "pointLights[", false);
  setLightUniforms(program, r->spotLights, "spotLightCount", "spotLights[", true);

  KyrSceneRendererGlState &s = r->glState;
  // A transparent shader is tested against depth in normal blending but writes none, so it cannot
  // hide something drawn after it.
  setDepthMask(s, !shader->isTransparent);
  setCapability(s.sampleAlphaToCoverage, GL_SAMPLE_ALPHA_TO_COVERAGE, shader->useAlphaAsCoverage);
  setCapability(s.sampleAlphaToOne, GL_SAMPLE_ALPHA_TO_ONE, shader->useAlphaAsCoverage);

  // Colours are premultiplied. Normal gives source + destination * (1 - source alpha): a source of
  // 0.25 with alpha 0.5 over 0.8 gives 0.25 + 0.4 = 0.65. It is the only mode that turns the depth
  // test on.
  switch (KyrSceneObject_getBlendMode(object)) {
    case KyrBlendMode_Normal:
      setCapability(s.depthTest, GL_DEPTH_TEST, true);
      setBlendFunction(s, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      setBlendEquation(s, GL_FUNC_ADD, GL_FUNC_ADD);
      break;
    // Gives source * destination + destination * (1 - source alpha). An opaque 0.5 over 0.8 gives
    // 0.4; where the source is fully clear, with colour and alpha 0, the destination stays as it
    // was.
    case KyrBlendMode_Multiply:
      setCapability(s.depthTest, GL_DEPTH_TEST, false);
      setBlendFunction(s, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      setBlendEquation(s, GL_FUNC_ADD, GL_FUNC_ADD);
      break;
    // GL_MIN ignores the blend factors, so the colour factors here have no effect. The alpha
    // factors do: the two alphas are added.
    case KyrBlendMode_DarkerComponents:
      setCapability(s.depthTest, GL_DEPTH_TEST, false);
      setBlendFunction(s, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
      setBlendEquation(s, GL_MIN, GL_FUNC_ADD);
      break;
    // GL_MAX ignores its factors too, so the zeros for the colour do not blacken anything. Alpha
    // accumulates as in normal blending.
    case KyrBlendMode_LighterComponents:
      setCapability(s.depthTest, GL_DEPTH_TEST, false);
      setBlendFunction(s, GL_ZERO, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      setBlendEquation(s, GL_MAX, GL_FUNC_ADD);
      break;
    // Colours are added in full, 0.5 over 0.3 giving 0.8, while alpha accumulates as in normal
    // blending.
    case KyrBlendMode_LinearDodge:
      setCapability(s.depthTest, GL_DEPTH_TEST, false);
      setBlendFunction(s, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      setBlendEquation(s, GL_FUNC_ADD, GL_FUNC_ADD);
      break;
    // The reversed equation takes the source from the destination: 0.3 over 0.8 leaves 0.5. Alpha
    // keeps the additive equation, so subtracting colour does not make the picture more
    // see-through.
    case KyrBlendMode_Subtract:
      setCapability(s.depthTest, GL_DEPTH_TEST, false);
      setBlendFunction(s, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      setBlendEquation(s, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
      break;
    default:
      // The other modes need a shader pass of their own; here they only skip the depth test.
      setCapability(s.depthTest, GL_DEPTH_TEST, false);
  }

  // The vertex array brings the attribute pointers and the element buffer with it, so neither is
  // bound again for the draw.
  glBindVertexArray(item->vertexArray);
  unsigned int vertexCount = 0, elementCount = 0;
  GLuint combinedBuffer = 0, elementBuffer = 0;
  uint64_t normalOffset = 0, textureCoordinateOffset = 0, colorOffset = 0;
  KyrMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset,
                        &colorOffset, &elementCount, &elementBuffer);
  GLenum mode = KyrMesh_getGlMode(mesh);
  // Positions start the combined buffer, so an offset of 0 can only mean that the mesh lacks that
  // attribute.
  if (GLint l = uniformLocation(program, "hasTextureCoordinates"); l != -1)
    glUniform1i(l, textureCoordinateOffset != 0);
  if (GLint l = uniformLocation(program, "hasVertexColors"); l != -1)
    glUniform1i(l, colorOffset != 0);
  if (GLint l = uniformLocation(program, "primitiveHalfSize"); l != -1)
    glUniform1f(l, float(KyrMesh_getPrimitiveSize(mesh) * 0.5));

  GLenum cullMode = KyrMesh_getFaceCullingGL(mesh);
  // See-through objects are never culled, since their far side can be seen through the near one. A
  // mode of 0 means the mesh wants no culling.
  bool cull = cullMode != 0 && !shader->isTransparent;
  setCapability(s.cullFace, GL_CULL_FACE, cull);
  if (cull)
    setCullFaceMode(s, cullMode);

  // Runs while the vertex array is still bound, because the check reads the attribute state from
  // it.
  if (debug && positionLocation != -1) {
    KYR_VGL(context);
    KyrSceneRenderer_checkDataBounds(context, mesh, positionLocation);
  }

  GLsizei count = GLsizei(KyrMesh_getCompleteElementCount(mesh));
  // With an element buffer the null pointer is an offset of 0 into it. A mesh with neither
  // elements nor vertices draws nothing, but its state is still undone below.
  if (elementCount)
    glDrawElements(mode, count, GL_UNSIGNED_INT, nullptr);
  else if (vertexCount)
    glDrawArrays(mode, 0, count);

  // Unbound so that an element buffer bound later by other code does not end up recorded in this
  // vertex array.
  glBindVertexArray(0);
  KyrShader_deactivate(shader, method, context);
}

// Whether two meshes draw the same: the same mesh, or arrays of the same vertices assembled
// and culled alike.
bool sameMesh(KyrMesh a, KyrMesh b) {
  // The cheap properties and the counts are compared before the arrays, so meshes of different
  // size never reach memcmp, which relies on both arrays having the same length.
  if (a == b)
    return true;
  if (!a || !b || KyrMesh_getElementAssemblyMethod(a) != KyrMesh_getElementAssemblyMethod(b) ||
      KyrMesh_getFaceCulling(a) != KyrMesh_getFaceCulling(b) ||
      KyrMesh_getPrimitiveSize(a) != KyrMesh_getPrimitiveSize(b))
    return false;
  unsigned int counts[2][2] = {};
  float *arrays[2][4] = {};
  unsigned int *elements[2] = {};
  KyrMesh meshes[2] = {a, b};
  for (int m = 0; m < 2; ++m)
    KyrMesh_getCPUBuffers(meshes[m], &counts[m][0], &arrays[m][0], &arrays[m][1], &arrays[m][2],
                          &arrays[m][3], &counts[m][1], &elements[m]);
  if (counts[0][0] != counts[1][0] || counts[0][1] != counts[1][1])
    return false;
  // The same layout as the strides in KyrSceneRenderer_makeVertexArray: 12, 12, 8 and 16 bytes.
  const size_t floatsPerVertex[4] = {3, 3, 2, 4};  // positions, normals, coordinates, colours
  for (int i = 0; i < 4; ++i) {
    // An array that only one of the meshes has makes them differ. One missing from both is passed
    // over.
    if (!arrays[0][i] != !arrays[1][i])
      return false;
    // Compares bytes, so 0 and -0 count as different. That errs towards drawing again, never
    // towards keeping a stale picture.
    if (arrays[0][i] && memcmp(arrays[0][i], arrays[1][i], sizeof(float) * floatsPerVertex[i] * counts[0][0]))
      return false;
  }
  if (!elements[0] != !elements[1])
    return false;
  // Two meshes without elements are the same at this point, their vertices having matched.
  return !elements[0] || !memcmp(elements[0], elements[1], sizeof(unsigned int) * counts[0][1]);
}

// The drawn entries must hold the same pixels in both frames: the same object, drawn with the
// same mesh, shader, blending and matrix, none of them changed in place in between (a uniform's
// value, an image uniform, a mesh's arrays). Both frames' roots are alive while they are
// compared, so equal pointers are the same objects. A text made anew each frame (a read-out)
// is the same when it lays out the same text the same way and is drawn alike; its shader is the
// renderer's own, which takes each text's image as it is drawn.
bool sameEntry(const KyrSceneRendererDrawnEntry &a, const KyrSceneRendererDrawnEntry &b) {
  // Matrices have to match exactly, with no tolerance: the smallest movement counts as a change.
  if (a.isText != b.isText || a.shader != b.shader || a.blendMode != b.blendMode ||
      !std::equal(a.modelviewMatrix, a.modelviewMatrix + 16, b.modelviewMatrix))
    return false;
  // Concerns one mesh altered in place between the frames. Two different meshes are left to the
  // tests below, where their counts would say nothing.
  if (a.mesh == b.mesh && a.meshChanges != b.meshChanges)
    return false;
  if (!a.isText)
    return a.object == b.object && a.mesh == b.mesh && a.texture == b.texture &&
           a.shaderChanges == b.shaderChanges;
  return a.object == b.object ||
         (a.text == b.text && KyrFont_areEqual(a.font, b.font) && a.wrap == b.wrap &&
          a.verticalScale == b.verticalScale && a.rotation == b.rotation && sameMesh(a.mesh, b.mesh));
}

std::vector<const KyrSceneRendererDrawnEntry *> drawnOnly(
    const std::vector<KyrSceneRendererDrawnEntry> &entries) {
  // The pointers lead into the given vector, so it must not grow or be cleared while the result is
  // in use.
  std::vector<const KyrSceneRendererDrawnEntry *> drawn;
  for (const KyrSceneRendererDrawnEntry &e : entries)
    if (e.drawn)
      drawn.push_back(&e);
  return drawn;
}

}  // namespace

GLuint KyrSceneRenderer_makeVertexArray(KyrMesh mesh, KyrShader shader, KyrGlContextObj context) {
  KyrMesh_ElementAssemblyMethod method = KyrMesh_getElementAssemblyMethod(mesh);
  // -1 stands for an attribute the shader does not use; it is then left disabled in the vertex
  // array.
  int position = -1, normal = -1, textureCoordinate = -1, vertexColor = -1;
  if (!KyrShader_getAttributeLocations(shader, method, context, &position, &normal,
                                       &textureCoordinate, &vertexColor))
    KYR_LOG("Error: Couldn't fetch the shader's attribute locations.");
  unsigned int vertexCount = 0, elementCount = 0;
  GLuint combinedBuffer = 0, elementBuffer = 0;
  uint64_t normalOffset = 0, textureCoordinateOffset = 0, colorOffset = 0;
  KyrMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, &normalOffset, &textureCoordinateOffset,
                        &colorOffset, &elementCount, &elementBuffer);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, combinedBuffer);
  // Positions sit at offset 0, tightly packed at 3 floats of 4 bytes. They are set apart from the
  // others because the helper below takes offset 0 as "not there".
  if (position >= 0) {
    glEnableVertexAttribArray(GLuint(position));
    glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  }
  auto attribute = [](int location, uint64_t offset, GLint size, GLsizei stride) {
    if (offset == 0 || location < 0)
      return;
    glEnableVertexAttribArray(GLuint(location));
    glVertexAttribPointer(GLuint(location), size, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void *>(uintptr_t(offset)));
  };
  attribute(normal, normalOffset, 3, 12);
  attribute(textureCoordinate, textureCoordinateOffset, 2, 8);
  attribute(vertexColor, colorOffset, 4, 16);
  // The element buffer binding is part of the vertex array's state, so it has to be made while the
  // array is bound.
  if (elementCount)
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer);
  // The vertex array is unbound first. The array buffer can then be unbound freely, since each
  // attribute pointer has already recorded its buffer.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return vertexArray;
}

// Fills in the item for one object. On false the item may already hold a reference to the text
// shader, so the caller has to release it along with the item, as freeItem does.
bool KyrSceneRenderer_uploadSceneObject(KyrSceneRenderer r, KyrSceneObject object,
                                        KyrSceneRendererInternal_object *item,
                                        KyrGlContextObj context, bool useCache) {
  item->isText = false;
  item->shaderOverride = nullptr;
  if (KyrSceneObject_getType(object) == KyrSceneObjectSubType_Text &&
      !KyrText_isEmpty(KyrSceneObject_getText(object))) {
    item->isText = true;
    // Made at the first non-empty text and kept by the renderer from then on, so every text entry
    // shares it.
    if (!r->textShader) {
      r->textShader = KyrShader_makeUnlitImageShader(nullptr, 1);
      KyrShader_retain(r->textShader);
    }
    item->shaderOverride = r->textShader;
    KyrShader_retain(item->shaderOverride);
  }
  KyrShader shader = item->shaderOverride ? item->shaderOverride : KyrSceneObject_getShader(object);
  KyrMesh mesh = KyrSceneObject_getMesh(object);
  if (!shader || !mesh)
    return false;
  // Keyed by both, because the buffers come from the mesh and the attribute locations from the
  // shader. Two objects with the same pair share one vertex array.
  auto key = std::make_pair(mesh, shader);
  if (useCache) {
    auto it = r->vertexArrayCache.find(key);
    if (it != r->vertexArrayCache.end()) {
      item->vertexArray = it->second;
      return true;
    }
  }
  item->vertexArray = KyrSceneRenderer_makeVertexArray(mesh, shader, context);
  // An array made without the cache is not recorded, so KyrSceneRenderer_cleanupMeshShaderItems
  // will not delete it; that is left to the caller.
  if (useCache)
    r->vertexArrayCache[key] = item->vertexArray;
  return true;
}

// Frees the items but not their vertex arrays, which belong to the cache.
void KyrSceneRenderer_cleanupRenderLists(KyrSceneRenderer r) {
  for (auto *list : {&r->opaqueList, &r->transparentList}) {
    for (KyrSceneRenderer_TreeRenderState &entry : *list)
      freeItem(entry.item);
    list->clear();
  }
}

// Listed items keep the names of these arrays, so the render lists have to be emptied first, as
// the upload does. The keys are bare pointers: entries must not outlive their tree, or a new mesh
// at a reused address would find an old array.
void KyrSceneRenderer_cleanupMeshShaderItems(KyrSceneRenderer r, KyrGlContextObj) {
  for (auto &[key, vertexArray] : r->vertexArrayCache)
    glDeleteVertexArrays(1, &vertexArray);
  r->vertexArrayCache.clear();
}

// Gets a frame ready without drawing it; KyrSceneRenderer_getDamage and KyrSceneRenderer_drawFrame
// work from the entries made here. False means that no root has been handed over yet, and then
// there is nothing to draw or end.
bool KyrSceneRenderer_beginFrame(KyrSceneRenderer r, KyrGlContextObj context) {
  if (!r->pendingRootSceneObjectSet && !r->rootSceneObjectSet)
    return false;
  if (r->pendingRootSceneObjectChanged)
    KyrSceneRenderer_uploadSceneObjects(r, context);
  r->glState = assumedState();
  // Comes before the entries are prepared, since their boxes are computed with the projection
  // matrix.
  KyrSceneRenderer_regenerateProjectionMatrixInternal(r);
  // Drops what a frame that was begun but not ended may have left, text images and copies
  // included.
  KyrSceneRenderer_releaseEntries(r->frameEntries);
  r->frameEntries.reserve(r->opaqueList.size() + r->transparentList.size());
  // The same order of lists and entries as in KyrSceneRenderer_drawFrame, which matches the two by
  // position alone.
  for (const auto *list : {&r->opaqueList, &r->transparentList})
    for (const KyrSceneRenderer_TreeRenderState &entry : *list)
      r->frameEntries.push_back(prepareEntry(r, entry));
  return true;
}

// Call between KyrSceneRenderer_beginFrame and KyrSceneRenderer_endFrame, while frameEntries holds
// the new frame and drawnEntries the last one. False means everything has to be drawn; true with
// an empty box means nothing changed.
bool KyrSceneRenderer_getDamage(KyrSceneRenderer r, int box[4]) {
  // What can change every pixel: the camera and projection, the fisheye vignette, depth.
  const auto &shape = r->resolvedShape;
  if (r->depthBufferInUse ||
      KyrSceneObject_getType(r->camera) == KyrSceneObjectSubType_RizezodCamera ||
      !std::equal(r->projectionMatrix, r->projectionMatrix + 16, shape.projectionMatrix) ||
      !std::equal(r->cameraMatrixInverse, r->cameraMatrixInverse + 16, shape.cameraMatrixInverse))
    return false;
  // Every entry of both frames must have its box (and so draw unlit): an entry whose pixels
  // are not known, or that lights (which every upload makes anew) reach, may differ anywhere.
  std::vector<const KyrSceneRendererDrawnEntry *> before = drawnOnly(r->drawnEntries),
                                                  now = drawnOnly(r->frameEntries);
  for (const auto *list : {&before, &now})
    for (const KyrSceneRendererDrawnEntry *e : *list)
      if (!e->bounded)
        return false;
  // Entry by entry in drawing order: where they differ, both frames' entries are drawn again
  // (an entry moved in the order changes what lies over what).
  int left = int(r->viewportWidth), bottom = int(r->viewportHeight), right = 0, top = 0;
  // Entries are paired by position, so an insertion shifts all that follow. With A, B before and
  // X, A, B now, the pairs are A-X, B-A and nothing-B, and the boxes of all three objects are
  // redrawn.
  for (size_t i = 0; i < std::max(before.size(), now.size()); ++i) {
    const KyrSceneRendererDrawnEntry *a = i < before.size() ? before[i] : nullptr;
    const KyrSceneRendererDrawnEntry *b = i < now.size() ? now[i] : nullptr;
    if (a && b && sameEntry(*a, *b))
      continue;
    // Both boxes count: the old one to uncover what lay beneath, the new one to draw the entry
    // where it is now.
    for (const KyrSceneRendererDrawnEntry *e : {a, b}) {
      if (!e)
        continue;
      if (e->left >= e->right || e->bottom >= e->top)
        continue;
      // Grows one box around all the differences: spans of 10..50 and 40..90 become 10..90, and
      // two far corners take in everything between them.
      left = std::min(left, e->left);
      bottom = std::min(bottom, e->bottom);
      right = std::max(right, e->right);
      top = std::max(top, e->top);
    }
  }
  // The box starts inside out, so without any difference it is still inverted here and becomes the
  // empty box.
  if (left >= right || bottom >= top)
    left = bottom = right = top = 0;
  box[0] = left;
  box[1] = bottom;
  box[2] = right;
  box[3] = top;
  return true;
}

void KyrSceneRenderer_drawFrame(KyrSceneRenderer r, KyrGlContextObj context) {
  // Runs on across both lists, in step with the order KyrSceneRenderer_beginFrame filled
  // frameEntries in.
  size_t i = 0;
  for (const auto *list : {&r->opaqueList, &r->transparentList})
    for (const KyrSceneRenderer_TreeRenderState &entry : *list)
      KyrSceneRenderer_drawSceneObject(r->frameEntries[i++], entry.item, r->projectionMatrix, r,
                                       context);
  // Before the vignette, so that it starts from the known state instead of whatever the last entry
  // left.
  restoreAssumedState(r->glState);
  if (KyrSceneObject_getType(r->camera) == KyrSceneObjectSubType_RizezodCamera)
    KyrSceneRenderer_drawVignette(r, context);
  // Sends the queued commands off without waiting for them, which is needed before another context
  // can count on the result.
  glFlush();
  if (KyrIsDebugEnabled()) {
    uint32_t rendererId = KyrGlContext_getRendererId(context);
    // Logged only when the id differs from the last one seen, so a steady renderer does not fill
    // the log with a line a frame.
    if (rendererId != r->rendererId) {
      char *name = KyrCglRenderer_getText(rendererId);
      KYR_LOG("OpenGL context %p's renderer changed to %s", static_cast<void *>(context), name);
      free(name);
      r->rendererId = rendererId;
    }
  }
}

namespace {

// The entries' text images go back to the text shader and the cache.
void releaseTextTextures(std::vector<KyrSceneRendererDrawnEntry> &entries) {
  // The pointer and the flag are cleared together, so a second pass over the same entries releases
  // nothing twice. That does happen: KyrSceneRenderer_endFrame calls this, and
  // KyrSceneRenderer_releaseEntries calls it again a frame later.
  for (KyrSceneRendererDrawnEntry &e : entries)
    if (e.ownsTexture) {
      KyrImage_release(e.texture);
      e.texture = nullptr;
      e.ownsTexture = false;
    }
}

}  // namespace

void KyrSceneRenderer_releaseEntries(std::vector<KyrSceneRendererDrawnEntry> &entries) {
  releaseTextTextures(entries);
  for (KyrSceneRendererDrawnEntry &e : entries)
    KyrImage_release(e.shownCopy);
  entries.clear();
}

void KyrSceneRenderer_endFrame(KyrSceneRenderer r) {
  // Compared with the next frame, not drawn again: their text images are not needed. Their
  // copies stay for the next frame to take again.
  releaseTextTextures(r->frameEntries);
  // After the swap frameEntries holds the frame before, which is then released. A copy used by
  // both frames survives, as each entry holds its own reference.
  r->drawnEntries.swap(r->frameEntries);
  KyrSceneRenderer_releaseEntries(r->frameEntries);
  // Released only once the old entries are gone, since they point to its objects. Clearing the
  // pointer keeps the next upload from releasing it again.
  KyrSceneObject_release(r->previousRootSceneObject);
  r->previousRootSceneObject = nullptr;
}

// The plain way through a frame, in the order the three steps need, drawing everything without
// asking for the damage.
void KyrSceneRenderer_draw(KyrSceneRenderer r, KyrGlContextObj context) {
  if (!KyrSceneRenderer_beginFrame(r, context))
    return;
  KyrSceneRenderer_drawFrame(r, context);
  KyrSceneRenderer_endFrame(r);
}

// A debugging aid that only logs and never stops the draw. It expects the entry's vertex array to
// be bound, with `location` the position attribute, and checks that every vertex the draw can
// reach lies inside the buffer.
void KyrSceneRenderer_checkDataBounds(KyrGlContextObj context, KyrMesh mesh, GLint location) {
  GLint enabled = 0;
  glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  if (enabled != 1) {
    KYR_LOG("Error: Vertex attrib array isn't enabled.");
    return;
  }
  unsigned int vertexCount = 0, elementCount = 0;
  GLuint combinedBuffer = 0, elementBuffer = 0;
  KyrMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, nullptr, nullptr, nullptr,
                        &elementCount, &elementBuffer);
  GLint binding = 0;
  glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &binding);
  if (GLuint(binding) != combinedBuffer)
    KYR_LOG("Error: GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING (%d) doesn't match submesh's VBO (%d).",
            binding, int(combinedBuffer));
  GLint arrayBinding = 0, elementBinding = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBinding);
  if (arrayBinding)
    KYR_LOG("Error: GL_ARRAY_BUFFER_BINDING is %d (it should probably be 0, since we're using a VAO).",
            arrayBinding);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBinding);
  if (!elementBinding && elementCount)
    KYR_LOG("Error: GL_ELEMENT_ARRAY_BUFFER_BINDING is 0 (it should be nonzero, since we're trying "
            "to draw elements).");
  GLint bufferSize = 0;
  // Binding the array buffer here leaves the bound vertex array as it is, because that binding is
  // not part of its state.
  glBindBuffer(GL_ARRAY_BUFFER, combinedBuffer);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bufferSize);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (bufferSize < 4)
    KYR_LOG("Error: combinedBuffer is unrealistically small (%d bytes).", bufferSize);

  GLint stride = 0, size = 0, type = 0;
  void *pointer = nullptr;
  glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
  glGetVertexAttribPointerv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  // Both accepted types are 4 bytes wide, which the size calculation below relies on.
  if (type != GL_FLOAT && type != GL_UNSIGNED_INT) {
    char *name = KyrGl_stringForConstant(GLenum(type));
    KYR_LOG("Error: Unknown combinedBuffer type %s.", name);
    free(name);
    return;
  }
  const int64_t componentBytes = 4;
  // A stride of 0 means tightly packed in GL, so the real step is worked out: 3 components of 4
  // bytes make 12.
  if (!stride)
    stride = GLint(componentBytes * size);
  // Without elements the draw runs through vertices 0 to vertexCount - 1; with them the range
  // comes from the indices actually used.
  int64_t smallest = 0, largest = int64_t(vertexCount) - 1;
  if (elementCount) {
    if (KyrMesh_getElementBufferSize(mesh) != elementCount * 4)
      KYR_LOG("Error: elementBufferSize doesn't match elementCount.");
    std::vector<GLuint> indices(elementCount);
    // Reads the indices back from the GPU, which can make it wait for pending work.
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(elementCount * 4), indices.data());
    smallest = *std::min_element(indices.begin(), indices.end());
    largest = *std::max_element(indices.begin(), indices.end());
  }
  int64_t offset = int64_t(reinterpret_cast<uintptr_t>(pointer));
  int64_t start = offset + smallest * stride;
  // One past the last byte read: the start of the highest vertex plus that vertex's own size. For
  // 4 packed positions, 3 * 12 + 12 = 48, so the buffer needs at least 48 bytes.
  int64_t end = offset + largest * stride + componentBytes * size;
  if (start < 0)
    KYR_LOG("Error: start < 0");
  if (end < 0)
    KYR_LOG("Error: end < 0");
  if (end < start)
    KYR_LOG("Error: start > end");
  if (bufferSize < end)
    KYR_LOG("Error: end > combinedBufferSize");
  KYR_VGL(context);
}
