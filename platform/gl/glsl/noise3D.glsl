// Smooth 3D gradient noise and a fractal sum of it that gives a 2D offset.

vec3 KyrGlsl_noiseGradient(vec3 lattice)
{
	vec3 p = vec3(dot(lattice, vec3(127.1, 311.7, 74.7)),
				  dot(lattice, vec3(269.5, 183.3, 246.1)),
				  dot(lattice, vec3(113.5, 271.9, 124.6)));
	return fract(sin(p) * 43758.5453) * 2. - 1.;
}

// Gradient noise, about -1 to 1.
float snoise(vec3 p)
{
	vec3 cell = floor(p);
	vec3 f = p - cell;
	vec3 u = f * f * f * (f * (f * 6. - 15.) + 10.);
	float n000 = dot(KyrGlsl_noiseGradient(cell + vec3(0., 0., 0.)), f - vec3(0., 0., 0.));
	float n100 = dot(KyrGlsl_noiseGradient(cell + vec3(1., 0., 0.)), f - vec3(1., 0., 0.));
	float n010 = dot(KyrGlsl_noiseGradient(cell + vec3(0., 1., 0.)), f - vec3(0., 1., 0.));
	float n110 = dot(KyrGlsl_noiseGradient(cell + vec3(1., 1., 0.)), f - vec3(1., 1., 0.));
	float n001 = dot(KyrGlsl_noiseGradient(cell + vec3(0., 0., 1.)), f - vec3(0., 0., 1.));
	float n101 = dot(KyrGlsl_noiseGradient(cell + vec3(1., 0., 1.)), f - vec3(1., 0., 1.));
	float n011 = dot(KyrGlsl_noiseGradient(cell + vec3(0., 1., 1.)), f - vec3(0., 1., 1.));
	float n111 = dot(KyrGlsl_noiseGradient(cell + vec3(1., 1., 1.)), f - vec3(1., 1., 1.));
	float x00 = mix(n000, n100, u.x), x10 = mix(n010, n110, u.x);
	float x01 = mix(n001, n101, u.x), x11 = mix(n011, n111, u.x);
	return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z) * 1.6;
}

// A 2D offset from `levels` octaves of noise: each octave's amplitude is the previous one's
// times `roughness`, its frequency the previous one's times `spacing`.
vec2 snoise3D2DFractal(vec3 p, int levels, float roughness, float spacing)
{
	vec2 sum = vec2(0.);
	float amplitude = 1.;
	float total = 0.;
	for (int level = 0; level < 16; ++level)
	{
		if (level >= levels)
			break;
		sum += amplitude * vec2(snoise(p), snoise(p + vec3(31.4, 47.2, 11.9)));
		total += amplitude;
		amplitude *= roughness;
		p *= spacing;
	}
	return total > 0. ? sum / total : sum;
}
