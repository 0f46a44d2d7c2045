#pragma once
// Node class kyr.image.make.shadertoy2: runs a Shadertoy-style fragment shader (a function
// mainImage that computes one pixel's colour from its pixel coordinate and the predefined
// uniforms) and outputs the rendered image.
//
// Ports, after refresh: fragmentShader (text), time (seconds), channel0 to channel3 (images),
// width and height (pixels), colorDepth, mousePosition (scene units), mouseIsPressed; output
// shaderImage. The shader is rebuilt only on an event of fragmentShader that brings text;
// every event sets the uniforms and renders one new image.
//
// Uniforms: iTime, iTimeDelta, iFrame (0 on the first event), iFrameRate (1 / iTimeDelta),
// iResolution (width, height, 1), iMouse (the position while pressed and where the press
// began, in pixels from the bottom left; a release puts (-420, -285) in zw), iDate (year,
// month, day, seconds into the day, local time), and per channel that has an image
// iChannelN, iChannelResolution[N] and iChannelTime[N]. A channel that gets no image keeps
// the one it had.

#include "type/KyrBoolean.h"
#include "type/KyrImage.h"
#include "type/KyrImageColorDepth.h"
#include "type/KyrInteger.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

extern "C" {

extern const char *kyr_image_make_shadertoy2__moduleDetails;

/// The instance data (a heap record, freed with free by its last release) with the shader
/// made from the text. NULL text (or text that can't be cleaned) gives an instance without a
/// shader, whose events output NULL until text arrives.
void *kyr_image_make_shadertoy2__nodeInstanceInit(KyrText fragmentShader);

void kyr_image_make_shadertoy2__nodeInstanceEvent(
    void **instanceData, KyrText fragmentShader, bool fragmentShaderEvent, KyrReal time,
    KyrImage channel0, KyrImage channel1, KyrImage channel2, KyrImage channel3,
    KyrInteger width, KyrInteger height, KyrImageColorDepth colorDepth,
    KyrPoint2d mousePosition, KyrBoolean mouseIsPressed, bool mousePositionEvent,
    bool mouseIsPressedEvent, KyrImage *shaderImage);

/// Releases the shader.
void kyr_image_make_shadertoy2__nodeInstanceFini(void **instanceData);

}  // extern "C"

