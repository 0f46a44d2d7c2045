// Node class kyr.image.make.shadertoy2: a Shadertoy-style fragment shader rendered into an
// image on every event.

#include "node/kyr.image/kyr.image.make.shadertoy2.h"

#include "common/KyrLog.h"
#include "library/KyrImageRenderer.h"
#include "node/kyr.image/KyrShadertoySource.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrPoint3d.h"
#include "type/KyrPoint4d.h"
#include "type/KyrShader.h"
#include "type/KyrTime.h"

#include <cstdlib>
#include <cstring>

const char *kyr_image_make_shadertoy2__moduleDetails =
    "{\"title\":\"Make Image with Shadertoy Shader\","
    "\"description\":\"Renders an image with a fragment shader written in the Shadertoy style: "
    "a function mainImage that computes each pixel's colour from its coordinate and the "
    "predefined uniforms (iResolution, iTime, iTimeDelta, iFrame, iFrameRate, iMouse, iDate, "
    "iChannel0 to iChannel3, iChannelResolution, iChannelTime).\","
    "\"keywords\":[\"glsl\",\"shader\",\"shadertoy\",\"fragment\",\"filter\",\"generate\"],"
    "\"version\":\"2.0.0\",\"dependencies\":[\"KyrImageRenderer\",\"KyrShader\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

// Where a released mouse's press is said to have begun (iMouse.zw).
constexpr float releasedClickX = -420;
constexpr float releasedClickY = -285;

struct Instance {
  KyrShader shader;          ///< one reference; NULL when no text made one
  bool writesEveryPixel;     ///< the shader's text never discards a fragment
  KyrPoint2d mousePosition;  ///< pixels, the last position seen while pressed
  KyrPoint2d clickPosition;  ///< pixels, where the current press began
  bool mouseWasPressed;
  int32_t frameCount;
  double lastTime;
};

// Whether a shader of this text writes every pixel of its image: the quad covers the image
// and the wrapper around mainImage always writes a colour, so only a discard leaves a pixel
// alone (a word "discard" anywhere, a comment too, counts).
bool writesEveryPixel(KyrText text) {
  return text && !strstr(text, "discard");
}

// A new shader for the text, retained; NULL when the text can't be cleaned.
KyrShader makeShader(KyrText text) {
  KyrText fragmentSource = KyrShadertoy_makeFragmentSource(text);
  if (!fragmentSource)
    return nullptr;
  KyrText_retain(fragmentSource);
  KyrShader shader = KyrShader_make("Shadertoy Fragment Shader");
  KyrShader_retain(shader);
  KyrShader_setTransparent(shader, true);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShadertoy_vertexSource, nullptr,
                      fragmentSource);
  KyrText_release(fragmentSource);
  return shader;
}

// The pixel coordinate (origin at the bottom left) of a point in scene units, for an output
// of width × height.
KyrPoint2d pixelCoordinate(KyrPoint2d point, float width, float height) {
  float ratio = height / width;
  return KyrPoint2d_make((point.x + 1) / 2 * width, (point.y + ratio) / (2 * ratio) * height);
}

void setTimeUniforms(KyrShader shader, KyrReal time, double delta, int32_t frame) {
  KyrShader_setUniform_KyrReal(shader, "iTime", time);
  KyrShader_setUniform_KyrReal(shader, "iTimeDelta", delta);
  KyrShader_setUniform_KyrInteger(shader, "iFrame", frame);
  // A delta of 0 gives an infinite rate, as division of reals does.
  KyrShader_setUniform_KyrReal(shader, "iFrameRate", 1 / delta);
}

// Follows the mouse in pixels: its position while pressed, and where the press began (a
// made-up place while released).
void updateMouse(Instance *instance, KyrPoint2d mousePosition, bool isPressed, float width,
                 float height) {
  if (isPressed) {
    instance->mousePosition = pixelCoordinate(mousePosition, width, height);
    if (!instance->mouseWasPressed) {
      instance->clickPosition = instance->mousePosition;
      instance->mouseWasPressed = true;
    }
  } else {
    instance->clickPosition = KyrPoint2d_make(releasedClickX, releasedClickY);
    instance->mouseWasPressed = false;
  }
}

