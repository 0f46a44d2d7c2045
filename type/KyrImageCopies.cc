// Images made by rendering: colour images, copies, rectangle copies; the interprocess form
// (the image rendered into a shared surface) and the ways a receiver resolves it; and the two
// JSON forms that are read by rendering (a colour, a shared surface).

#include "type/KyrImage.h"

#include "common/KyrLog.h"
#include "library/KyrImageRenderer.h"
#include "type/KyrJsonText.h"
#include "type/KyrShader.h"

#include <json-c/json.h>

#include <cstring>
#include <string>

namespace {

// Renders images into new images and carries them between processes as shared surfaces. Colour
// images and copies follow one path: make a shader, retain it, pass it to the image renderer,
// release it. The interprocess JSON is made by drawing into a shared surface and publishing its
// identifier; a receiver checks the JSON, looks the surface up, and then copies it into a texture,
// draws it into a framebuffer or renders it into an ordinary image. Surface drawing shares one GL
// program, built on first use, so it belongs inside GL blocks. A surface looked up must be
// released or handed to the caller.
KyrShader retained(KyrShader shader) {
  KyrShader_retain(shader);
  return shader;
}

// The alpha-passing copy shader for the image's target; NULL (logged) for another target.
KyrShader passthroughShaderFor(KyrImage image, bool flip) {
  switch (image->glTextureTarget) {
    case GL_TEXTURE_2D: return KyrShader_makeUnlitAlphaPassthruImageShader(image, flip);
    case GL_TEXTURE_RECTANGLE: return KyrShader_makeGlTextureRectangleAlphaPassthruShader(image, flip);
  }
  // The shader returned above is not yet retained, so callers retain it themselves; on this path
  // there is only the name string to free.
  char *name = KyrGl_stringForConstant(GLenum(image->glTextureTarget));
  KYR_LOG("Error: Unknown glTextureTarget %s", name);
  free(name);
  return nullptr;
}

// The size and surface an interprocess JSON names (all three must be there).
struct InterprocessForm {
  uint64_t width = 0, height = 0;
  uint32_t identifier = 0;
};

// Leaves `form` untouched unless the whole JSON is valid. A NULL `js` is turned down too, since
// json-c reports its type as null rather than object.
bool readInterprocessForm(json_object *js, InterprocessForm *form) {
  json_object *wide, *high, *surface;
  if (json_object_get_type(js) != json_type_object || !json_object_object_get_ex(js, "pixelsWide", &wide) ||
      !json_object_object_get_ex(js, "pixelsHigh", &high) ||
      !json_object_object_get_ex(js, "ioSurface", &surface))
    return false;
  // json-c gives 0 for a null or non-numeric member, so the check for values above 0 also catches
  // wrong types.
  int64_t width = json_object_get_int64(wide), height = json_object_get_int64(high);
  int64_t identifier = json_object_get_int64(surface);
  // The upper bound keeps the cast to 32 bits from wrapping: 4294967297 would otherwise become
  // identifier 1 and could name an unrelated surface.
  if (width <= 0 || height <= 0 || identifier <= 0 || identifier > int64_t(UINT32_MAX))
    return false;
  *form = InterprocessForm{uint64_t(width), uint64_t(height), uint32_t(identifier)};
  return true;
}

// The caller owns the reference this gives and must release it on each way out, or pass it on
// through `outputIoSurface`.
KyrIoSurfaceRef lookUp(uint32_t identifier) {
  KyrIoSurfaceRef surface = KyrIoSurface_lookup(identifier);
  if (!surface)
    KYR_LOG("Error: IOSurfaceLookup(%d) failed.", int(identifier));
  return surface;
}

// Gives a surface's pixels to a rectangle texture (our stand-in for binding the surface to
// it): the texture gets GL_RGBA8 storage of the surface's size and a copy of its contents.
bool copySurfaceIntoTexture(KyrGlContextObj context, KyrIoSurfaceRef surface, GLuint texture,
                            uint64_t width, uint64_t height) {
  GLuint source = KyrGlTexturePool_use(context, KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE,
                                       GL_RGBA, width, height, GL_BGRA, surface);
  if (!source)
    return false;
  // Clears errors left by earlier GL calls, so that the check after the copy reports only what
  // happened from here on.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_RECTANGLE, texture);
  // Allocates storage without filling it, replacing whatever size and contents the texture had. It
  // has to come before the copy, which writes into existing storage and doesn't create it.
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  // Copies level 0 from corner to corner within the GL, with no shader, framebuffer or read-back;
  // this is why both textures need the same size.
  glCopyImageSubData(source, GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, texture, GL_TEXTURE_RECTANGLE, 0, 0,
                     0, 0, GLsizei(width), GLsizei(height), 1);
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    KYR_LOG("Error in CGLTexImageIOSurface2D(): OpenGL error 0x%x", error);
    return false;
  }
  return true;
}

