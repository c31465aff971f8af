#version 410 core
// Vertex stage of the debris render's pieces: one instance of the full-screen quad per tile of the
// 80 x 45 grid, shrunk onto its tile. A tile that no piece reaches and no floor shadow may fall on
// is moved outside the view, so none of its pixels is drawn: the backdrop already holds what the
// render gives there. The tile's lists go to every pixel of it unchanged.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;

uniform sampler2D tileTex;  // the tiles pass's lists; rows 45..48: floor shadows of rows 0..3

out vec2 uv;
flat out uvec4 pieces;
flat out uvec4 shadows;

const int kTilesX = 80;
const int kTilesY = 45;

void main() {
  ivec2 tile = ivec2(gl_InstanceID % kTilesX, gl_InstanceID / kTilesX);
  // The lists hold whole numbers below 2^24 in floats, exact.
  pieces = uvec4(texelFetch(tileTex, tile, 0));
  // A floor shadow is drawn only below y = 0.08: in the tiles that start below it.
  bool nearFloor = float(tile.y) / float(kTilesY) < 0.08;
  shadows = nearFloor ? uvec4(texelFetch(tileTex, tile + ivec2(0, kTilesY), 0)) : uvec4(0u);
  uv = (vec2(tile) + vUV) / vec2(kTilesX, kTilesY);
  bool drawn = pieces != uvec4(0u) || shadows != uvec4(0u);
  gl_Position = drawn ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