void setChannelUniforms(KyrShader shader, const KyrImage channels[4], KyrReal time) {
  static const char *const images[] = {"iChannel0", "iChannel1", "iChannel2", "iChannel3"};
  static const char *const resolutions[] = {"iChannelResolution[0]", "iChannelResolution[1]",
                                            "iChannelResolution[2]", "iChannelResolution[3]"};
  static const char *const times[] = {"iChannelTime[0]", "iChannelTime[1]", "iChannelTime[2]",
                                      "iChannelTime[3]"};
  for (int i = 0; i < 4; ++i) {
    KyrImage image = channels[i];
    if (!image)
      continue;  // the shader keeps the image it was last given
    KyrShader_setUniform_KyrPoint3d(
        shader, resolutions[i],
        KyrPoint3d{float(image->pixelsWide), float(image->pixelsHigh), 1});
    KyrShader_setUniform_KyrReal(shader, times[i], time);
    KyrShader_setUniform_KyrImage(shader, images[i], image);
  }
}

void setDateUniform(KyrShader shader) {
  KyrInteger year, month, day, hour, minute;
  KyrReal second;
  if (!KyrTime_getComponents(KyrTime_getCurrent(), &year, nullptr, &month, &day, nullptr,
                             nullptr, &hour, &minute, &second))
    return;
  KyrShader_setUniform_KyrPoint4d(
      shader, "iDate",
      KyrPoint4d{float(year), float(month), float(day), float(hour * 3600 + minute * 60 + second)});
}

}  // namespace

void *kyr_image_make_shadertoy2__nodeInstanceInit(KyrText fragmentShader) {
  auto *instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "instance");
  instance->shader = fragmentShader ? makeShader(fragmentShader) : nullptr;
  instance->writesEveryPixel = writesEveryPixel(fragmentShader);
  return instance;
}

void kyr_image_make_shadertoy2__nodeInstanceEvent(
    void **instanceData, KyrText fragmentShader, bool fragmentShaderEvent, KyrReal time,
    KyrImage channel0, KyrImage channel1, KyrImage channel2, KyrImage channel3,
    KyrInteger width, KyrInteger height, KyrImageColorDepth colorDepth,
    KyrPoint2d mousePosition, KyrBoolean mouseIsPressed, bool, bool, KyrImage *shaderImage) {
  auto *instance = static_cast<Instance *>(*instanceData);
  if (fragmentShaderEvent && fragmentShader) {
    KyrShader_release(instance->shader);
    instance->shader = makeShader(fragmentShader);
    instance->writesEveryPixel = writesEveryPixel(fragmentShader);
  }

  // Time, frame count and mouse advance on every event, shader or not.
  double delta = time - instance->lastTime;
  int32_t frame = instance->frameCount;
  instance->frameCount = int32_t(uint32_t(frame) + 1);  // wraps after years of frames
  instance->lastTime = time;
  updateMouse(instance, mousePosition, mouseIsPressed, float(width), float(height));
  KyrShader shader = instance->shader;
  if (!shader) {
    // No text has made a shader (or cleaning it failed): nothing to render.
    *shaderImage = nullptr;
    return;
  }

  setTimeUniforms(shader, time, delta, frame);
  KyrShader_setUniform_KyrPoint3d(shader, "iResolution",
                                  KyrPoint3d{float(width), float(height), 1});
  KyrShader_setUniform_KyrPoint4d(
      shader, "iMouse",
      KyrPoint4d{instance->mousePosition.x, instance->mousePosition.y, instance->clickPosition.x,
                 instance->clickPosition.y});
  const KyrImage channels[4] = {channel0, channel1, channel2, channel3};
  setChannelUniforms(shader, channels, time);
  setDateUniform(shader);

  // A negative size is no size at all.
  if (width <= 0 || height <= 0) {
    *shaderImage = nullptr;
    return;
  }
  // The image is cleared first only when the shader may leave pixels unwritten.
  *shaderImage = instance->writesEveryPixel
                     ? KyrImageRenderer_renderCovering(shader, uint64_t(width), uint64_t(height),
                                                       colorDepth)
                     : KyrImageRenderer_render(shader, uint64_t(width), uint64_t(height),
                                               colorDepth);
}

void kyr_image_make_shadertoy2__nodeInstanceFini(void **instanceData) {
  auto *instance = static_cast<Instance *>(*instanceData);
  KyrShader_release(instance->shader);
  instance->shader = nullptr;
}
