#version 410 core
// Vertex stage of every framework pass: the full-screen quad as given, or one instance per tile
// (fx_tile_vertex.glsl), its texture coordinate passed on as uv.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = fxTilePosition(vPosition, vUV, uv); }
