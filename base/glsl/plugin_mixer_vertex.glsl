#version 410 core
// Two-input mixer: one texture coordinate per input, each scaled to its input's used part.
uniform vec2 maxUVDest;
uniform vec2 maxUVSrc;
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;
out vec2 i_uv_dest;
out vec2 i_uv_src;
void main()
{
	gl_Position = vPosition;
	i_uv_dest = vUV * maxUVDest;
	i_uv_src = vUV * maxUVSrc;
}
