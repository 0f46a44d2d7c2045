// Scalar helpers that Shadertoy code may rely on beyond GLSL 1.50's built-ins. The bit
// reinterpretations (floatBitsToInt and friends) come from GL_ARB_shader_bit_encoding, which
// the prefix enables. Nothing is declared here under a name a shader might define itself.

const float KyrGlsl_pi = 3.141592653589793;
