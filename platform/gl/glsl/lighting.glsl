// Lighting of the lit shaders (fragment stages). The scene renderer sets the scene's lights:
//   ambientColor, ambientBrightness
//   pointLightCount, pointLights[i].color, .brightness, .position, .range, .sharpness
//   spotLightCount, spotLights[i].color, .brightness, .position, .direction, .cone, .range,
//   .sharpness
//   cameraPosition
// Positions and directions are in world space, as is the varying fragmentPosition that this
// file declares for the stage (stages that include it don't declare it again). A light
// reaches `range`; `sharpness` (0 to 1) is how much of that range it keeps its full strength;
// a spot light's `cone` is its full opening angle in radians.

#define KYR_MAXIMUM_LIGHTS 16

struct KyrPointLight
{
	vec4 color;
	float brightness;
	vec3 position;
	float range;
	float sharpness;
};

struct KyrSpotLight
{
	vec4 color;
	float brightness;
	vec3 position;
	vec3 direction;
	float cone;
	float range;
	float sharpness;
};

uniform vec4 ambientColor;
uniform float ambientBrightness;
uniform int pointLightCount;
uniform KyrPointLight pointLights[KYR_MAXIMUM_LIGHTS];
uniform int spotLightCount;
uniform KyrSpotLight spotLights[KYR_MAXIMUM_LIGHTS];
uniform vec3 cameraPosition;

varying vec3 fragmentPosition;

float KyrGlsl_lightFalloff(float distance, float range, float sharpness)
{
	if (range <= 0.)
		return 0.;
	return 1. - smoothstep(range * clamp(sharpness, 0., .9999), range, distance);
}

void KyrGlsl_addLight(vec3 lightColor, vec3 toLight, float strength, float specularPower, vec3 normal,
					  vec3 toEye, inout vec3 diffuse, inout vec3 specular)
{
	float lambert = max(dot(normal, toLight), 0.);
	diffuse += lightColor * strength * lambert;
	if (lambert > 0.)
	{
		vec3 reflected = reflect(-toLight, normal);
		specular += lightColor * strength * pow(max(dot(reflected, toEye), 0.), specularPower);
	}
}

void calculateLighting(float specularPower, vec3 normal, inout vec3 ambient, inout vec3 diffuse,
					   inout vec3 specular)
{
	vec3 n = normalize(normal);
	if (!gl_FrontFacing)
		n = -n;
	vec3 toEye = normalize(cameraPosition - fragmentPosition);
	ambient += ambientColor.rgb * ambientBrightness;

	for (int i = 0; i < KYR_MAXIMUM_LIGHTS; ++i)
	{
		if (i >= pointLightCount)
			break;
		vec3 offset = pointLights[i].position - fragmentPosition;
		float distance = length(offset);
		float strength = pointLights[i].brightness
					   * KyrGlsl_lightFalloff(distance, pointLights[i].range, pointLights[i].sharpness);
		KyrGlsl_addLight(pointLights[i].color.rgb, offset / max(distance, 1e-6), strength,
						 specularPower, n, toEye, diffuse, specular);
	}

	for (int i = 0; i < KYR_MAXIMUM_LIGHTS; ++i)
	{
		if (i >= spotLightCount)
			break;
		vec3 offset = spotLights[i].position - fragmentPosition;
		float distance = length(offset);
		vec3 toLight = offset / max(distance, 1e-6);
		float halfCone = spotLights[i].cone / 2.;
		float angle = acos(clamp(dot(-toLight, normalize(spotLights[i].direction)), -1., 1.));
		float spot = 1. - smoothstep(halfCone * clamp(spotLights[i].sharpness, 0., .9999), halfCone, angle);
		float strength = spotLights[i].brightness * spot
					   * KyrGlsl_lightFalloff(distance, spotLights[i].range, spotLights[i].sharpness);
		KyrGlsl_addLight(spotLights[i].color.rgb, toLight, strength, specularPower, n, toEye,
						 diffuse, specular);
	}
}
