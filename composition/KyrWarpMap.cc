// The warp image through a coordinate map made once per change.

#include "composition/KyrWarpMap.h"

#include "library/KyrImageRenderer.h"
#include "node/kyr.image/kyr.image.make.shadertoy2.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrShader.h"

#include <cstdlib>

namespace {

// Each texel's centre over the movie's size, and u once more in alpha, which the warp doesn't
// scale.
const char *const rampSource = R"glsl(#version 120
uniform vec2 movieSize;

void main()
{
	vec2 centre = gl_FragCoord.xy / movieSize;
	gl_FragColor = vec4(centre, 1., centre.x);
}
)glsl";

// The map texel at the pixel: black (no brightness) stays opaque black; a sampled pixel reads
// the movie at its coordinate, times its brightness.
const char *const remapSource = R"glsl(#version 150 compatibility
uniform sampler2D movie;
uniform sampler2D map;

void main()
{
	vec4 warp = texelFetch(map, ivec2(gl_FragCoord.xy), 0);
	if (warp.b <= 0.)
	{
		gl_FragColor = vec4(0., 0., 0., 1.);
		return;
	}
	vec4 color = texture(movie, vec2(warp.a, warp.g / warp.b));
	color.rgb = color.rgb * warp.b;
	gl_FragColor = color;
}
)glsl";

// What a map was made for; a map of another key is made again.
struct MapKey {
  int64_t width = 0, height = 0;
  uint64_t movieWidth = 0, movieHeight = 0;
  bool operator==(const MapKey &) const = default;
};

struct Instance {
  void *node;             ///< the Shadertoy node running the text, one reference
  bool programIsWarp;     ///< the node's program came from a whole warp source
  bool mapStale;          ///< the program changed since the map was made
  KyrShader remapShader;  ///< one reference
  KyrImage placeholder;   ///< one reference: a 1 x 1 image the node holds instead of a ramp
  KyrImage map;           ///< one reference, made for `mapKey`
  MapKey mapKey;
  KyrImage movie;         ///< one reference: the last channel 0, which a later event may omit
  uint64_t mapCount;
};

KyrShader makeShader(const char *name, const char *fragmentSource) {
  KyrShader shader = KyrShader_make(name);
  KyrShader_retain(shader);
  KyrShader_setTransparent(shader, true);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, fragmentSource);
  return shader;
}

// Whether the map can stand in for the shader on this movie.
bool canMap(const Instance *instance, KyrImage movie, KyrInteger width, KyrInteger height) {
  return instance->programIsWarp && movie && width > 0 && height > 0 &&
         movie->glTextureTarget == GL_TEXTURE_2D && movie->pixelsWide && movie->pixelsHigh &&
         KyrImage_getWrapMode(movie) == KyrImageWrapMode_ClampEdge;
}

void hold(KyrImage &cell, KyrImage image) {
  KyrImage_retain(image);
  KyrImage_release(cell);
  cell = image;
}

// The node's shader keeps the last image given to its channel: give it the placeholder, in an
// event without a size (which sets the channels and renders nothing), so that the ramp's last
// reference goes with ours.
void letGoOfRamp(Instance *instance, KyrReal time) {
  if (!instance->placeholder) {
    const uint8_t black[4] = {0, 0, 0, 255};
    instance->placeholder =
        KyrImage_makeFromBuffer(black, GL_BGRA, 1, 1, KyrImageColorDepth_8, nullptr);
    KyrImage_retain(instance->placeholder);
  }
  if (!instance->placeholder)
    return;
  KyrImage none = nullptr;
  kyr_image_make_shadertoy2__nodeInstanceEvent(&instance->node, nullptr, false, time,
                                               instance->placeholder, nullptr, nullptr, nullptr,
                                               0, 0, KyrImageColorDepth_8, KyrPoint2d{0, 0}, false,
                                               false, false, &none);
}

}  // namespace

KyrImage KyrWarpMap_makeRamp(uint64_t pixelsWide, uint64_t pixelsHigh) {
  if (!pixelsWide || !pixelsHigh)
    return nullptr;
  KyrShader shader = makeShader("Warp Coordinate Ramp", rampSource);
  KyrShader_setUniform_KyrPoint2d(shader, "movieSize",
                                  KyrPoint2d{float(pixelsWide), float(pixelsHigh)});
  KyrImage ramp =
      KyrImageRenderer_renderCovering(shader, pixelsWide, pixelsHigh, KyrImageColorDepth_32);
  KyrShader_release(shader);
  if (ramp)
    KyrImage_setWrapMode(ramp, KyrImageWrapMode_ClampEdge);
  return ramp;
}

