#version 410 core
// Vertex stage of the effect's main, state and pre programs. i_uv covers exactly the part of the
// (possibly padded) input texture that holds the picture.
//
// Drawn as one quad (fxTileGrid 0, as the state and pre passes always draw it) the quad covers the
// output. The main pass may instead draw one instance of the quad per tile of a grid over its
// target, each shrunk onto its tile: a tile whose class in fxTileTex is not fxTileClass is moved
// outside the view, so none of its pixels is shaded. A tile's corners lie on pixel edges and
// neighbouring tiles compute the same edge, so every pixel is drawn by exactly one tile and gets the
// coordinate the single quad gives it (up to the last bit of the interpolation).
uniform vec2 maxUV;
uniform vec2 fxTileGrid;      // tiles across and up (whole numbers); 0 when drawn as one quad
uniform vec2 fxTileUV;        // one tile in uv; the last column and row overhang the target
uniform sampler2D fxTileTex;  // one texel per tile: r is 1 where the tile shows something, else 0
uniform int fxTileClass;      // the class of the tiles drawn (0 or 1)
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main() {
  if (fxTileGrid.x < 0.5) {
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
    return;
  }
  int across = int(fxTileGrid.x + 0.5);
  ivec2 tile = ivec2(gl_InstanceID % across, gl_InstanceID / across);
  vec2 uv = (vec2(tile) + vUV) * fxTileUV;
  bool drawn = (texelFetch(fxTileTex, tile, 0).r > 0.5 ? 1 : 0) == fxTileClass;
  gl_Position = drawn ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
  i_uv = uv * maxUV;
}
