// The warp shader's code pieces and its parameter block.

#include "composition/KyrWarpShader.h"

#include <charconv>
#include <cmath>
#include <string>

// Builds the GLSL text of the warp from fifteen numbers and two fixed code pieces. makeBlock walks
// a table of declaration heads, and format writes each value in the style
// KyrWarpShader_getValueStyle gives for its parameter; KyrWarpShader_makeSource then appends the
// two pieces. The block and the helpers have to come first, since mainImage uses the globals of
// the one and the functions of the other. KyrWarpSource_read compares both pieces byte for byte,
// so after a change of even one blank here a text with the old wording no longer counts as whole.
const char *const KyrWarpShader_helperCode = R"glsl(/*
   Spherical mirror glsl shader
*/

vec3 RotateX(vec3 p, float angle)
{
   float c = cos(angle);
   float s = sin(angle);
   return vec3(p.x, p.y * c + p.z * s, -p.y * s + p.z * c);
}

vec3 RotateY(vec3 p, float angle)
{
   float c = cos(angle);
   float s = sin(angle);
   return vec3(p.x * c + p.z * s, p.y, -p.x * s + p.z * c);
}

vec3 RotateZ(vec3 p, float angle)
{
   float c = cos(angle);
   float s = sin(angle);
   return vec3(p.x * c + p.y * s, -p.x * s + p.y * c, p.z);
}

/*
   Calculate the intersection of a ray and a sphere.
   The line is p = p1 + mu (p2 - p1), through p1 and p2; the sphere has its centre
   at sc and radius r. There are potentially two points of intersection given by
      p = p1 + mu1 (p2 - p1)
      p = p1 + mu2 (p2 - p1)
   m = 2 picks the far one (dome case: from inside the sphere, the hit ahead),
   any other m the near one (mirror case: the side of the mirror facing the ray).
   Return (-1000) if the ray doesn't intersect the sphere.
*/
float RaySphereIntersect(vec3 p1, vec3 p2, vec3 sc, float r, int m)
{
   float a, b, c;
   float bb4ac;
   float mu1, mu2;
   vec3 dp;
   float eps = 0.0001;

   dp = p2 - p1;
   a = dot(dp, dp);
   b = 2.0 * dot(dp, p1 - sc);
   c = dot(sc, sc) + dot(p1, p1) - 2.0 * dot(sc, p1) - r * r;
   bb4ac = b * b - 4.0 * a * c;
   if ((a > -eps && a < eps) || bb4ac < 0.0)
      return -1000.0;

   mu1 = (-b + sqrt(bb4ac)) / (2.0 * a);
   mu2 = (-b - sqrt(bb4ac)) / (2.0 * a);
   if (m == 2)
      return max(mu1, mu2);
   return min(mu1, mu2);
}
)glsl";

// The block's globals must stay non-const, because the two tilts are turned into radians in place.
// A negative mu covers both the -1000 of a miss and a hit behind the ray's start. A dome point
// straight ahead on the horizon, (0, 1, 0), has phi = pi/2, so r = 1, and theta = 0, which gives
// pfish = (1, 0.5). Backfade 5 fades from 0.825 to 0.95 domeradius; a value outside 1 to 9 leaves
// br at 1. KyrWarpMap counts on the single read of iChannel0, so a second one would rule out its
// map.
const char *const KyrWarpShader_mainImageCode = R"glsl(/*
   Right hand coordinate system. Origin at the center of the dome.
   z axis up, y axis forward, x axis to right
   Projector FOV is measured across the width of the projected image
