// The fisheye camera: its projection and the vignette that darkens the frame outside its
// circle.

#include "common/KyrLog.h"
#include "library/KyrSceneRendererInternal.h"
#include "type/KyrTransform.h"

#include <algorithm>
#include <cmath>

namespace {

const char *const vignetteFragmentSource = R"(#version 120
uniform vec2 viewportSize;
uniform float innerRadius;
uniform float outerRadius;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;

void main()
{
	fragmentVertexColor;
	vec2 c = fragmentTextureCoordinate;
	c.y = (c.y - 0.5) * viewportSize.y / viewportSize.x + 0.5;
	float d = distance(c, vec2(0.5, 0.5));
	gl_FragColor = vec4(0., 0., 0., smoothstep(innerRadius, outerRadius, d));
}
)";

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void KyrSceneRenderer_initVignette(KyrSceneRenderer r, KyrGlContextObj context) {
  KyrShader shader = KyrShader_make("Rizezod Vignette Shader");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, vignetteFragmentSource);
  // The unit quad scaled to span clip space from -1 to 1, texture coordinates 0 to 1.
  KyrSceneObject quad = KyrSceneObject_makeQuad(shader, KyrPoint3d{0, 0, 0}, KyrPoint3d{0, 0, 0}, 2, 2);
  KyrShader_retain(shader);
  KyrSceneObject_retain(quad);
  r->vignetteShader = shader;
  r->vignetteQuad = quad;
  r->vignetteVertexArray =
      KyrSceneRenderer_makeVertexArray(KyrSceneObject_getMesh(quad), shader, context);
}

void KyrSceneRenderer_getVignetteRadii(float vignetteWidth, float vignetteSharpness,
                                       float *innerRadius, float *outerRadius) {
  // The fisheye's field of view fills a circle as wide as the viewport: radius 0.5 viewport
  // widths. Black beyond it; the vignette width is the fade inside it, as a share of the
  // radius, narrowed by the sharpness (1: a hard edge).
  auto unit = [](float v) { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); };
  const float radius = 0.5f;
  float fade = radius * unit(vignetteWidth) * (1 - unit(vignetteSharpness));
  *outerRadius = radius;
  *innerRadius = radius - std::max(fade, 1e-4f);
}

void KyrSceneRenderer_generateRizezodProjectionMatrix(KyrSceneRenderer r, KyrSceneObject camera,
                                                      float aspectRatio) {
  // The mapping of KyrGlsl_projectPosition: angle from the view axis proportional to the
  // distance from the image centre, the field of view's rim on the circle of radius 1 in x.
  float *m = r->projectionMatrix;
  float halfFieldOfView = KyrSceneObject_getCameraFieldOfView(camera) * 3.1415927f / 180.f * 0.5f;
  float near = KyrSceneObject_getCameraDistanceMin(camera);
  float far = KyrSceneObject_getCameraDistanceMax(camera);
  m[0] = 1.f / halfFieldOfView;
  m[5] = m[0] * aspectRatio;
  m[10] = -(far + near) / (far - near);
  m[14] = -2.f * far * near / (far - near);
  m[15] = 1;
}

void KyrSceneRenderer_drawVignette(KyrSceneRenderer r, KyrGlContextObj context) {
  KyrShader shader = r->vignetteShader;
  if (!shader || !r->vignetteVertexArray)
    return;
  float inner, outer;
  KyrSceneRenderer_getVignetteRadii(KyrSceneObject_getCameraVignetteWidth(r->camera),
                                    KyrSceneObject_getCameraVignetteSharpness(r->camera), &inner, &outer);
  KyrShader_setUniform_KyrPoint2d(shader, "viewportSize",
                                  KyrPoint2d{float(r->viewportWidth), float(r->viewportHeight)});
  KyrShader_setUniform_KyrReal(shader, "innerRadius", inner);
  KyrShader_setUniform_KyrReal(shader, "outerRadius", outer);

  KyrMesh mesh = KyrSceneObject_getMesh(r->vignetteQuad);
  KyrMesh_ElementAssemblyMethod method = KyrMesh_getElementAssemblyMethod(mesh);
  KyrGlProgram program;
  if (!KyrShader_activate(shader, method, context, &program)) {
    KYR_LOG("Error: The vignette shader can't be activated; the frame goes without vignette.");
    return;
  }
  // Straight onto the viewport: no camera, no projection.
  float modelview[16];
  KyrTransform_getMatrix(KyrSceneObject_getTransform(r->vignetteQuad), modelview);
  auto matrix = [&](const char *name, const float *value) {
    GLint location = KyrGlProgram_getUniformLocation(program, name);
    if (location != -1)
      glUniformMatrix4fv(location, 1, GL_FALSE, value);
  };
  matrix("projectionMatrix", identity);
  matrix("cameraMatrixInverse", identity);
  matrix("modelviewMatrix", modelview);
  if (GLint l = KyrGlProgram_getUniformLocation(program, "useRizezodProjection"); l != -1)
    glUniform1i(l, 0);
  if (GLint l = KyrGlProgram_getUniformLocation(program, "hasVertexColors"); l != -1)
    glUniform1i(l, 0);

  unsigned int vertexCount = 0, elementCount = 0;
  GLuint combinedBuffer = 0, elementBuffer = 0;
  KyrMesh_getGPUBuffers(mesh, &vertexCount, &combinedBuffer, nullptr, nullptr, nullptr,
                        &elementCount, &elementBuffer);
  glBindVertexArray(r->vignetteVertexArray);
  GLsizei count = GLsizei(KyrMesh_getCompleteElementCount(mesh));
  if (elementCount)
    glDrawElements(KyrMesh_getGlMode(mesh), count, GL_UNSIGNED_INT, nullptr);
  else
    glDrawArrays(KyrMesh_getGlMode(mesh), 0, count);
  glBindVertexArray(0);
  KyrShader_deactivate(shader, method, context);
}