void *KyrWarpMap_make(KyrText fragmentShader, bool textIsWarp) {
  auto *instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "instance");
  instance->node = kyr_image_make_shadertoy2__nodeInstanceInit(fragmentShader);
  KyrRetain(instance->node);
  instance->programIsWarp = fragmentShader && textIsWarp;
  instance->mapStale = true;
  instance->remapShader = makeShader("Warp From Map", remapSource);
  return instance;
}

void KyrWarpMap_event(void **instanceData, KyrText fragmentShader, bool fragmentShaderEvent,
                      bool textIsWarp, KyrReal time, KyrImage channel0, KyrImage channel1,
                      KyrImage channel2, KyrImage channel3, KyrInteger width, KyrInteger height,
                      KyrImageColorDepth colorDepth, KyrPoint2d mousePosition,
                      KyrBoolean mouseIsPressed, bool mousePositionEvent, bool mouseIsPressedEvent,
                      KyrImage *shaderImage) {
  auto *instance = static_cast<Instance *>(*instanceData);
  if (fragmentShaderEvent && fragmentShader) {
    instance->programIsWarp = textIsWarp;
    instance->mapStale = true;
  }
  if (channel0)
    hold(instance->movie, channel0);
  KyrImage movie = instance->movie;

  // The node's own road: the shader on the movie.
  auto runNode = [&](KyrImage channel, KyrImageColorDepth depth, KyrImage *image) {
    kyr_image_make_shadertoy2__nodeInstanceEvent(
        &instance->node, fragmentShader, fragmentShaderEvent, time, channel, channel1, channel2,
        channel3, width, height, depth, mousePosition, mouseIsPressed, mousePositionEvent,
        mouseIsPressedEvent, image);
    fragmentShaderEvent = false;  // the node has the program now
  };
  if (!canMap(instance, movie, width, height)) {
    runNode(movie, colorDepth, shaderImage);
    return;
  }

  MapKey key{width, height, movie->pixelsWide, movie->pixelsHigh};
  if (instance->mapStale || !instance->map || !(key == instance->mapKey)) {
    // The ramp (a float image of the movie's size, 64 MB for a 2048 x 2048 movie) lives only
    // while the map is made; the texture pool keeps its storage for a while, so a quick run of
    // changes doesn't allocate it again.
    KyrImage ramp = KyrWarpMap_makeRamp(key.movieWidth, key.movieHeight);
    KyrImage_retain(ramp);
    KyrImage map = nullptr;
    if (ramp)
      runNode(ramp, KyrImageColorDepth_32, &map);
    hold(instance->map, map);
    letGoOfRamp(instance, time);
    KyrImage_release(ramp);
    if (!map) {
      // No map to read: the shader on the movie, as the node would.
      runNode(movie, colorDepth, shaderImage);
      return;
    }
    instance->mapKey = key;
    instance->mapStale = false;
    ++instance->mapCount;
  }

  // The movie first: the output takes the scale factor of the shader's first image.
  KyrShader_setUniform_KyrImage(instance->remapShader, "movie", movie);
  KyrShader_setUniform_KyrImage(instance->remapShader, "map", instance->map);
  *shaderImage = KyrImageRenderer_renderCovering(instance->remapShader, uint64_t(width),
                                                 uint64_t(height), colorDepth);
}

void KyrWarpMap_fini(void **instanceData) {
  auto *instance = static_cast<Instance *>(*instanceData);
  kyr_image_make_shadertoy2__nodeInstanceFini(&instance->node);
  KyrRelease(instance->node);
  instance->node = nullptr;
  KyrShader_release(instance->remapShader);
  instance->remapShader = nullptr;
  for (KyrImage *image : {&instance->placeholder, &instance->map, &instance->movie}) {
    KyrImage_release(*image);
    *image = nullptr;
  }
}

uint64_t KyrWarpMap_getMapCount(void *instanceData) {
  return static_cast<Instance *>(instanceData)->mapCount;
}
