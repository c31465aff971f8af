// Test effect of the shader-plugin base. Mode 0 passes the input through; mode 1 writes the
// uniforms the base sends into the first columns of the output (one column per group of four
// values), so a test can read them back from a float target. Everything else stays transparent.
void main()
{
	if( Mode < 0.5 )
	{
		fragColor = texture( inputTexture, i_uv );
		return;
	}
	int column = int( gl_FragCoord.x );
	vec4 v = vec4( 0.0 );
	if( column == 0 ) v = vec4( time, deltaTime, float( frame ), bpm );
	else if( column == 1 ) v = vec4( resolution, phase, Level );
	else if( column == 2 ) v = vec4( Tint, Mode );
	else if( column == 3 ) v = Glow;
	else if( column == 4 ) v = vec4( Flag ? 1.0 : 0.0, Kick ? 1.0 : 0.0, Steps, Caption );
	else if( column == 5 ) v = vec4( i_uv, Flash ? 1.0 : 0.0, 1.0 );
	fragColor = v;
}
