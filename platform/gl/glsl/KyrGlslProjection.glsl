// Projection from modelview space to clip space. The renderers set:
//   cameraMatrixInverse   world to camera (the identity for image rendering)
//   projectionMatrix      camera to clip space
//   useRizezodProjection  1 for a fisheye camera, 0 otherwise
//
// Fisheye projection: a point's angle from the view axis (-z of the camera) is proportional
// to its distance from the centre of the image. The projection matrix then carries:
//   [0][0]  1 / (half the field of view in radians): the rim of the field of view lands on
//           the unit circle;
//   [1][1]  [0][0] times the aspect ratio (width / height), so the circle stays round;
//   [2][2], [3][2]  as in a perspective matrix for the near and far distances
//           (-(far + near) / (far - near) and -2 far near / (far - near)), applied to the
//           point's distance from the camera, so depth runs from -1 at near to 1 at far.

uniform mat4 projectionMatrix;
uniform mat4 cameraMatrixInverse;
uniform int useRizezodProjection;

vec4 KyrGlsl_projectPosition(vec4 position)
{
	vec4 p = cameraMatrixInverse * position;
	if (useRizezodProjection == 0)
		return projectionMatrix * p;

	float distance = max(length(p.xyz), 1e-6);
	float angle = acos(clamp(-p.z / distance, -1., 1.));
	float sideways = length(p.xy);
	vec2 direction = sideways > 1e-6 ? p.xy / sideways : vec2(0.);
	vec2 xy = direction * angle;
	float depth = (projectionMatrix[2][2] * -distance + projectionMatrix[3][2]) / distance;
	return vec4(xy.x * projectionMatrix[0][0], xy.y * projectionMatrix[1][1], depth, 1.);
}
