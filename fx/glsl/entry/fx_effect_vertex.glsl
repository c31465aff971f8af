#version 410 core
// Vertex stage of the effect's main, state and pre programs. i_uv covers exactly the part of the
// (possibly padded) input texture that holds the picture. The state and pre passes always draw it
// as one quad; the main pass may draw it by content tiles (fx_tile_vertex.glsl).
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main() {
  vec2 uv;
  gl_Position = fxTilePosition(vPosition, vUV, uv);
  i_uv = uv * maxUV;
}
