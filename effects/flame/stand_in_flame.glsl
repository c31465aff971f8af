// STAND-IN for the flame effect: warms the input towards the flame hue by Glow, then mixes the
// warmed picture with the untouched input by Mix (1 = input unchanged). Premultiplied in, out.
void main()
{
	vec4 c = texture( inputTexture, i_uv );
	vec3 hue = clamp( abs( mod( Flame_Hue * 6.0 + vec3( 0.0, 4.0, 2.0 ), 6.0 ) - 3.0 ) - 1.0, 0.0, 1.0 );
	vec4 warm = vec4( mix( c.rgb, hue * c.a, 0.5 * clamp( Glow, 0.0, 1.0 ) ), c.a );
	fragColor = mix( warm, c, clamp( Mix, 0.0, 1.0 ) );
}
