// Sampling images and dropping invisible fragments (fragment stages only).
// Colours are premultiplied throughout, so sampling needs no conversion.

vec4 KyrGlsl_sample(sampler2D image, vec2 coordinate)
{
	return texture2D(image, coordinate);
}

// `coordinate` is in pixels, as rectangle textures want it.
vec4 KyrGlsl_sampleRect(sampler2DRect image, vec2 coordinate)
{
	return texture2DRect(image, coordinate);
}

// Discards a fragment too transparent to change any 8-bit pixel, so that it also leaves the
// depth buffer alone.
void KyrGlsl_discardInvisible(float alpha)
{
	if (alpha < 1. / 512.)
		discard;
}
