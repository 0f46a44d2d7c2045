// Stock shaders: the default checkerboard, lit and unlit colour and image shaders, the
// pass-through copies, and the antialiased shapes of layers and controls. GLSL 1.20; the
// geometry stages are compiled as GLSL 1.50 compatibility by the GL layer.

#include "type/KyrShader.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrShaderInternal.h"

#include <algorithm>
#include <string>

// Vertex programs.

const char *const KyrShader_stockPlainVertexSource = R"(#version 120
#include "KyrGlslProjection.glsl"

uniform mat4 modelviewMatrix;
attribute vec3 position;
attribute vec2 textureCoordinate;
varying vec2 fragmentTextureCoordinate;

void main()
{
	fragmentTextureCoordinate = textureCoordinate;
	gl_Position = KyrGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
}
)";

// A mesh without vertex colours gets opaque white here, so a fragment stage that multiplies by it
// keeps its own colour. unlitImageFragment is added with a null vertex source and reads
// fragmentVertexColor, so it relies on this program; the plain one above doesn't write that
// varying.
const char *const KyrShader_stockVertexColorVertexSource = R"(#version 120
#include "KyrGlslProjection.glsl"

uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;

void main()
{
	fragmentTextureCoordinate = textureCoordinate;
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = KyrGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
}
)";

namespace {

// Feeds the point and line geometry stages in camera space.
const char *const cameraSpaceFeeder = R"(#version 120
#include "KyrGlslProjection.glsl"

uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec3 geometryPosition;
varying vec3 geometryNormal;
varying vec2 geometryTextureCoordinate;
varying vec4 geometryVertexColor;

void main()
{
	vec4 modelviewPosition = modelviewMatrix * vec4(position, 1.);
	geometryPosition = (cameraMatrixInverse * modelviewPosition).xyz;
	geometryNormal = (cameraMatrixInverse * modelviewMatrix * vec4(normal, 0.)).xyz;
	geometryTextureCoordinate = textureCoordinate;
	geometryVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = modelviewPosition;
}
)";

// Feeds the geometry stages in view (modelview) space.
const char *const viewSpaceFeeder = R"(#version 120
uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec3 geometryPosition;
varying vec3 geometryNormal;
varying vec2 geometryTextureCoordinate;
varying vec4 geometryVertexColor;

void main()
{
	geometryPosition = (modelviewMatrix * vec4(position, 1.)).xyz;
	geometryNormal = normalize((modelviewMatrix * vec4(normal, 0.)).xyz);
	geometryTextureCoordinate = textureCoordinate;
	geometryVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = vec4(geometryPosition, 1.);
}
)";

// Position and normal leave here in view space. The normal goes in with a w of 0, which drops the
// translation; with a w of 1 the mesh's position would bend its normals. Its length is whatever
// the matrix makes it, while litImageVertex brings it to 1.
const char *const litColorVertex = R"(#version 120
#include "KyrGlslProjection.glsl"

uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec4 vertexColor;
varying vec3 fragmentPosition;
varying vec3 fragmentNormal;
varying vec4 fragmentVertexColor;

void main()
{
	vec4 modelviewPosition = modelviewMatrix * vec4(position, 1.);
	fragmentPosition = modelviewPosition.xyz;
	fragmentNormal = (modelviewMatrix * vec4(normal, 0.)).xyz;
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = KyrGlsl_projectPosition(modelviewPosition);
}
)";

const char *const litImageVertex = R"(#version 120
#include "KyrGlslProjection.glsl"

uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec3 normal;
attribute vec2 textureCoordinate;
attribute vec4 vertexColor;
varying vec3 fragmentPosition;
varying vec3 fragmentNormal;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;

void main()
{
	vec4 modelviewPosition = modelviewMatrix * vec4(position, 1.);
	fragmentPosition = modelviewPosition.xyz;
	fragmentNormal = normalize((modelviewMatrix * vec4(normal, 0.)).xyz);
	fragmentTextureCoordinate = textureCoordinate;
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = KyrGlsl_projectPosition(modelviewPosition);
}
)";

const char *const unlitColorVertex = R"(#version 120
#include "KyrGlslProjection.glsl"

