// The image renderer against raw GL: a full-screen shader (a fisheye-style warp that samples
// a 1920×1080 image) drawn into a 1920×1080 texture, both ways in the same process, frame
// about frame. Each frame ends with glFinish, so the times include the GPU (llvmpipe) work.
// Reported: milliseconds per frame of each and the layer's ratio to raw GL ("ratioToRawGl").
//
// Headless: the GL layer runs on Mesa's surfaceless platform.

#include "library/KyrImageRenderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;

const char *const vertexSource = R"(#version 120
attribute vec4 position;
attribute vec4 textureCoordinate;
varying vec2 fragmentTextureCoordinate;
void main()
{
	fragmentTextureCoordinate = textureCoordinate.xy;
	gl_Position = position;
}
)";

const char *const fragmentSource = R"(#version 120
uniform sampler2D frame;
uniform float strength;
varying vec2 fragmentTextureCoordinate;
void main()
{
	vec2 p = fragmentTextureCoordinate * 2. - 1.;
	float r = length(p);
	float theta = atan(p.y, p.x);
	float phi = r * strength;
	vec2 fish = .5 + .5 * vec2(cos(theta), sin(theta)) * sin(phi) / max(sin(strength), 1e-3);
	vec4 color = texture2D(frame, fish);
	gl_FragColor = r > 1. ? vec4(0., 0., 0., 1.) : vec4(color.rgb, 1.);
}
)";

KyrImage makeFrame() {
  std::vector<unsigned char> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  auto *copy = static_cast<unsigned char *>(malloc(pixels.size()));
  std::copy(pixels.begin(), pixels.end(), copy);
  return KyrImage_makeFromBuffer(copy, GL_BGRA, width, height, KyrImageColorDepth_8, free);
}

// The same draw made with raw GL calls: its own program, quad, framebuffer and texture.
struct RawDraw {
  GLuint program = 0, vertexArray = 0, buffer = 0, framebuffer = 0, texture = 0;
  GLint strength = -1;

  explicit RawDraw(KyrImage frame) {
    KyrGlContext_perform([&](KyrGlContextObj) {
      GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
      glShaderSource(shaders[0], 1, &vertexSource, nullptr);
      glShaderSource(shaders[1], 1, &fragmentSource, nullptr);
      program = glCreateProgram();
      for (GLuint shader : shaders) {
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
      }
      glBindAttribLocation(program, 0, "position");
      glBindAttribLocation(program, 1, "textureCoordinate");
      glLinkProgram(program);
      const GLfloat quad[32] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,
                                0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0};
      glGenVertexArrays(1, &vertexArray);
      glBindVertexArray(vertexArray);
      glGenBuffers(1, &buffer);
      glBindBuffer(GL_ARRAY_BUFFER, buffer);
      glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
      glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
      glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(64));
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(1);
      glBindVertexArray(0);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      // An RGBA target, as the renderer's for this shader (the frame has alpha).
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_2D, 0);
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glUseProgram(program);
      glUniform1i(glGetUniformLocation(program, "frame"), 0);
      strength = glGetUniformLocation(program, "strength");
      glUseProgram(0);
    });
    this->frame = frame;
  }

  // One frame, as a player keeping the context current on its render thread would draw it.
  void draw(KyrGlContextObj) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glUniform1f(strength, 1.2f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame->glTextureName);
    glBindVertexArray(vertexArray);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
  }

  ~RawDraw() {
    KyrGlContext_perform([&](KyrGlContextObj context) {
      glDeleteFramebuffers(1, &framebuffer);
      glDeleteTextures(1, &texture);
      glDeleteBuffers(1, &buffer);
      glDeleteVertexArrays(1, &vertexArray);
      glDeleteProgram(program);
      KyrShader_resetContext(context);
    });
  }

  KyrImage frame = nullptr;
};

// One frame through the layer: a new pooled image of the shader, finished.
void layerFrame(KyrShader shader) {
  KyrShader_setUniform_KyrReal(shader, "strength", 1.2);
  KyrImage image = KyrImageRenderer_render(shader, width, height, KyrImageColorDepth_8);
  KyrGlContext_perform([](KyrGlContextObj) { glFinish(); });
  KyrImage_retain(image);
  KyrImage_release(image);
}

// Frames drawn alternately through the layer and with raw GL, so that both see the same
// machine load; reports milliseconds per frame of each and their ratio.
void WarpFrame1920x1080(benchmark::State &state) {
  KyrImage frame = makeFrame();
  KyrImage_retain(frame);
  KyrShader shader = KyrShader_make("Bench warp");
  KyrShader_retain(shader);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, vertexSource, nullptr, fragmentSource);
  KyrShader_setUniform_KyrImage(shader, "frame", frame);
  {
    RawDraw raw(frame);
    // Warm-up: compiling, the renderer's shared objects, the pool, the driver's draw code.
    layerFrame(shader);
    KyrGlContext_perform([&](KyrGlContextObj context) {
      raw.draw(context);
      KyrShader_resetContext(context);
    });
    using Clock = std::chrono::steady_clock;
    Clock::duration layerTime{}, rawTime{};
    for (auto _ : state) {
      auto t0 = Clock::now();
      layerFrame(shader);
      auto t1 = Clock::now();
      KyrGlContext_perform([&](KyrGlContextObj context) {
        raw.draw(context);
        KyrShader_resetContext(context);  // raw GL changed the current program
      });
      auto t2 = Clock::now();
      layerTime += t1 - t0;
      rawTime += t2 - t1;
    }
    double frames = double(state.iterations());
    double layerMs = std::chrono::duration<double, std::milli>(layerTime).count() / frames;
    double rawMs = std::chrono::duration<double, std::milli>(rawTime).count() / frames;
    state.counters["layerMsPerFrame"] = layerMs;
    state.counters["rawGlMsPerFrame"] = rawMs;
    state.counters["ratioToRawGl"] = layerMs / rawMs;
  }
  KyrShader_release(shader);
  KyrImage_release(frame);
}

}  // namespace

BENCHMARK(WarpFrame1920x1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
