// Adapters of the kyr.image node classes.

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrWarpSource.h"

#include <cstring>

#if __has_include("node/kyr.image/kyr.image.make.shadertoy2.h")
#include "node/kyr.image/kyr.image.make.shadertoy2.h"
static void makeShadertoy2Init(KyrCompositionCall &c) {
  c.result = kyr_image_make_shadertoy2__nodeInstanceInit(c.data<KyrText>(1));
}
// The top level's one Shadertoy node is the warp image: its fragment shader is the warp
// source the graph assembles, which it compiles only when whole and with shader numerals
// (KyrWarpSource.h); until then it keeps the program it has.
static void makeShadertoy2(KyrCompositionCall &c) {
  KyrText fragmentShader = c.data<KyrText>(1);
  bool fragmentShaderEvent = c.event(1);
  KyrText compilable = nullptr;
  if (fragmentShaderEvent && strcmp(kyrGetCompositionStateCompositionIdentifier(c.state), "Top") == 0) {
    compilable = KyrWarpSource_makeCompilable(fragmentShader);
    KyrRetain(compilable);
    fragmentShader = compilable;
    fragmentShaderEvent = compilable != nullptr;
  }
  kyr_image_make_shadertoy2__nodeInstanceEvent(
      c.instanceData, fragmentShader, fragmentShaderEvent, c.data<KyrReal>(2), c.data<KyrImage>(3),
      c.data<KyrImage>(4), c.data<KyrImage>(5), c.data<KyrImage>(6), c.data<KyrInteger>(7), c.data<KyrInteger>(8),
      c.data<KyrImageColorDepth>(9), c.data<KyrPoint2d>(10), c.data<KyrBoolean>(11), c.event(10), c.event(11),
      c.output<KyrImage>(12));
  KyrRelease(compilable);
}
static void makeShadertoy2Fini(KyrCompositionCall &c) {
  kyr_image_make_shadertoy2__nodeInstanceFini(c.instanceData);
}
#define KYR_MAKE_SHADERTOY2                                                \
  {"kyr_image_make_shadertoy2__nodeInstanceInit", makeShadertoy2Init},     \
      {"kyr_image_make_shadertoy2__nodeInstanceEvent", makeShadertoy2},    \
      {"kyr_image_make_shadertoy2__nodeInstanceFini", makeShadertoy2Fini},
#else
#define KYR_MAKE_SHADERTOY2
#endif

KYR_ADAPTER_GROUP(KyrAdaptersImage, KYR_MAKE_SHADERTOY2{nullptr, nullptr});