uniform mat4 modelviewMatrix;
uniform bool hasVertexColors;
attribute vec3 position;
attribute vec4 vertexColor;
varying vec4 fragmentVertexColor;

void main()
{
	fragmentVertexColor = hasVertexColors ? vertexColor : vec4(1.);
	gl_Position = KyrGlsl_projectPosition(modelviewMatrix * vec4(position, 1.));
}
)";

// Geometry stages: points and lines become two triangles each.
const char *const pointGeometry = "#version 120\n\n#include \"trianglePoint.glsl\"";
const char *const lineGeometry = "#version 120\n\n#include \"triangleLine.glsl\"";

// Per-vertex tangent frames for the normal map of the image-details shader.
const char *const tangentGeometry = R"(#version 150 compatibility
#include "KyrGlslProjection.glsl"
#include "KyrGlslTangent.glsl"

layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

uniform mat4 modelviewMatrix;
in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];
out vec3 fragmentPosition;
out vec3 fragmentNormal;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;
out mat3 vertexPlaneToWorld;

void main()
{
	vec3 tangent, bitangent;
	KyrGlsl_calculateTangent(geometryPosition[0], geometryPosition[1], geometryPosition[2],
							 geometryTextureCoordinate[0], geometryTextureCoordinate[1],
							 geometryTextureCoordinate[2], tangent, bitangent);
	for (int i = 0; i < 3; ++i)
	{
		vertexPlaneToWorld = mat3(normalize((modelviewMatrix * vec4(tangent, 0.)).xyz),
								  normalize((modelviewMatrix * -vec4(bitangent, 0.)).xyz),
								  normalize((modelviewMatrix * vec4(geometryNormal[i], 0.)).xyz));
		fragmentPosition = geometryPosition[i];
		fragmentNormal = geometryNormal[i];
		fragmentTextureCoordinate = geometryTextureCoordinate[i];
		fragmentVertexColor = geometryVertexColor[i];
		gl_Position = KyrGlsl_projectPosition(gl_in[i].gl_Position);
		EmitVertex();
	}
	EndPrimitive();
}
)";

// Fragment stages.

std::string checkerboard(bool triangles) {
  // Splits each axis into eight cells; p is 0 in the first half of a cell and 1 in the second,
  // with a ramp about a pixel wide between them. The mix factor is 1 where p.x and p.y agree and 0
  // where they differ. For uv (.03, .03) the cell position is (.24, .24), p is (0, 0) and color1
  // shows; for (.03, .09) it is (.24, .72), p is (0, 1) and color0 shows. The triangle form also
  // darkens back faces to a quarter.
  return std::string(R"(#version 120
uniform vec4 blah;
varying vec2 fragmentTextureCoordinate;

void main()
{
	gl_FragColor = blah;
	vec2 uv = fragmentTextureCoordinate;
	vec3 color0 = vec3(1. - uv.x, uv.y, 1.);
	vec3 color1 = vec3(.75 - uv.x, uv.y - .25, .75);
)") + (triangles ? "\tif (!gl_FrontFacing)\n\t{\n\t\tcolor0 *= .25;\n\t\tcolor1 *= .25;\n\t}\n" : "") +
         R"(	vec2 w = fwidth(uv) * 8.;
	vec2 checkPos = fract(uv * 8.);
	vec2 p = smoothstep(vec2(.5), w + .5, checkPos) + (1. - smoothstep(vec2(0.), w, checkPos)" +
         (triangles ? "" : " + .00001") + R"());
	gl_FragColor = vec4(mix(color0, color1, p.x * p.y + (1. - p.x) * (1. - p.y)), 1.);
}
)";
}

// The product scales red, green and blue together with alpha, as premultiplied colours need, so an
// alpha of .5 halves all four channels. The test for invisible fragments follows it, so vertex
// colour and alpha both count towards the test.
const char *const unlitImageFragment = R"(#version 120
#include "KyrGlslAlpha.glsl"

uniform sampler2D texture;
uniform float alpha;
uniform vec4 blah;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;

void main()
{
	gl_FragColor = blah;
	vec4 color = KyrGlsl_sample(texture, fragmentTextureCoordinate) * fragmentVertexColor * alpha;
	KyrGlsl_discardInvisible(color.a);
	gl_FragColor = color;
}
)";

