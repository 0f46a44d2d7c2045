#pragma once
// A typical rig's warp parameters, in the parameters' order, and the parameter block the key
// handlers write for them in the C locale.

#include "composition/KyrWarpShader.h"

namespace KyrWarpTypicalRig {

inline constexpr double typicalRig[KyrWarpParameter_Count] = {
    2.6, 0.45, 12, 1, 0.25, 1.05, 5.1, 20, 2, -1, 4, -0.05, 0.4, -10, 10};

inline constexpr const char *typicalBlock =
    "vec3 projectorpos = vec3(2.600,0.0,0.450);\n"
    "float projectortilty = 12.000;\n"
    "float projectordir = 1;\n"
    "float projectorvoffset = 0.250;\n"
    "float projectorthrow = 1.050;\n"
    "float domeradius = 5.100;\n"
    "float dometilty = 20.000;\n"
    "int backfade = 2;\n"
    "int domeflip = -1;\n"
    "vec3 mirrorpos = vec3(4.000,0.0,-0.050);\n"
    "float mirrorradius = 0.400;\n"
    "float xycut = -10.000;\n"
    "float yzcut = 10.000;\n";

}  // namespace KyrWarpTypicalRig
