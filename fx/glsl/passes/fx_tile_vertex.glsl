// Drawing by tiles, shared by the vertex stages of the framework's passes and of the effect's
// programs; placed right behind their #version line.
//
// Drawn as one quad (fxTileGrid 0) the quad covers the target. A pass may instead draw one
// instance of the quad per tile of a grid over its target, each shrunk onto its tile: a tile not
// marked in fxTileTex is moved outside the view, so none of its pixels is shaded. A tile's corners lie on pixel edges and neighbouring tiles compute the same edge, so
// every pixel is drawn by exactly one tile and gets the coordinate the single quad gives it (up to
// the last bit of the interpolation).
uniform vec2 fxTileGrid;      // tiles across and up (whole numbers); 0 when drawn as one quad
uniform vec2 fxTileUV;        // one tile in uv; the last column and row overhang the target
uniform sampler2D fxTileTex;  // one texel per tile: r is 1 where the tile is drawn, else 0

// The quad's corner at `position` with texture coordinate `corner`, placed for this instance:
// answers the clip position and sets uv, the corner's coordinate over the target (0..1).
vec4 fxTilePosition(vec4 position, vec2 corner, out vec2 uv) {
  if (fxTileGrid.x < 0.5) {
    uv = corner;
    return position;
  }
  int across = int(fxTileGrid.x + 0.5);
  ivec2 tile = ivec2(gl_InstanceID % across, gl_InstanceID / across);
  uv = (vec2(tile) + corner) * fxTileUV;
  bool drawn = texelFetch(fxTileTex, tile, 0).r > 0.5;
  return drawn ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