// Uniforms are declared to suit the flags, and the maker that calls this must set the matching
// ones: textureSize for a rectangle texture, alpha when withAlpha is true.
std::string passthroughFragment(bool rectangle, bool flip, bool withAlpha) {
  // Flipping happens in the 0 to 1 range, before any scaling to pixels: a y of .25 reads from .75.
  std::string coordinate = flip ? "vec2(fragmentTextureCoordinate.x, 1. - fragmentTextureCoordinate.y)"
                                : "fragmentTextureCoordinate";
  std::string source = "#version 120\n#include \"KyrGlslAlpha.glsl\"\n\n";
  source += rectangle ? "uniform sampler2DRect texture;\nuniform vec2 textureSize;\n" : "uniform sampler2D texture;\n";
  if (withAlpha)
    source += "uniform float alpha;\n";
  source += "varying vec2 fragmentTextureCoordinate;\n\nvoid main()\n{\n\tvec4 color = ";
  // A sampler2DRect is addressed in pixels, not from 0 to 1, so the coordinate is multiplied by
  // the texture size. With a 640 by 480 image, (.5, .25) reads at (320, 120), or at (320, 360)
  // when flipped.
  source += rectangle ? "KyrGlsl_sampleRect(texture, " + coordinate + " * textureSize)"
                      : "KyrGlsl_sample(texture, " + coordinate + ")";
  if (withAlpha)
    source += " * alpha";
  source += ";\n\tKyrGlsl_discardInvisible(color.a);\n\tgl_FragColor = color;\n}\n";
  return source;
}

const char *const unlitColorFragment = R"(#version 120
uniform vec4 color;
varying vec4 fragmentVertexColor;

void main()
{
	gl_FragColor = color * fragmentVertexColor;
}
)";

// Twice the distance from the quad's centre reaches 1 at the middle of a side. The fade to
// transparent runs from sharpness / 2 to 1 - sharpness / 2, widened by delta at both ends for
// antialiasing. At sharpness 1 both ends meet at .5 and delta alone gives a crisp edge; at 0 the
// fade takes the whole way from centre to side. Its middle stays at .5, so the nominal radius is a
// quarter of the quad.
const char *const circleFragment = R"(#version 120
uniform vec4 color;
uniform float sharpness;
varying vec2 fragmentTextureCoordinate;

void main()
{
	float d = distance(fragmentTextureCoordinate, vec2(.5));
	float delta = fwidth(d);
	gl_FragColor = mix(color, vec4(0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, 2. * d));
}
)";

// Fills the polygon by the even-odd rule: a line from (0, .5), just outside the shape, to the
// fragment crosses an odd number of edges when the fragment is inside. For (.175, .5) it crosses
// just the first edge, so that point is filled. For the outline, Heron's formula gives the area of
// the triangle between fragment and edge, and 2 / c times that is the distance to the edge. The
// max with 0 keeps rounding from putting a negative number under the root.
const char *const checkmarkFragment = R"(#version 120
uniform vec4 color;
uniform vec4 lineColor;
uniform float thickness;
varying vec2 fragmentTextureCoordinate;

float crossProduct(vec2 a, vec2 b)
{
	return a.x * b.y - a.y * b.x;
}

bool segmentsIntersect(vec2 a, vec2 b, vec2 c, vec2 d)
{
	float denominator = crossProduct(b - a, d - c);
	if (abs(denominator) < 1e-12)
		return false;
	float s = crossProduct(c - a, d - c) / denominator;
	float t = crossProduct(c - a, b - a) / denominator;
	return s >= 0. && s <= 1. && t >= 0. && t <= 1.;
}

