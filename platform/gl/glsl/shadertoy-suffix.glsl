void main()
{
	// mainImage's colour parameter is made inout: a shader that writes only some channels
	// leaves the others opaque black.
	vec4 color = vec4(0., 0., 0., 1.);
	mainImage(color, gl_FragCoord.xy);
	gl_FragColor = color;
}