*/
void mainImage(out vec4 fragColor, vec2 fragCoord)
{
   vec2 pfish, uv;
   float br = 1.0;
   float dh, dv, mu, phi, r, theta;
   vec3 p0, p1, p2, pn, ray, pdome;
   vec3 origin = vec3(0.0, 0.0, 0.0);
   vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
   float pi = 3.141592653589793;

   // Angles are entered in degrees
   projectortilty = radians(projectortilty);
   dometilty = radians(dometilty);

   // Projection plane at unit distance: half width across, half height by the aspect
   dh = 0.5 / projectorthrow;
   dv = iResolution.y * dh / iResolution.x;

   // Normalised pixel coordinates, -1 to 1
   uv.x = 2.0 * gl_FragCoord.x / iResolution.x - 1.0;
   uv.y = 2.0 * gl_FragCoord.y / iResolution.y - 1.0;

   // Ray from the projector through this pixel, with the lens shift
   p0 = vec3(float(projectordir), uv.x * dh, (uv.y + projectorvoffset) * dv);
   p0 = RotateY(p0, projectortilty);
   p0 = normalize(p0);

   // Hit the mirror
   mu = RaySphereIntersect(projectorpos, projectorpos + p0, mirrorpos, mirrorradius, 1);
   if (mu < 0.0) {
      fragColor = black;
      return;
   }
   p1 = projectorpos + mu * p0;

   // Reflect off the mirror
   pn = normalize(p1 - mirrorpos);
   p2 = p0 - 2.0 * dot(p0, pn) * pn;

   // Hit the dome
   mu = RaySphereIntersect(p1, p1 + p2, origin, domeradius, 2);
   if (mu < 0.0) {
      fragColor = black;
      return;
   }
   pdome = p1 + mu * p2;

   // Dome orientation
   pdome = RotateY(pdome, -dometilty);
   pdome.x = pdome.x * float(domeflip);

   // Cutting planes
   if (pdome.z < xycut) {
      fragColor = black;
      return;
   }
   if (pdome.x > yzcut) {
      fragColor = black;
      return;
   }

   // Fisheye position: angle from the zenith and direction around it
   phi = atan(sqrt(pdome.x * pdome.x + pdome.y * pdome.y), pdome.z);
   r = 2.0 * phi / pi;
   if (r > 1.0) {
      fragColor = black;
      return;
   }
   theta = atan(pdome.x, pdome.y);
   pfish.x = 0.5 * (1.0 + r * cos(theta));
   pfish.y = 0.5 * (1.0 + r * sin(theta));
   if (pfish.x < 0.0 || pfish.y < 0.0 || pfish.x > 1.0 || pfish.y > 1.0) {
      fragColor = black;
      return;
   }
   fragColor = texture(iChannel0, pfish);

   // Fade the back of the dome: full brightness up to (S - 1/D) domeradius along x,
   // black from S domeradius on
   if (backfade == 1)
      br = (pdome.x - domeradius) / (-domeradius / 16.0);
   else if (backfade == 2)
      br = (pdome.x - 0.95 * domeradius) / (-domeradius / 16.0);
   else if (backfade == 3)
      br = (pdome.x - 0.9 * domeradius) / (-domeradius / 16.0);
   else if (backfade == 4)
      br = (pdome.x - domeradius) / (-domeradius / 8.0);
   else if (backfade == 5)
      br = (pdome.x - 0.95 * domeradius) / (-domeradius / 8.0);
   else if (backfade == 6)
      br = (pdome.x - 0.9 * domeradius) / (-domeradius / 8.0);
   else if (backfade == 7)
      br = (pdome.x - domeradius) / (-domeradius / 4.0);
   else if (backfade == 8)
      br = (pdome.x - 0.95 * domeradius) / (-domeradius / 4.0);
   else if (backfade == 9)
      br = (pdome.x - 0.9 * domeradius) / (-domeradius / 4.0);
   br = clamp(br, 0.0, 1.0);
   fragColor.rgb = fragColor.rgb * br;
}
)glsl";