void main()
{
	vec2 p = fragmentTextureCoordinate;
	vec2 polygon[6] = vec2[6](vec2(0., .47), vec2(.175, .66), vec2(.37, .46), vec2(.82, .9),
							  vec2(1., .72), vec2(.37, .1));
	int crossings = 0;
	float line = 0.;
	for (int i = 0; i < 6; ++i)
	{
		vec2 p1 = polygon[i];
		vec2 p2 = i == 5 ? polygon[0] : polygon[i + 1];
		if (segmentsIntersect(vec2(0., .5), p, p1, p2))
			++crossings;
		float a = distance(p, p1);
		float b = distance(p, p2);
		float c = distance(p1, p2);
		if (a < c && b < c)
		{
			float s = (a + b + c) / 2.;
			float h = 2. / c * sqrt(max(s * (s - a) * (s - b) * (s - c), 0.));
			line = max(line, 1. - smoothstep(.5 * thickness, 1.5 * thickness, h));
		}
	}
	bool inside = crossings - crossings / 2 * 2 == 1;
	gl_FragColor = mix(inside ? color : vec4(0.), lineColor, line);
}
)";

// The distance field of the rounded rectangle that fills the central half of the quad
// (0 inside, 0.5 on the edge), shared by the rectangle and the track.
const char *const roundedRectangleDistance = R"(
uniform float sharpness;
uniform float roundness;
uniform float aspect;
varying vec2 fragmentTextureCoordinate;

float roundedRectangleDistance(out float diameter)
{
	float u = fragmentTextureCoordinate.x;
	float v = fragmentTextureCoordinate.y;
	float r2 = min(aspect, max(1. - sharpness, roundness));
	diameter = max(r2 / 2., .001);
	float radius = diameter / 2.;
	vec2 r = vec2(radius / aspect, radius);
	bool cornerX = u > .75 - r.x || u < .25 + r.x;
	bool cornerY = v > .75 - r.y || v < .25 + r.y;
	if (cornerX && cornerY)
	{
		vec2 centre = vec2(u > .5 ? .75 - r.x : .25 + r.x, v > .5 ? .75 - r.y : .25 + r.y);
		return length((vec2(u, v) - centre) * vec2(aspect, 1.)) / diameter;
	}
	float f = 1. - (1. - sharpness) * (1. - sharpness);
	if (aspect < 1.)
		f = 1. / f;
	float n = (u - .5) * f;
	bool belowRising = v < .5 + n;
	bool belowFalling = v < .5 - n;
	bool aboveRising = v > .5 + n;
	bool aboveFalling = v > .5 - n;
	if (belowRising && aboveFalling)  // right
		return (u - (.75 - r.x)) * aspect / diameter;
	if (belowRising && belowFalling)  // bottom
		return ((.25 + r.y) - v) / diameter;
	if (aboveRising && aboveFalling)  // top
		return (v - (.75 - r.y)) / diameter;
	return ((.25 + r.x) - u) * aspect / diameter;  // left
}
)";

std::string roundedRectangleFragment() {
  // The distance field comes first because main calls it and uses the uniforms it declares. The
  // distance is counted in corner diameters, so the pixel width in v is divided by diameter before
  // it widens the fade. A low sharpness also rounds the corners: with aspect 1, sharpness .2 and
  // roundness .3, r2 is max(.8, .3) = .8 and diameter .4.
  return std::string("#version 120\nuniform vec4 color;\n") + roundedRectangleDistance + R"(
void main()
{
	float diameter;
	float dist = roundedRectangleDistance(diameter);
	float delta = fwidth(fragmentTextureCoordinate.y) / diameter / 2.;
	gl_FragColor = mix(color, vec4(0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, dist));
}
)";
}

std::string trackFragment() {
  // The filled part spans .25 to .75 of the quad, which t maps to 0 to 1: a coordinate of .4 gives
  // .3 and is active at a progress of .5. The clamp lets the soft border before the start share
  // the colour of the start. fwidth(dist) can jump where neighbouring pixels take different
  // branches of the distance field, so a delta above .1 is dropped rather than widening the fade
  // there.
  return std::string("#version 120\nuniform vec4 backgroundColor;\nuniform vec4 activeColor;\n"
                     "uniform bool isHorizontal;\nuniform float progress;\n") +
         roundedRectangleDistance + R"(
void main()
{
	float diameter;
	float dist = roundedRectangleDistance(diameter);
	float delta = fwidth(dist) / 2.;
	if (delta > .1)
		delta = 0.;
	float along = isHorizontal ? fragmentTextureCoordinate.x : fragmentTextureCoordinate.y;
	float t = (clamp(along, .25, .75) - .25) / .5;
	vec4 fill = t < progress ? activeColor : backgroundColor;
	gl_FragColor = mix(fill, vec4(0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, dist));
}
)";
}

