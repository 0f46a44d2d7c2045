#version 120
// Vertex stage of Shadertoy-style shaders: passes the quad through.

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