namespace {

// The declaration head of each of the thirteen lines and the parameters it carries; a
// position line carries x and z around a fixed y of 0.
struct Line {
  // Ends exactly where the value begins, opening parenthesis included for a position line.
  const char *head;
  // The x parameter of a position line, else the line's only value.
  KyrWarpParameter first;
  int second;  ///< the z parameter of a position line, or -1
};

// The rows name the parameters in enum order, x before z, and KyrWarpSource relies on that to put
// the values it reads back at the right index. No head may contain "nan", the marker by which it
// cuts the block into its literal parts.
constexpr Line lines[] = {
    {"vec3 projectorpos = vec3(", KyrWarpParameter_ProjectorPosX, KyrWarpParameter_ProjectorPosZ},
    {"float projectortilty = ", KyrWarpParameter_ProjectorTilt, -1},
    {"float projectordir = ", KyrWarpParameter_ProjectorDir, -1},
    {"float projectorvoffset = ", KyrWarpParameter_ProjectorVOffset, -1},
    {"float projectorthrow = ", KyrWarpParameter_ProjectorThrow, -1},
    {"float domeradius = ", KyrWarpParameter_DomeRadius, -1},
    {"float dometilty = ", KyrWarpParameter_DomeTilt, -1},
    {"int backfade = ", KyrWarpParameter_BackFade, -1},
    {"int domeflip = ", KyrWarpParameter_DomeFlip, -1},
    {"vec3 mirrorpos = vec3(", KyrWarpParameter_MirrorPosX, KyrWarpParameter_MirrorPosZ},
    {"float mirrorradius = ", KyrWarpParameter_MirrorRadius, -1},
    {"float xycut = ", KyrWarpParameter_XyCut, -1},
    {"float yzcut = ", KyrWarpParameter_YzCut, -1},
};

// std::to_chars never consults the locale, unlike printf.
std::string format(double value, KyrWarpValueStyle style) {
  // Tested before the style, because NaN < 0 is false and the sign style would turn it into "1".
  // KyrWarpSource fills all fifteen values with NaN and needs "nan" written for each, whatever its
  // style.
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  // Zero counts as positive here, so the factor is 1 or -1 and never wipes out the coordinate it
  // multiplies.
  if (style == KyrWarpValueStyle_Sign)
    return value < 0 ? "-1" : "1";
  // The largest double has 309 digits before the point; with a sign, the point and three decimals
  // that makes 314 characters, so to_chars can't run out of room and its error code needs no
  // check.
  char buffer[400];  // the longest fixed form of a double, with room to spare
  // A precision of 0 writes no decimal point, which the int declarations need: 2.6 becomes "3",
  // while 5.1 in the decimal style becomes "5.100".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                              style == KyrWarpValueStyle_Decimal ? 3 : 0);
  // to_chars writes no terminating NUL, so the length comes from the end pointer.
  return std::string(buffer, result.ptr);
}

// Writes one line per table row; the values 5 and -0.65 for the projector position give "vec3
// projectorpos = vec3(5.000,0.0,-0.650);". KyrWarpSource derives the literals it expects from this
// output, so a change of spacing or punctuation here also changes which assembled texts it
// accepts.
std::string makeBlock(const double values[KyrWarpParameter_Count]) {
  std::string block;
  for (const Line &line : lines) {
    block += line.head;
    block += format(values[line.first], KyrWarpShader_getValueStyle(line.first));
    // The test is for -1 and not for 0, because 0 is itself a valid parameter number.
    if (line.second >= 0) {
      auto second = KyrWarpParameter(line.second);
      block += ",0.0,";
      block += format(values[second], KyrWarpShader_getValueStyle(second));
      block += ");\n";
    } else {
      block += ";\n";
    }
  }
  return block;
}

}  // namespace

// Must agree with the declared types in the table: backfade and domeflip are ints, so a numeral
// with decimals would not compile there. A parameter added to the enum gets three decimals unless
// it is given a case here.
KyrWarpValueStyle KyrWarpShader_getValueStyle(KyrWarpParameter parameter) {
  switch (parameter) {
    case KyrWarpParameter_BackFade: return KyrWarpValueStyle_Whole;
    case KyrWarpParameter_ProjectorDir:
    case KyrWarpParameter_DomeFlip: return KyrWarpValueStyle_Sign;
    default: return KyrWarpValueStyle_Decimal;
  }
}

// Shares format with the block, so a value written alone has the same spelling as in a whole
// source.
KyrText KyrWarpShader_formatValue(double value, KyrWarpValueStyle style) {
  return KyrText_make(format(value, style).c_str());
}

// Reads all fifteen entries without a check, so the array must be full. The text comes back
// unretained; KyrWarpSource retains and then releases it to let it go.
KyrText KyrWarpShader_makeParameterBlock(const double values[KyrWarpParameter_Count]) {
  return KyrText_make(makeBlock(values).c_str());
}

// The pieces are joined directly because KyrWarpSource_read expects the helper piece right after
// the last line of the block, and nothing after mainImage. The block's final line feed keeps the
// helper's opening comment on a line of its own.
KyrText KyrWarpShader_makeSource(const double values[KyrWarpParameter_Count]) {
  std::string source = makeBlock(values);
  source += KyrWarpShader_helperCode;
  source += KyrWarpShader_mainImageCode;
  return KyrText_make(source.c_str());
}
