// The warp image through a coordinate map made once per change.

#include "composition/KyrWarpMap.h"

#include "library/KyrImageRenderer.h"
#include "node/kyr.image/kyr.image.make.shadertoy2.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrShader.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

// The warp's one read of the movie, which the map program replaces.
const char *const movieRead = "texture(iChannel0, pfish)";

// What a map was made for; a map of another key is made again.
struct MapKey {
  int64_t width = 0, height = 0;
  uint64_t movieWidth = 0, movieHeight = 0;
  bool operator==(const MapKey &) const = default;
};

struct Instance {
  void *node;             ///< the Shadertoy node running the text, one reference
  KyrText text;           ///< one reference: the last text given
  bool nodeRunsText;      ///< the node's program is `text` (not a map program)
  bool programIsWarp;     ///< `text` is a whole warp source
  bool mapStale;          ///< the program changed since the map was made
  KyrShader remapShader;  ///< one reference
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

// A float written so that the shading language reads it back as the same value, whatever the
// process's locale.
std::string numeral(double value) {
  char text[40];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
  std::string result(text, written.ptr);
  if (result.find_first_of(".e") == std::string::npos)
    result += ".0";
  return result;
}

}  // namespace

KyrText KyrWarpMap_makeMapSource(KyrText warpSource, uint64_t movieWidth, uint64_t movieHeight) {
  if (!warpSource || !movieWidth || !movieHeight)
    return nullptr;
  std::string text = warpSource;
  size_t read = text.find(movieRead);
  if (read == std::string::npos || text.find(movieRead, read + 1) != std::string::npos)
    return nullptr;
  // The texel centres nearest the border: a coordinate outside them reads the border texel
  // alone, as the centre itself does.
  std::string lowU = numeral(0.5 / double(movieWidth)), lowV = numeral(0.5 / double(movieHeight));
  std::string highU = numeral(1 - 0.5 / double(movieWidth));
  std::string highV = numeral(1 - 0.5 / double(movieHeight));
  std::string u = "clamp(pfish.x, " + lowU + ", " + highU + ")";
  std::string v = "clamp(pfish.y, " + lowV + ", " + highV + ")";
  text.replace(read, strlen(movieRead), "vec4(" + u + ", " + v + ", 1.0, " + u + ")");
  return KyrText_make(text.c_str());
}

void *KyrWarpMap_make(KyrText fragmentShader, bool textIsWarp) {
  auto *instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "instance");
  instance->node = kyr_image_make_shadertoy2__nodeInstanceInit(fragmentShader);
  KyrRetain(instance->node);
  instance->text = fragmentShader;
  KyrText_retain(instance->text);
  instance->nodeRunsText = true;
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
    KyrText_retain(fragmentShader);
    KyrText_release(instance->text);
    instance->text = fragmentShader;
    instance->nodeRunsText = false;
    instance->programIsWarp = textIsWarp;
    instance->mapStale = true;
  }
  if (channel0)
    hold(instance->movie, channel0);
  KyrImage movie = instance->movie;

  // The node with a program: the text given (again, after a map program) or another.
  auto runNode = [&](KyrText program, KyrImage channel, KyrImageColorDepth depth,
                     KyrImage *image) {
    kyr_image_make_shadertoy2__nodeInstanceEvent(
        &instance->node, program, program != nullptr, time, channel, channel1, channel2,
        channel3, width, height, depth, mousePosition, mouseIsPressed, mousePositionEvent,
        mouseIsPressedEvent, image);
  };
  // The node's own road: the shader on the movie.
  auto runText = [&] {
    runNode(instance->nodeRunsText ? nullptr : instance->text, movie, colorDepth, shaderImage);
    instance->nodeRunsText = true;
  };
  if (!canMap(instance, movie, width, height)) {
    runText();
    return;
  }

  MapKey key{width, height, movie->pixelsWide, movie->pixelsHigh};
  if (instance->mapStale || !instance->map || !(key == instance->mapKey)) {
    // The old map goes first (the remap shader holds it too), so that the new one takes its
    // storage when the size is the same.
    KyrShader_setUniform_KyrImage(instance->remapShader, "map", nullptr);
    hold(instance->map, nullptr);
    KyrText mapSource = KyrWarpMap_makeMapSource(instance->text, key.movieWidth, key.movieHeight);
    KyrText_retain(mapSource);
    KyrImage map = nullptr;
    if (mapSource) {
      runNode(mapSource, nullptr, KyrImageColorDepth_32, &map);
      instance->nodeRunsText = false;
    }
    KyrText_release(mapSource);
    hold(instance->map, map);
    if (!map) {
      // No map to read: the shader on the movie, as the node would.
      runText();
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
  KyrText_release(instance->text);
  instance->text = nullptr;
  for (KyrImage *image : {&instance->map, &instance->movie}) {
    KyrImage_release(*image);
    *image = nullptr;
  }
}

uint64_t KyrWarpMap_getMapCount(void *instanceData) {
  return static_cast<Instance *>(instanceData)->mapCount;
}
