// Matrix helpers for Shadertoy code. GLSL 1.50 already has transpose(), inverse(),
// determinant() and outerProduct(), so nothing needs declaring here.
