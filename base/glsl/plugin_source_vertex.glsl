#version 410 core
// Source without inputs: i_uv runs over 0..1 across the output.
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;
out vec2 i_uv;
void main()
{
	gl_Position = vPosition;
	i_uv = vUV;
}
