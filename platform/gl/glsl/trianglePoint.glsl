// Geometry stage of the point programs: every point becomes a square of two triangles,
// `primitiveHalfSize` from its centre in modelview units, with texture coordinates 0 to 1
// across it. Compiled as GLSL 1.50 compatibility.

#include "KyrGlslProjection.glsl"

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform float primitiveHalfSize;

in vec3 geometryPosition[];
in vec3 geometryNormal[];
in vec2 geometryTextureCoordinate[];
in vec4 geometryVertexColor[];

out vec3 fragmentPosition;
out vec3 fragmentNormal;
out vec2 fragmentTextureCoordinate;
out vec4 fragmentVertexColor;

void main()
{
	vec2 corners[4] = vec2[4](vec2(-1., -1.), vec2(1., -1.), vec2(-1., 1.), vec2(1., 1.));
	for (int i = 0; i < 4; ++i)
	{
		vec2 offset = corners[i] * primitiveHalfSize;
		gl_Position = KyrGlsl_projectPosition(gl_in[0].gl_Position + vec4(offset, 0., 0.));
		fragmentPosition = geometryPosition[0] + vec3(offset, 0.);
		fragmentNormal = geometryNormal[0];
		fragmentTextureCoordinate = corners[i] * .5 + .5;
		fragmentVertexColor = geometryVertexColor[0];
		EmitVertex();
	}
	EndPrimitive();
}
