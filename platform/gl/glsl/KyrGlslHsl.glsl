// Colour conversions between RGB and HSL (hue, saturation, lightness in x, y, z; all 0 to 1).

vec3 KyrGlsl_rgbToHsl(vec3 rgb)
{
	float maximum = max(max(rgb.r, rgb.g), rgb.b);
	float minimum = min(min(rgb.r, rgb.g), rgb.b);
	float lightness = (maximum + minimum) / 2.;
	float delta = maximum - minimum;
	if (delta <= 0.)
		return vec3(0., 0., lightness);

	float saturation = lightness < .5 ? delta / (maximum + minimum) : delta / (2. - maximum - minimum);
	float hue;
	if (rgb.r >= maximum)
		hue = (rgb.g - rgb.b) / delta;
	else if (rgb.g >= maximum)
		hue = 2. + (rgb.b - rgb.r) / delta;
	else
		hue = 4. + (rgb.r - rgb.g) / delta;
	return vec3(fract(hue / 6.), saturation, lightness);
}

float KyrGlsl_hueToChannel(float p, float q, float t)
{
	t = fract(t);
	if (t < 1. / 6.)
		return p + (q - p) * 6. * t;
	if (t < .5)
		return q;
	if (t < 2. / 3.)
		return p + (q - p) * (2. / 3. - t) * 6.;
	return p;
}

vec3 KyrGlsl_hslToRgb(vec3 hsl)
{
	if (hsl.y <= 0.)
		return vec3(hsl.z);
	float q = hsl.z < .5 ? hsl.z * (1. + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
	float p = 2. * hsl.z - q;
	return vec3(KyrGlsl_hueToChannel(p, q, hsl.x + 1. / 3.),
				KyrGlsl_hueToChannel(p, q, hsl.x),
				KyrGlsl_hueToChannel(p, q, hsl.x - 1. / 3.));
}
