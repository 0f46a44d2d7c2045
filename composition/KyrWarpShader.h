#pragma once
// The warp shader: the fragment program that turns a 180-degree fisheye frame into the
// picture a projector throws at a spherical mirror, which reflects it onto the dome.
//
// Its source is text assembled by the graph whenever a warp parameter changes:
//   1. the parameter block, thirteen global declarations that carry the fifteen parameters
//      (KyrWarpShader_makeParameterBlock);
//   2. the helper code piece (KyrWarpShader_helperCode);
//   3. the mainImage code piece (KyrWarpShader_mainImageCode);
// joined with nothing between them. The result is a Shadertoy-style source for the
// kyr.image.make.shadertoy2 node, which samples the fisheye frame from its channel 0.
//
// Numbers in the parameter block are numerals of the shading language whatever the user's
// locale: a decimal point, never a comma (a comma would make the source fail to compile).

#include "type/KyrText.h"

/// The fifteen parameters, in the order of the parameters file.
enum KyrWarpParameter : int {
  KyrWarpParameter_ProjectorPosX = 0,  ///< projector position x, dome units
  KyrWarpParameter_ProjectorPosZ,      ///< projector position z
  KyrWarpParameter_ProjectorTilt,      ///< projector tilt about y, degrees
  KyrWarpParameter_ProjectorDir,       ///< projector axis along +x (1) or -x (-1)
  KyrWarpParameter_ProjectorVOffset,   ///< vertical lens shift, half-heights of the image
  KyrWarpParameter_ProjectorThrow,     ///< throw ratio: distance over image width
  KyrWarpParameter_DomeRadius,         ///< dome units
  KyrWarpParameter_DomeTilt,           ///< dome tilt about y, degrees
  KyrWarpParameter_BackFade,           ///< back-fading case, a whole number
  KyrWarpParameter_DomeFlip,           ///< factor of the dome point's x: 1 or -1
  KyrWarpParameter_MirrorPosX,         ///< mirror centre x
  KyrWarpParameter_MirrorPosZ,         ///< mirror centre z
  KyrWarpParameter_MirrorRadius,       ///< dome units
  KyrWarpParameter_XyCut,              ///< dome points below z = xycut are black
  KyrWarpParameter_YzCut,              ///< dome points beyond x = yzcut are black
  KyrWarpParameter_Count
};

/// How a parameter's value is written into its line.
enum KyrWarpValueStyle : int {
  KyrWarpValueStyle_Decimal = 0,  ///< three decimals: "5.000", "-0.650"
  KyrWarpValueStyle_Whole = 1,    ///< no decimals, rounded: "2"
  KyrWarpValueStyle_Sign = 2,     ///< "-1" for a negative value, else "1"
};

/// The helper code piece: a header comment and RotateX, RotateY, RotateZ and
/// RaySphereIntersect.
extern const char *const KyrWarpShader_helperCode;
/// The mainImage code piece: a header comment and mainImage, which follows each projector
/// ray through the mirror onto the dome and into the fisheye frame.
extern const char *const KyrWarpShader_mainImageCode;

/// The style in which a parameter's value is written.
KyrWarpValueStyle KyrWarpShader_getValueStyle(KyrWarpParameter parameter);
/// A value as the text of a parameter line, in the given style, with a decimal point in every
/// locale. Non-finite values give "nan", "inf" or "-inf", which the shader compiler refuses.
KyrText KyrWarpShader_formatValue(double value, KyrWarpValueStyle style);
/// The thirteen lines of the parameter block, each ending in a line feed, from the fifteen
/// values in parameters-file order:
///   vec3 projectorpos = vec3(<x>,0.0,<z>);
///   float projectortilty = <tilt>;
///   ...
///   float yzcut = <yzcut>;
KyrText KyrWarpShader_makeParameterBlock(const double values[KyrWarpParameter_Count]);
/// The whole warp source: the parameter block, the helper piece and the mainImage piece.
KyrText KyrWarpShader_makeSource(const double values[KyrWarpParameter_Count]);
