// Body of the validator's stand-in plugins: the input scaled by Gain, premultiplied colour in and
// out. A faulty stand-in switches on one of the faults below (the plugin defines the switches
// ahead of this text).
void main()
{
	vec4 c = texture( inputTexture, i_uv );
#if STAND_IN_NAN_OUTPUT
	// The right half of the picture gets NaN in red, as a division by a zero alpha leaves it.
	if( gl_FragCoord.x >= resolution.x * 0.5 ) c.r = uintBitsToFloat( 0x7FC00000u );
#endif
#if STAND_IN_UNPREMULTIPLIED
	// Straight colour out, with the alpha scaled: colour above alpha.
	vec3 straight = c.a > 0.0 ? c.rgb / c.a : vec3( 0.0 );
	fragColor = vec4( straight, c.a * Gain );
#else
	fragColor = c * Gain;
#endif
}