// Draws shared surfaces into the bound framebuffer with a program of its own.
struct SurfaceDrawer {
  bool made = false;
  GLuint vertexArray = 0, buffer = 0, program = 0;
  // Location of `receiveTextureOffsetAndSize`, known once the program is linked. GL ignores a
  // uniform set at -1.
  GLint offsetAndSize = -1;
};
SurfaceDrawer drawer;  // used only inside GL blocks

GLuint compileDrawerStage(GLenum stage, const char *source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length includes the closing null, so a length of 1 is an empty log and isn't
  // worth printing.
  if (length > 1) {
    std::string log(size_t(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    KYR_LOG("%s", log.c_str());
  }
  return shader;
}

void makeDrawer() {
  // Two triangles covering clip space from -1 to 1. Each vertex is x, y and then a texture
  // coordinate from 0 to 1: 6 vertices of 4 floats make the 24 values.
  static const GLfloat vertices[24] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1,
                                       1,  1,  1, 1, -1, 1, 0, 1, 1,  -1, 1, 0};
  glGenVertexArrays(1, &drawer.vertexArray);
  glBindVertexArray(drawer.vertexArray);
  glGenBuffers(1, &drawer.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, drawer.buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  KyrGlPool_logVRAMAllocated(sizeof vertices);
  GLuint vertex = compileDrawerStage(GL_VERTEX_SHADER, R"(#version 120
attribute vec2 position;
attribute vec2 textureCoordinate;
varying vec2 coordinate;
void main()
{
	coordinate = textureCoordinate;
	gl_Position = vec4(position, 0., 1.);
}
)");
  GLuint fragment = compileDrawerStage(GL_FRAGMENT_SHADER, R"(#version 120
uniform sampler2DRect receiveTexture;
uniform vec4 receiveTextureOffsetAndSize;
varying vec2 coordinate;
void main()
{
	gl_FragColor = texture2DRect(receiveTexture, receiveTextureOffsetAndSize.xy + coordinate * receiveTextureOffsetAndSize.zw);
}
)");
  drawer.program = glCreateProgram();
  glAttachShader(drawer.program, vertex);
  glAttachShader(drawer.program, fragment);
  // Attribute locations take effect at the next link, so they are bound before it. The numbers 0
  // and 1 must match the attribute pointers set below.
  glBindAttribLocation(drawer.program, 0, "position");
  glBindAttribLocation(drawer.program, 1, "textureCoordinate");
  glLinkProgram(drawer.program);
  // Deleting an attached shader only marks it; the program keeps it alive, so drawing still works.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  // The vertex array bound above records these attributes together with the buffer bound now, so a
  // later draw needs to bind only the vertex array. A vertex is 4 floats, 16 bytes, and its
  // texture coordinate starts after 2 floats, at byte 8.
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(8));
  // glUniform1i sets the current program's uniform, so the program must be in use here. Unit 0
  // matches the GL_TEXTURE0 that drawSurface selects.
  glUseProgram(drawer.program);
  glUniform1i(glGetUniformLocation(drawer.program, "receiveTexture"), 0);
  glUseProgram(0);
  drawer.offsetAndSize = glGetUniformLocation(drawer.program, "receiveTextureOffsetAndSize");
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  drawer.made = true;
}

// Draws into whatever framebuffer and viewport are bound, so callers set those first. The vertex
// array, program, buffer and texture bindings are put back to 0 rather than to their earlier
// values.
bool drawSurface(KyrGlContextObj context, KyrIoSurfaceRef surface, uint64_t width, uint64_t height,
                 bool flip, bool stretch) {
  KyrShader_resetContext(context);
  if (!drawer.made)
    makeDrawer();
  glBindVertexArray(drawer.vertexArray);
  GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE,
                                        GL_RGBA, width, height, GL_BGRA, surface);
  if (!texture) {
    KYR_LOG("Error: Couldn't allocate texture.");
    KYR_VGL(context);
    glBindVertexArray(0);
    return false;
  }
  // Paired with the release after the draw, which must name the same allocation, target, format
  // and size as the request above for the texture to go back to the pool correctly.
  KyrGlTexture_retain(texture, nullptr, nullptr);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_RECTANGLE, texture);
  glUseProgram(drawer.program);
  // Rectangle textures are addressed in texels, not from 0 to 1, so the shader scales its 0 to 1
  // coordinate by sizes in pixels.
  GLfloat w = GLfloat(width), h = GLfloat(height);
  if (stretch) {
    // Flipping starts at the far edge and steps backwards. With h = 100 the offset is 100 and the
    // size -100, so coordinate 0 reads row 100 and coordinate 1 reads row 0.
    glUniform4f(drawer.offsetAndSize, 0, flip ? h : 0, w, flip ? -h : h);
  } else {
    // Without stretching, the area sampled has the size of the viewport, so one texel covers one
    // pixel; the size is asked of GL because the caller doesn't pass it.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat vw = GLfloat(viewport[2]), vh = GLfloat(viewport[3]);
    glUniform4f(drawer.offsetAndSize, (w - vw) / 2, flip ? vh : 0, vw, flip ? -vh : vh);
  }
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  KyrGlTexture_release(KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE, GL_RGBA, width, height,
                       texture);
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  KyrShader_resetContext(context);
  return true;
}