// Ambient and diffuse light are tinted by the base colour, while the highlight has a colour of its
// own, with specularColor.a as its strength: an alpha of 0 removes it. Opacity comes from the
// diffuse and vertex colours alone, so a highlight doesn't make a transparent surface more opaque.
const char *const litColorFragment = R"(#version 120
#include "lighting.glsl"

uniform vec4 diffuseColor;
uniform vec4 specularColor;
uniform float specularPower;
varying vec3 fragmentNormal;
varying vec4 fragmentVertexColor;

void main()
{
	vec3 ambient = vec3(0.);
	vec3 diffuse = vec3(0.);
	vec3 specular = vec3(0.);
	calculateLighting(specularPower, fragmentNormal, ambient, diffuse, specular);
	vec3 base = diffuseColor.rgb * fragmentVertexColor.rgb;
	gl_FragColor = vec4(ambient * base + diffuse * base + specular * specularColor.rgb * specularColor.a,
						diffuseColor.a * fragmentVertexColor.a);
}
)";

const char *const litImageFragment = R"(#version 120
#include "KyrGlslAlpha.glsl"
#include "lighting.glsl"

uniform sampler2D texture;
uniform float alpha;
uniform vec4 specularColor;
uniform float specularPower;
varying vec3 fragmentNormal;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;

void main()
{
	vec4 color = KyrGlsl_sample(texture, fragmentTextureCoordinate) * fragmentVertexColor * alpha;
	KyrGlsl_discardInvisible(color.a);
	vec3 ambient = vec3(0.);
	vec3 diffuse = vec3(0.);
	vec3 specular = vec3(0.);
	calculateLighting(specularPower, fragmentNormal, ambient, diffuse, specular);
	gl_FragColor = vec4(ambient * color.rgb + diffuse * color.rgb + specular * specularColor.rgb * specularColor.a,
						color.a);
}
)";

// With a tangent frame the normal map turns into view space; points and lines have none, so
// their form lights with the interpolated normal.
std::string imageDetailsFragment(bool withTangentFrame) {
  // Red and green of the normal map are stretched from 0 to 1 into -1 to 1, while blue is used as
  // it is: (.5, .5, 1) becomes (0, 0, 1), which the tangent frame turns into the mesh's own
  // normal. The alpha of the specular image sets both the strength and the power of the highlight:
  // .9 gives 1 / .1001, about 10. vertexPlaneToWorld is declared just for the form whose geometry
  // stage writes it.
  return std::string(R"(#version 120
#include "KyrGlslAlpha.glsl"
#include "lighting.glsl"

uniform sampler2D texture;
uniform sampler2D specularImage;
uniform sampler2D normalImage;
uniform float alpha;
uniform vec4 blah;
varying vec3 fragmentNormal;
varying vec2 fragmentTextureCoordinate;
varying vec4 fragmentVertexColor;
)") + (withTangentFrame ? "varying mat3 vertexPlaneToWorld;\n" : "") + R"(
void main()
{
	gl_FragColor = blah;
	vec2 uv = fragmentTextureCoordinate;
	vec4 color = KyrGlsl_sample(texture, uv) * alpha;
	KyrGlsl_discardInvisible(color.a);
	vec4 specularSample = texture2D(specularImage, uv);
	float power = 1. / (1.0001 - specularSample.a);
	vec4 n = texture2D(normalImage, uv);
	vec3 planeNormal = normalize(vec3(2. * n.r - 1., 2. * n.g - 1., n.b));
)" + (withTangentFrame ? "\tvec3 normal = vertexPlaneToWorld * planeNormal;\n"
                       : "\tvec3 normal = fragmentNormal + 0. * planeNormal;\n") +
         R"(	vec3 ambient = vec3(0.);
	vec3 diffuse = vec3(0.);
	vec3 specular = vec3(0.);
	calculateLighting(power, normal, ambient, diffuse, specular);
	vec3 base = color.rgb * fragmentVertexColor.rgb;
	gl_FragColor = vec4(ambient * base + diffuse * base + specular * specularSample.rgb * specularSample.a,
						color.a * fragmentVertexColor.a);
}
)";
}

