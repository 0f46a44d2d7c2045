// The image renderer: a full-frame quad drawn with a shader into a pooled texture.

#include "library/KyrImageRenderer.h"

#include "common/KyrLog.h"


namespace {

// The process-wide objects, made in the first render and used only inside GL blocks.
struct RendererObjects {
  bool initialized = false;
  GLuint framebuffer = 0;
  GLuint vertexArray = 0;
  GLuint quadBuffer = 0;
};

RendererObjects objects;  // read and written only inside GL blocks, which the GL lock serialises

constexpr uint64_t quadBufferSize = 128;

// Four vertices as a triangle strip: positions, then texture coordinates, each a vec4.
const GLfloat quad[32] = {
    -1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,  // positions
    0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0,  // texture coordinates
};

void makeObjects(KyrGlContextObj context) {
  glGenVertexArrays(1, &objects.vertexArray);
  glBindVertexArray(objects.vertexArray);
  objects.quadBuffer = KyrGlPool_use(context, KyrGlPool_ArrayBuffer, quadBufferSize);
  KyrGlPool_retain(objects.quadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, objects.quadBuffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glFlush();
  glGenFramebuffers(1, &objects.framebuffer);
  objects.initialized = true;
}

const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void setIdentity(const KyrGlProgram &program, const char *name) {
  GLint location = KyrGlProgram_getUniformLocation(program, name);
  if (location != -1)
    glUniformMatrix4fv(location, 1, GL_FALSE, identity);
}

// What a render changes of the context's state, put back when it is done, so a render nested
// in another GL block leaves that block's framebuffer, viewport and blending alone.
struct SavedBindings {
  GLint framebuffer = 0, vertexArray = 0, arrayBuffer = 0;
  GLint viewport[4] = {};
  GLboolean blend = GL_TRUE;
  bool keepScissor;  ///< false: a region draw sets its own, and the caller's comes back
  GLboolean scissor = GL_FALSE;
  GLint scissorBox[4] = {};
  explicit SavedBindings(bool keepScissor) : keepScissor(keepScissor) {
    if (!keepScissor) {
      scissor = glIsEnabled(GL_SCISSOR_TEST);
      glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    }
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    blend = glIsEnabled(GL_BLEND);
  }
  ~SavedBindings() {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    glBindVertexArray(GLuint(vertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (blend)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    if (!keepScissor) {
      glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
      if (scissor)
        glEnable(GL_SCISSOR_TEST);
      else
        glDisable(GL_SCISSOR_TEST);
    }
  }
};

// How a draw treats its target beyond the shader's own pixels.
struct DrawOptions {
  bool mayLeavePixels = true;                      ///< false: the shader writes every pixel
  const KyrImageRendererRegion *region = nullptr;  ///< draw only here, keep the rest
};

GLuint draw(KyrShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
            KyrImageColorDepth colorDepth, bool outputToIOSurface, bool outputToGlTextureRectangle,
            GLuint outputTexture, GLuint *outputInternalFormat, DrawOptions options) {
  if (!pixelsWide || !pixelsHigh)
    return 0;
  GLuint result = 0;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    if (!objects.initialized)
      makeObjects(context);
    SavedBindings saved(!options.region);
    glViewport(0, 0, GLsizei(pixelsWide), GLsizei(pixelsHigh));

    bool opaque = KyrShader_isOpaque(shader);
    GLenum baseFormat = opaque ? GL_BGR : GL_BGRA;
    GLenum target = outputToIOSurface || outputToGlTextureRectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    GLuint internalFormat = KyrImageColorDepth_getGlInternalFormat(baseFormat, colorDepth);
    if (outputInternalFormat)
      *outputInternalFormat = internalFormat;

    KyrIoSurfaceRef surface = nullptr;
    GLuint texture = outputTexture;
    bool fromPool = false;
    if (outputToIOSurface) {
      surface = KyrIoSurfacePool_use(context, pixelsWide, pixelsHigh, &texture);
      if (!surface)
        return;
    } else if (!texture) {
      texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateStorage, target, internalFormat,
                                     pixelsWide, pixelsHigh, baseFormat, nullptr);
      fromPool = true;
    }
    if (!texture)
      return;

    glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    // An opaque shader covers every pixel, so what the texture held doesn't matter; so does
    // one that is known to write every pixel. A region draw keeps what lies outside it and
    // overwrites what lies inside.
    if (!opaque && options.mayLeavePixels && !options.region) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (options.region) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(GLint(options.region->x), GLint(options.region->y),
                GLsizei(options.region->wide), GLsizei(options.region->high));
    }

    auto giveBack = [&] {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
      if (surface)
        KyrIoSurfacePool_disuse(surface, false);
      else if (fromPool)
        KyrGlTexturePool_disuse(KyrGlTexture_AllocateStorage, target, internalFormat, pixelsWide,
                                pixelsHigh, texture);
    };

    GLint position = -1, textureCoordinate = -1;
    if (!KyrShader_getAttributeLocations(shader, KyrMesh_IndividualTriangles, context, &position,
                                         nullptr, &textureCoordinate, nullptr)) {
      KYR_DEBUG("Error: Failed to get attribute locations.");
      return giveBack();
    }
    if (position == -1) {
      KYR_LOG("Error: Shader '%s' has no 'position' attribute to draw with.", shader->name);
      return giveBack();
    }
    KyrGlProgram program;
    if (!KyrShader_activate(shader, KyrMesh_IndividualTriangles, context, &program)) {
      KYR_LOG("Shader activation failed.");
      return giveBack();
    }

    glBindVertexArray(objects.vertexArray);
    setIdentity(program, "projectionMatrix");
    setIdentity(program, "cameraMatrixInverse");
    setIdentity(program, "modelviewMatrix");
    GLint location = KyrGlProgram_getUniformLocation(program, "useRizezodProjection");
    if (location != -1)
      glUniform1i(location, 0);
    location = KyrGlProgram_getUniformLocation(program, "aspectRatio");
    if (location != -1)
      glUniform1f(location, GLfloat(double(pixelsWide) / double(pixelsHigh)));
    location = KyrGlProgram_getUniformLocation(program, "viewportSize");
    if (location != -1)
      glUniform2f(location, GLfloat(pixelsWide), GLfloat(pixelsHigh));

    // The draw replaces the target's pixels: a see-through shader's target has just been
    // cleared to transparent black, and premultiplied colour over that is the colour itself;
    // an opaque shader covers whatever the texture held. Blending would only add a read of
    // every pixel (and let an opaque shader's stray alpha show a recycled texture's pixels).
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, objects.quadBuffer);
    glEnableVertexAttribArray(GLuint(position));
    glVertexAttribPointer(GLuint(position), 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    if (textureCoordinate != -1) {
      glEnableVertexAttribArray(GLuint(textureCoordinate));
      glVertexAttribPointer(GLuint(textureCoordinate), 4, GL_FLOAT, GL_FALSE, 16,
                            reinterpret_cast<const void *>(64));
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(GLuint(position));
    if (textureCoordinate != -1)
      glDisableVertexAttribArray(GLuint(textureCoordinate));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    KyrShader_deactivate(shader, KyrMesh_IndividualTriangles, context);

    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    if (surface) {
      result = KyrIoSurfacePool_getId(surface);
      KyrIoSurfacePool_disuse(surface, true);  // its identifier goes to a reader
    } else {
      result = texture;
    }
    glFlush();
  });
  return result;
}

KyrImage renderImage(KyrShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                     KyrImageColorDepth colorDepth, DrawOptions options) {
  if (!pixelsWide || !pixelsHigh)
    return nullptr;
  GLuint internalFormat = 0;
  GLuint texture = draw(shader, pixelsWide, pixelsHigh, colorDepth, false, false, 0,
                        &internalFormat, options);
  KyrImage image = KyrImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  if (image)
    if (KyrImage first = KyrShader_getFirstImage(shader))
      image->scaleFactor = first->scaleFactor;
  return image;
}

}  // namespace