// The free callback of the image that makeFromSurface wraps around a surface's texture. It finds
// the pool's entry from the image's own size and name, so that image must be made with the size
// given to KyrGlTexturePool_use.
void disuseSurfaceTexture(KyrImage image) {
  KyrGlTexturePool_disuse(KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE, GL_RGBA,
                          image->pixelsWide, image->pixelsHigh, image->glTextureName);
}

// The shared-surface JSON form, rendered into a new image.
KyrImage makeFromSurface(uint32_t identifier, uint64_t jsonWidth, uint64_t jsonHeight,
                         uint64_t pixelsWide, uint64_t pixelsHigh, double scaleFactor) {
  KyrImage image = nullptr;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    KyrIoSurfaceRef surface = lookUp(identifier);
    if (!surface)
      return;
    GLuint texture = KyrGlTexturePool_use(context, KyrGlTexture_AllocateIoSurface, GL_TEXTURE_RECTANGLE,
                                          GL_RGBA, jsonWidth, jsonHeight, GL_BGRA, surface);
    glFlush();
    // The wrapper only lends the surface's texture to a shader. For texture 0 it is NULL, the
    // rendering is skipped and the result stays NULL.
    KyrImage wrapped = KyrImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, jsonWidth, jsonHeight,
                                                                  disuseSurfaceTexture, nullptr);
    if (wrapped) {
      KyrImage_retain(wrapped);
      KyrShader shader = retained(KyrShader_makeGlTextureRectangleShader(wrapped, 1));
      // Each dimension falls back on its own: a 640 by 480 surface asked for at 320 by 0 is
      // rendered at 320 by 480.
      image = KyrImageRenderer_render(shader, pixelsWide ? pixelsWide : jsonWidth,
                                      pixelsHigh ? pixelsHigh : jsonHeight, KyrImage_getColorDepth(wrapped));
      // The shader goes first because it was made over the wrapped image; releasing the image then
      // lets its callback return the texture to the pool.
      KyrShader_release(shader);
      KyrImage_release(wrapped);
    }
    // Reached even when nothing was rendered, so the surface is signalled once it has been found.
    // The signal needs the surface and therefore comes before the release.
    KyrIoSurfacePool_signal(surface);
    KyrIoSurface_release(surface);
    // The renderer isn't given a scale factor, so it is set here, before the new image is handed
    // to anyone.
    if (image)
      image->scaleFactor = float(scaleFactor);
  });
  return image;
}

}  // namespace

// Read by KyrImage_makeFromJsonWithDimensions when the JSON is not the pointer form.
KyrImage KyrImage_makeFromRenderedJson(json_object *js, uint64_t pixelsWide, uint64_t pixelsHigh) {
  if (json_object_get_type(js) != json_type_object)
    return nullptr;
  json_object *wide, *high, *member;
  if (!json_object_object_get_ex(js, "pixelsWide", &wide) ||
      !json_object_object_get_ex(js, "pixelsHigh", &high))
    return nullptr;
  int64_t jsonWidth = json_object_get_int64(wide), jsonHeight = json_object_get_int64(high);
  if (jsonWidth <= 0 || jsonHeight <= 0)
    return nullptr;
  // A missing scale factor counts as 1. It is used only by the shared-surface form.
  double scaleFactor = 1;
  if (json_object_object_get_ex(js, "scaleFactor", &member))
    scaleFactor = json_object_get_double(member);
  // Colour is looked for first, so JSON holding both members gives a colour image and its surface
  // is not looked up.
  if (json_object_object_get_ex(js, "color", &member))
    return KyrImage_makeColorImage(KyrColor_makeFromJson(member), uint64_t(jsonWidth), uint64_t(jsonHeight));
  if (json_object_object_get_ex(js, "ioSurface", &member)) {
    int64_t identifier = json_object_get_int64(member);
    // Checked before the cast to 32 bits, for the same reason as in readInterprocessForm; the log
    // shows the full 64-bit value.
    if (identifier <= 0 || identifier > int64_t(UINT32_MAX)) {
      KYR_LOG("Error: IOSurfaceLookup(%lld) failed.", (long long)identifier);
      return nullptr;
    }
    return makeFromSurface(uint32_t(identifier), uint64_t(jsonWidth), uint64_t(jsonHeight), pixelsWide,
                           pixelsHigh, scaleFactor);
  }
  return nullptr;
}

