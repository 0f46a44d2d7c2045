// Cheap hash-based random values in 0 to 1, the same for the same input.

vec2 KyrGlsl_random2D2D(vec2 v)
{
	vec2 p = vec2(dot(v, vec2(127.1, 311.7)), dot(v, vec2(269.5, 183.3)));
	return fract(sin(p) * 43758.5453);
}

vec3 KyrGlsl_random2D3D(vec2 v)
{
	vec3 p = vec3(dot(v, vec2(127.1, 311.7)), dot(v, vec2(269.5, 183.3)), dot(v, vec2(419.2, 371.9)));
	return fract(sin(p) * 43758.5453);
}