// Keeps sharpness and roundness within 0 to 1. A sharpness of 1.4 would put the start of the fade
// at .7 and its end at .3, and GLSL leaves smoothstep undefined for edges in that order.
double clamped(double value) {
  return std::clamp(value, 0., 1.);
}

// Fills the point and line programs with a feeder, the geometry stages and a fragment stage.
void addPointsAndLines(KyrShader shader, const char *feeder, const std::string &fragment) {
  // Both slots share the fragment stage, so it can't count on anything made for triangles alone,
  // such as vertexPlaneToWorld.
  KyrShader_addSource(shader, KyrMesh_Points, feeder, pointGeometry, fragment.c_str());
  KyrShader_addSource(shader, KyrMesh_IndividualLines, feeder, lineGeometry, fragment.c_str());
  // One point or line leaves its geometry stage as two triangles, so 100 points make 200
  // primitives. These counts have to change together with the geometry sources.
  KyrShader_setExpectedOutputPrimitiveCount(shader, KyrMesh_Points, 2);
  KyrShader_setExpectedOutputPrimitiveCount(shader, KyrMesh_IndividualLines, 2);
}

const KyrColor white{1, 1, 1, 1};

}  // namespace

// The lambda runs on the first call, and C++ makes other threads wait until it is done; later
// calls return the same object. Callers share it, so a uniform changed by one is changed for all
// of them.
KyrShader KyrShader_makeDefaultShader(void) {
  static KyrShader shader = [] {
    KyrShader s = KyrShader_make("Default Shader (Checkerboard)");
    addPointsAndLines(s, cameraSpaceFeeder, checkerboard(false));
    KyrShader_addSource(s, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                        checkerboard(true).c_str());
    // Must come before the registrations below, which read uniforms[0].
    KyrShader_setUniform_KyrColor(s, "blah", KyrColor{42, 42, 42, 42});
    // Lives as long as the process, with everything it holds.
    KyrRegisterSingletonF(s, "type/KyrShader", __LINE__, __func__, "defaultShader");
    // Covers the shader's name and the single uniform set above. A further uniform would need its
    // name and type registered here too.
    for (KyrText text : {s->name, s->uniforms[0].name, s->uniforms[0].type})
      KyrRegisterSingletonF(text, "type/KyrShader", __LINE__, __func__, "defaultShaderText");
    for (KyrShaderSlot *slot : {&s->pointProgram, &s->lineProgram, &s->triangleProgram})
      for (KyrText text : {slot->vertexSource, slot->geometrySource, slot->fragmentSource})
        if (text)
          KyrRegisterSingletonF(text, "type/KyrShader", __LINE__, __func__, "defaultShaderText");
    return s;
  }();
  return shader;
}

KyrShader KyrShader_makeUnlitImageShader(KyrImage image, KyrReal alpha) {
  KyrShader shader = KyrShader_make("Image Shader (Unlit)");
  addPointsAndLines(shader, cameraSpaceFeeder, unlitImageFragment);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, nullptr, nullptr, unlitImageFragment);
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  KyrShader_setUniform_KyrReal(shader, "alpha", alpha);
  KyrShader_setUniform_KyrColor(shader, "blah", KyrColor{42, 42, 42, 42});
  return shader;
}

// Has a program for triangles and none for points or lines. The source is built without alpha, so
// there is no such uniform to set, and the image's own transparency goes through as sampled.
KyrShader KyrShader_makeUnlitAlphaPassthruImageShader(KyrImage image, KyrBoolean flip) {
  KyrShader shader = KyrShader_make("Image Shader (Unlit, AlphaPassthru)");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      passthroughFragment(false, flip, false).c_str());
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  return shader;
}