KyrImage KyrImage_makeColorImage(KyrColor color, uint64_t pixelsWide, uint64_t pixelsHigh) {
  if (!pixelsWide || !pixelsHigh)
    return nullptr;
  KyrShader shader = retained(KyrShader_makeUnlitColorShader(color));
  KyrImage image = KyrImageRenderer_render(shader, pixelsWide, pixelsHigh, KyrImageColorDepth_8);
  KyrShader_release(shader);
  return image;
}

KyrImage KyrImage_makeCopy(KyrImage image, bool flip, uint64_t forcedWidth, uint64_t forcedHeight,
                           bool forceAlpha) {
  if (!image)
    return nullptr;
  // Returned without a retain, so the NULL test can come first and an unsupported target leaves
  // nothing to release.
  KyrShader shader = passthroughShaderFor(image, flip);
  if (!shader)
    return nullptr;
  KyrShader_retain(shader);
  if (forceAlpha)
    KyrShader_setTransparent(shader, true);
  // A forced width or height replaces only its own dimension and the proportions aren't kept: a
  // 200 by 100 image with a forced width of 50 and a height of 0 becomes 50 by 100.
  KyrImage copy = KyrImageRenderer_render(shader, forcedWidth ? forcedWidth : image->pixelsWide,
                                          forcedHeight ? forcedHeight : image->pixelsHigh,
                                          KyrImage_getColorDepth(image));
  KyrShader_release(shader);
  return copy;
}

KyrImage KyrImage_makeGlTextureRectangleCopy(KyrImage image) {
  if (!image)
    return nullptr;
  KyrShader shader = retained(KyrShader_makeUnlitImageShader(image, 1));
  // The first flag is false here and true in KyrImage_getInterprocessJson: false gives a texture
  // name, true the identifier of a shared surface.
  GLuint texture = KyrImageRenderer_draw_internal(shader, image->pixelsWide, image->pixelsHigh,
                                                  KyrImage_getColorDepth(image), false, true, 0, nullptr);
  KyrShader_release(shader);
  // KyrImage_make gives NULL for texture 0, which covers a failed draw. It also assumes
  // GL_TEXTURE_2D, so the target is corrected before the copy is returned.
  KyrImage copy = KyrImage_make(texture, image->glInternalFormat, image->pixelsWide, image->pixelsHigh);
  if (copy)
    copy->glTextureTarget = GL_TEXTURE_RECTANGLE;
  return copy;
}

json_object *KyrImage_getInterprocessJson(KyrImage image) {
  if (!image)
    return nullptr;
  // Stays 0 both when the image's target has no shader and when the drawing fails, so one test
  // after the block covers both.
  GLuint identifier = 0;
  KyrGlContext_perform([&](KyrGlContextObj) {
    KyrShader shader = passthroughShaderFor(image, false);
    if (!shader)
      return;
    KyrShader_retain(shader);
    identifier = KyrImageRenderer_draw_internal(shader, image->pixelsWide, image->pixelsHigh,
                                                KyrImage_getColorDepth(image), true, true, 0, nullptr);
    // Readers in this process take the surface as it is; other processes read what is
    // published (without it they find nothing under the identifier: logged).
    if (identifier)
      KyrIoSurface_publish(identifier);
    glFlush();
    KyrShader_release(shader);
  });
  if (!identifier)
    return nullptr;
  // The caller owns this object. Adding a member passes the new value's reference to the object,
  // so freeing the object frees them all.
  json_object *js = json_object_new_object();
  json_object_object_add(js, "ioSurface", json_object_new_int64(identifier));
  json_object_object_add(js, "pixelsWide", json_object_new_int64(int64_t(image->pixelsWide)));
  json_object_object_add(js, "pixelsHigh", json_object_new_int64(int64_t(image->pixelsHigh)));
  json_object_object_add(js, "scaleFactor", json_object_new_double(image->scaleFactor));
  return js;
}

char *KyrImage_getInterprocessString(KyrImage image) {
  return KyrJsonText_take(KyrImage_getInterprocessJson(image));
}

