// Geometry stage of the line programs: every line becomes a band of two triangles,
// `primitiveHalfSize` to either side of it in modelview units (measured in the x-y plane);
// texture coordinates run along the line as given and from 0 to 1 across it. Compiled as
// GLSL 1.50 compatibility.

#include "KyrGlslProjection.glsl"

layout(lines) in;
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

void emitCorner(int end, float side, vec2 across)
{
	vec2 offset = across * side * primitiveHalfSize;
	gl_Position = KyrGlsl_projectPosition(gl_in[end].gl_Position + vec4(offset, 0., 0.));
	fragmentPosition = geometryPosition[end] + vec3(offset, 0.);
	fragmentNormal = geometryNormal[end];
	fragmentTextureCoordinate = vec2(geometryTextureCoordinate[end].x, side * .5 + .5);
	fragmentVertexColor = geometryVertexColor[end];
	EmitVertex();
}

void main()
{
	vec2 along = gl_in[1].gl_Position.xy - gl_in[0].gl_Position.xy;
	vec2 across = length(along) > 0. ? normalize(vec2(-along.y, along.x)) : vec2(0., 1.);
	emitCorner(0, -1., across);
	emitCorner(1, -1., across);
	emitCorner(0, 1., across);
	emitCorner(1, 1., across);
	EndPrimitive();
}
