#pragma once
// Runs a kyr.image.make.shadertoy2 node the way the generated graph code does: instance data
// made at init and held once, one event call per event with the node's inputs, the output
// slot taken over (retained) after each call, fini and the last release at the end.

#include "node/kyr.image/kyr.image.make.shadertoy2.h"
#include "platform/runtime/KyrHeap.h"
#include "tests/library/KyrFloatImageTestSupport.h"

#include <memory>

namespace kyrtest {

/// The inputs of one event; only the text that comes with an event of fragmentShader is new.
struct ShadertoyInputs {
  const char *text = nullptr;
  bool textEvent = false;
  double time = 0;
  KyrImage channels[4] = {nullptr, nullptr, nullptr, nullptr};
  int64_t width = 64;
  int64_t height = 48;
  KyrImageColorDepth colorDepth = KyrImageColorDepth_32;
  KyrPoint2d mousePosition = {0, 0};
  bool mouseIsPressed = false;
};

class ShadertoyNode {
 public:
  explicit ShadertoyNode(const char *text) {
    KyrText held = text ? KyrText_make(text) : nullptr;
    KyrText_retain(held);
    instance = kyr_image_make_shadertoy2__nodeInstanceInit(held);
    KyrRetain(instance);
    KyrText_release(held);
  }
  ~ShadertoyNode() {
    kyr_image_make_shadertoy2__nodeInstanceFini(&instance);
    KyrRelease(instance);
    KyrImage_release(output);
  }
  ShadertoyNode(const ShadertoyNode &) = delete;
  ShadertoyNode &operator=(const ShadertoyNode &) = delete;

  /// Runs one event; the output (NULL when nothing rendered) stays held until the next one.
  KyrImage run(const ShadertoyInputs &in) {
    KyrText text = in.text ? KyrText_make(in.text) : nullptr;
    KyrText_retain(text);
    KyrImage slot = output;
    kyr_image_make_shadertoy2__nodeInstanceEvent(
        &instance, text, in.textEvent, in.time, in.channels[0], in.channels[1], in.channels[2],
        in.channels[3], in.width, in.height, in.colorDepth, in.mousePosition,
        in.mouseIsPressed ? 1 : 0, false, true, &slot);
    KyrText_release(text);
    KyrImage_retain(slot);
    KyrImage_release(output);
    output = slot;
    return output;
  }

 private:
  void *instance = nullptr;
  KyrImage output = nullptr;
};

}  // namespace kyrtest