GLuint KyrImageRenderer_draw_internal(KyrShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                      KyrImageColorDepth colorDepth, bool outputToIOSurface,
                                      bool outputToGlTextureRectangle, GLuint outputTexture,
                                      GLuint *outputInternalFormat) {
  return draw(shader, pixelsWide, pixelsHigh, colorDepth, outputToIOSurface,
              outputToGlTextureRectangle, outputTexture, outputInternalFormat, DrawOptions{});
}

KyrImage KyrImageRenderer_render(KyrShader shader, uint64_t pixelsWide, uint64_t pixelsHigh,
                                 KyrImageColorDepth colorDepth) {
  return renderImage(shader, pixelsWide, pixelsHigh, colorDepth, DrawOptions{});
}

KyrImage KyrImageRenderer_renderCovering(KyrShader shader, uint64_t pixelsWide,
                                         uint64_t pixelsHigh, KyrImageColorDepth colorDepth) {
  DrawOptions options;
  options.mayLeavePixels = false;
  return renderImage(shader, pixelsWide, pixelsHigh, colorDepth, options);
}

bool KyrImageRenderer_drawRegion(KyrShader shader, GLuint texture, uint64_t pixelsWide,
                                 uint64_t pixelsHigh, KyrImageColorDepth colorDepth,
                                 KyrImageRendererRegion region) {
  if (!texture || region.x < 0 || region.y < 0 || region.wide <= 0 || region.high <= 0 ||
      uint64_t(region.x + region.wide) > pixelsWide || uint64_t(region.y + region.high) > pixelsHigh)
    return false;
  DrawOptions options;
  options.region = &region;
  return draw(shader, pixelsWide, pixelsHigh, colorDepth, false, false, texture, nullptr,
              options) != 0;
}

KyrImage KyrImageRenderer_draw(KyrImageRenderer, KyrShader shader, uint64_t pixelsWide,
                               uint64_t pixelsHigh, KyrImageColorDepth colorDepth) {
  return KyrImageRenderer_render(shader, pixelsWide, pixelsHigh, colorDepth);
}

KyrImageRenderer KyrImageRenderer_make(void) {
  return nullptr;
}

void KyrImageRenderer_fini(void) {
  KyrGlContext_perform([](KyrGlContextObj) {
    if (!objects.initialized)
      return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    KyrGlPool_release(KyrGlPool_ArrayBuffer, quadBufferSize, objects.quadBuffer);
    glDeleteVertexArrays(1, &objects.vertexArray);
    glDeleteFramebuffers(1, &objects.framebuffer);
    objects = RendererObjects{};
  });
}
