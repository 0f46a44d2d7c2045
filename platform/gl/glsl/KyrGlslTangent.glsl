// The tangent and bitangent of a triangle from its positions and texture coordinates: the
// directions in which the texture's u and v grow across the triangle's plane.

void KyrGlsl_calculateTangent(vec3 position0, vec3 position1, vec3 position2,
							  vec2 texture0, vec2 texture1, vec2 texture2,
							  out vec3 tangent, out vec3 bitangent)
{
	vec3 edge1 = position1 - position0;
	vec3 edge2 = position2 - position0;
	vec2 delta1 = texture1 - texture0;
	vec2 delta2 = texture2 - texture0;
	float determinant = delta1.x * delta2.y - delta2.x * delta1.y;
	if (abs(determinant) < 1e-12)
	{
		// Degenerate texture mapping: any frame in the triangle's plane will do.
		tangent = length(edge1) > 0. ? normalize(edge1) : vec3(1., 0., 0.);
		vec3 normal = cross(edge1, edge2);
		bitangent = length(normal) > 0. ? normalize(cross(normal, tangent)) : vec3(0., 1., 0.);
		return;
	}
	float r = 1. / determinant;
	tangent = normalize((edge1 * delta2.y - edge2 * delta1.y) * r);
	bitangent = normalize((edge2 * delta1.x - edge1 * delta2.x) * r);
}