KyrShader KyrShader_makeGlTextureRectangleShader(KyrImage image, KyrReal alpha) {
  // The size is read from the image further down, so a missing image ends here with NULL, before
  // anything is made.
  if (!image)
    return nullptr;
  KyrShader shader = KyrShader_make("Image Shader (GL_TEXTURE_RECTANGLE)");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      passthroughFragment(true, false, true).c_str());
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  KyrShader_setUniform_KyrReal(shader, "alpha", alpha);
  // Taken from the image once, at this moment. Putting an image of another size into the texture
  // uniform later means setting textureSize again, or the coordinates will reach the wrong pixels.
  KyrShader_setUniform_KyrPoint2d(shader, "textureSize",
                                  KyrPoint2d{float(image->pixelsWide), float(image->pixelsHigh)});
  return shader;
}

KyrShader KyrShader_makeGlTextureRectangleAlphaPassthruShader(KyrImage image, KyrBoolean flip) {
  if (!image)
    return nullptr;
  KyrShader shader = KyrShader_make("Image Shader (GL_TEXTURE_RECTANGLE, AlphaPassthru)");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      passthroughFragment(true, flip, false).c_str());
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  KyrShader_setUniform_KyrPoint2d(shader, "textureSize",
                                  KyrPoint2d{float(image->pixelsWide), float(image->pixelsHigh)});
  return shader;
}

KyrShader KyrShader_makeUnlitColorShader(KyrColor color) {
  KyrShader shader = KyrShader_make("Color Shader (Unlit)");
  addPointsAndLines(shader, cameraSpaceFeeder, unlitColorFragment);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, unlitColorVertex, nullptr, unlitColorFragment);
  KyrShader_setUniform_KyrColor(shader, "color", color);
  return shader;
}

KyrShader KyrShader_makeUnlitCircleShader(KyrColor color, KyrReal sharpness) {
  KyrShader shader = KyrShader_make("Circle Shader");
  addPointsAndLines(shader, cameraSpaceFeeder, circleFragment);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      circleFragment);
  KyrShader_setUniform_KyrColor(shader, "color", color);
  KyrShader_setUniform_KyrReal(shader, "sharpness", clamped(sharpness));
  // The circle's edge lies a quarter of the quad's width from the centre, so its diameter is half
  // the quad; this scale has to follow if circleFragment changes.
  shader->objectScale = .5f;
  return shader;
}

KyrShader KyrShader_makeUnlitCheckmarkShader(KyrColor color, KyrColor outlineColor, float outlineThickness) {
  KyrShader shader = KyrShader_make("Checkmark Shader");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      checkmarkFragment);
  KyrShader_setUniform_KyrColor(shader, "color", color);
  KyrShader_setUniform_KyrColor(shader, "lineColor", outlineColor);
  // Measured in texture coordinates, as a share of the quad: .02 draws the full outline colour up
  // to .01 from the edge and fades it out at .03.
  KyrShader_setUniform_KyrReal(shader, "thickness", outlineThickness);
  shader->objectScale = 1;
  return shader;
}

KyrShader KyrShader_makeUnlitRoundedRectangleShader(KyrColor color, KyrReal sharpness,
                                                    KyrReal roundness, KyrReal aspect) {
  KyrShader shader = KyrShader_make("Rounded Rectangle Shader");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      roundedRectangleFragment().c_str());
  KyrShader_setUniform_KyrColor(shader, "color", color);
  KyrShader_setUniform_KyrReal(shader, "sharpness", clamped(sharpness));
  KyrShader_setUniform_KyrReal(shader, "roundness", clamped(roundness));
  // Width divided by height. The shader divides by it, so it must be above 0, and it also caps the
  // corner size: at an aspect of .5, a roundness of 1 still gives an r2 of .5.
  KyrShader_setUniform_KyrReal(shader, "aspect", aspect);
  shader->objectScale = .5f;
  return shader;
}