// Resolving interprocess images.

GLuint KyrImage_resolveInterprocessJsonUsingTextureProvider(json_object *js, KyrImageTextureProvider provider,
                                                            uint64_t *pixelsWide, uint64_t *pixelsHigh,
                                                            KyrIoSurfaceRef *outputIoSurface) {
  InterprocessForm form;
  if (!readInterprocessForm(js, &form) || !provider)
    return 0;
  // The size is written before anything that can still fail, so a caller may receive it along with
  // a result of 0.
  if (pixelsWide)
    *pixelsWide = form.width;
  if (pixelsHigh)
    *pixelsHigh = form.height;
  // Called outside the GL block and before the surface is looked up, so the provider can be asked
  // for a texture that then goes unused.
  GLuint texture = provider(form.width, form.height);
  if (!texture)
    return 0;
  KyrIoSurfaceRef surface = lookUp(form.identifier);
  if (!surface)
    return 0;
  bool copied = false;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    copied = copySurfaceIntoTexture(context, surface, texture, form.width, form.height);
  });
  // On failure the surface is released here and `outputIoSurface` isn't written, so a caller
  // should set it beforehand if it means to test it.
  if (!copied) {
    KyrIoSurface_release(surface);
    return 0;
  }
  // Success passes the one reference from the lookup to the caller; with nowhere to put it, it is
  // released instead.
  if (outputIoSurface)
    *outputIoSurface = surface;
  else
    KyrIoSurface_release(surface);
  return texture;
}

bool KyrImage_resolveInterprocessJsonUsingClientTexture(json_object *js, GLuint clientTexture,
                                                        uint64_t outputWidth, uint64_t outputHeight,
                                                        KyrIoSurfaceRef *outputIoSurface) {
  InterprocessForm form;
  if (!clientTexture || !readInterprocessForm(js, &form))
    return false;
  KyrIoSurfaceRef surface = lookUp(form.identifier);
  if (!surface)
    return false;
  bool resolved = false;
  KyrGlContext_perform([&](KyrGlContextObj context) {
    // Equal sizes need no scaling, so the pixels are copied directly, without a framebuffer or a
    // draw.
    if (form.width == outputWidth && form.height == outputHeight) {
      resolved = copySurfaceIntoTexture(context, surface, clientTexture, form.width, form.height);
      return;
    }
    // An output size of 0 leaves `resolved` false, and the code after the block still releases the
    // surface.
    if (!outputWidth || !outputHeight)
      return;
    // drawSurface draws into the current framebuffer over the current viewport, so both are saved
    // here, pointed at the client's texture, and put back afterwards.
    GLint previousFramebuffer = 0, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glBindTexture(GL_TEXTURE_RECTANGLE, clientTexture);
    // Gives the client's texture storage of the output size before it is attached, since the
    // framebuffer can't be drawn into while its texture has none.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, GLsizei(outputWidth), GLsizei(outputHeight), 0,
                 GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, clientTexture, 0);
    glViewport(0, 0, GLsizei(outputWidth), GLsizei(outputHeight));
    // Stretching fills the whole output without keeping proportions: a 640 by 480 surface drawn to
    // 320 by 320 is halved across but shrunk by only a third in height.
    resolved = drawSurface(context, surface, form.width, form.height, false, true);
    // The earlier framebuffer is bound again before the temporary one is deleted; deleting a bound
    // framebuffer would make GL fall back to framebuffer 0.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  });
  // The surface goes to the caller only on success. Otherwise, or when no output pointer was
  // given, the reference ends here.
  if (resolved && outputIoSurface)
    *outputIoSurface = surface;
  else
    KyrIoSurface_release(surface);
  return resolved;
}

bool KyrImage_resolveInterprocessJsonOntoFramebuffer(json_object *js, KyrGlContextObj context, bool flip,
                                                     bool stretch) {
  InterprocessForm form;
  if (!readInterprocessForm(js, &form))
    return false;
  KyrIoSurfaceRef surface = lookUp(form.identifier);
  if (!surface)
    return false;
  bool drawn = false;
  KyrGlContext_perform([&](KyrGlContextObj current) {
    // The caller's context is preferred, because the framebuffer to draw into is the one bound
    // there; the block's own context serves only when none is given.
    drawn = drawSurface(context ? context : current, surface, form.width, form.height, flip, stretch);
  });
  // Signalled whether or not the drawing succeeded, and while the reference is still held. The two
  // texture resolvers above don't signal.
  KyrIoSurfacePool_signal(surface);
  KyrIoSurface_release(surface);
  return drawn;
}
