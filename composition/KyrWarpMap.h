#pragma once
// The warp image made in two steps: the warp's arithmetic once per change, a cheap read of the
// movie per frame.
//
// The warp shader maps each output pixel to one filtered read of the movie at a coordinate
// that depends only on the pixel, the output size and the parameters, scaled by a brightness
// that depends on the same; or it paints the pixel black. So the shader is run once with its
// read of the movie replaced by the coordinate it reads, clamped to the outermost texel
// centres (where the movie's own edge clamping reads the border texel alone): (u, v, 1, u).
// The result, the map (32-bit floats, the output's size), holds (brightness × u,
// brightness × v, brightness, u) where the warp samples (it scales colour, not alpha) and
// (0, 0, 0, 1) where it paints black. Each frame then reads the map texel at its pixel and the
// movie at (u, v), times the brightness: the shader's image, but for a step of 8-bit colour
// here and there where the back fades (v divided back by the brightness may differ in its
// last bit).
//
// The map is made again when the shader's program, the output size or the movie's size
// changes, never for a new frame alone; the movie's filter doesn't enter it. Making it takes
// no image of the movie's size, and the old map's storage goes to the new one. Where the road
// can't reproduce the shader, the shader runs on the movie itself as before: until the
// program is a whole warp, without a movie, and for a movie that doesn't clamp to its edge or
// isn't a 2D texture (a repeating movie reads across its border, which a clamped coordinate
// can't tell). Where the brightness is 0 the coordinate is lost: such pixels are opaque black,
// where the shader keeps the movie's alpha under black colour (the same for an opaque movie).
//
// Instance data in the node's manner: made by KyrWarpMap_make (a heap record, freed by its
// last release), given to each event, let go by KyrWarpMap_fini.

#include "type/KyrBoolean.h"
#include "type/KyrImage.h"
#include "type/KyrImageColorDepth.h"
#include "type/KyrInteger.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <cstdint>

/// The instance with a Shadertoy node made from the text (as the node's own init).
/// `textIsWarp`: the text is a whole warp source, so the map road may take it.
void *KyrWarpMap_make(KyrText fragmentShader, bool textIsWarp);

/// One event of the warp image node, with the node's inputs and output. A text event
/// (`fragmentShaderEvent` with text) rebuilds the program; `textIsWarp` says whether the new
/// text is a whole warp source.
void KyrWarpMap_event(void **instanceData, KyrText fragmentShader, bool fragmentShaderEvent,
                      bool textIsWarp, KyrReal time, KyrImage channel0, KyrImage channel1,
                      KyrImage channel2, KyrImage channel3, KyrInteger width, KyrInteger height,
                      KyrImageColorDepth colorDepth, KyrPoint2d mousePosition,
                      KyrBoolean mouseIsPressed, bool mousePositionEvent, bool mouseIsPressedEvent,
                      KyrImage *shaderImage);

/// Lets go of the node, the map and the images held.
void KyrWarpMap_fini(void **instanceData);

/// How many maps the instance has made so far.
uint64_t KyrWarpMap_getMapCount(void *instanceData);

/// The program that makes the map for a movie of that size: the warp source with its one read
/// of the movie replaced by the clamped coordinate (a new text, unretained); NULL for a zero
/// size or a source without that one read.
KyrText KyrWarpMap_makeMapSource(KyrText warpSource, uint64_t movieWidth, uint64_t movieHeight);