KyrShader KyrShader_makeUnlitRoundedRectangleTrackShader(KyrColor backgroundColor, KyrColor activeColor,
                                                         KyrReal sharpness, KyrReal roundness,
                                                         KyrReal aspect, KyrBoolean isHorizontal,
                                                         KyrReal progress) {
  KyrShader shader = KyrShader_make("Rounded Rectangle Track Shader");
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, KyrShader_stockPlainVertexSource, nullptr,
                      trackFragment().c_str());
  KyrShader_setUniform_KyrColor(shader, "backgroundColor", backgroundColor);
  KyrShader_setUniform_KyrColor(shader, "activeColor", activeColor);
  KyrShader_setUniform_KyrReal(shader, "sharpness", clamped(sharpness));
  KyrShader_setUniform_KyrReal(shader, "roundness", clamped(roundness));
  KyrShader_setUniform_KyrReal(shader, "aspect", aspect);
  KyrShader_setUniform_KyrBoolean(shader, "isHorizontal", isHorizontal);
  // Goes in unclamped. The shader compares it with t, which stays within 0 to 1: 0 or less leaves
  // the whole track in the background colour, and anything above 1 makes all of it active.
  KyrShader_setUniform_KyrReal(shader, "progress", progress);
  shader->objectScale = .5f;
  return shader;
}

KyrShader KyrShader_makeLitColorShader(KyrColor color, KyrColor highlightColor, KyrReal shininess) {
  KyrShader shader = KyrShader_make("Color Shader (Lit)");
  addPointsAndLines(shader, cameraSpaceFeeder, litColorFragment);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, litColorVertex, nullptr, litColorFragment);
  KyrShader_setUniform_KyrColor(shader, "diffuseColor", color);
  KyrShader_setUniform_KyrColor(shader, "specularColor", highlightColor);
  // A shininess of 0 gives a specular power of about 1, .9 about 10, and 1 gives 10000. The extra
  // .0001 keeps a shininess of 1 from dividing by zero. Above 1.0001 the power would turn
  // negative, so callers should stay within 0 to 1.
  KyrShader_setUniform_KyrReal(shader, "specularPower", 1. / (1.0001 - shininess));
  return shader;
}

KyrShader KyrShader_makeLitImageShader(KyrImage image, KyrReal alpha, KyrColor highlightColor,
                                       KyrReal shininess) {
  if (!image)
    return nullptr;
  KyrShader shader = KyrShader_make("Image Shader (Lit)");
  // This feeder gives position and normal in view space, the same space litImageVertex uses for
  // triangles, and both bring the normal to unit length.
  addPointsAndLines(shader, viewSpaceFeeder, litImageFragment);
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, litImageVertex, nullptr, litImageFragment);
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  KyrShader_setUniform_KyrReal(shader, "alpha", alpha);
  KyrShader_setUniform_KyrColor(shader, "specularColor", highlightColor);
  KyrShader_setUniform_KyrReal(shader, "specularPower", 1. / (1.0001 - shininess));
  return shader;
}

KyrShader KyrShader_makeLitImageDetailsShader(KyrImage image, KyrImage specularImage,
                                              KyrImage normalImage, KyrReal alpha) {
  if (!image || !specularImage || !normalImage)
    return nullptr;
  KyrShader shader = KyrShader_make("Image Details Shader (Lit)");
  // tangentGeometry is the stage that writes vertexPlaneToWorld, so the form with the tangent
  // frame goes with triangles, and points and lines take the one without. Triangles need the
  // feeder here too, because that stage reads the geometry varyings. It emits one triangle for
  // each one it gets, so no output count is set.
  addPointsAndLines(shader, viewSpaceFeeder, imageDetailsFragment(false));
  KyrShader_addSource(shader, KyrMesh_IndividualTriangles, viewSpaceFeeder, tangentGeometry,
                      imageDetailsFragment(true).c_str());
  KyrShader_setUniform_KyrImage(shader, "texture", image);
  KyrShader_setUniform_KyrReal(shader, "alpha", alpha);
  KyrShader_setUniform_KyrImage(shader, "specularImage", specularImage);
  KyrShader_setUniform_KyrImage(shader, "normalImage", normalImage);
  KyrShader_setUniform_KyrColor(shader, "blah", KyrColor{42, 42, 42, 42});
  return shader;
}

// A shininess of .9 means a specular power of about 10, and the opaque white lets the highlight
// through at full strength.
KyrShader KyrShader_make_KyrColor(KyrColor color) {
  return KyrShader_makeLitColorShader(color, white, 0.9);
}

KyrShader KyrShader_make_KyrImage(KyrImage image) {
  return KyrShader_makeLitImageShader(image, 1, white, 0.9);
}
