#version 410 core
// Content tiles: for each tile of the main pass's target, 1 when the main pass may draw anything
// but transparent black into it, else 0. The main pass reads each source (the input, the effect's
// state, the mask field) within a reach around the pixel; a tile shows something when a cell of
// any source under the tile's box widened by that source's reach holds something.
//
// The box is in uv. A filtered read at uv, with uv clamped to the picture as every accessor
// clamps it, touches the texels floor(s - 0.5) and the next one, s = uv * texels (texels: how many
// texels one uv spans); the texel range is widened by one more texel on each side against
// rounding, so the classification stays conservative: a tile is called empty only when every
// read of every pixel in it lands on texels that hold nothing.
in vec2 uv;
out vec4 fragColor;

uniform vec2 tileUV;  // one tile in uv

struct Source {
  vec2 texels;    // texel coordinate per uv
  vec2 last;      // the last texel a read can touch (whole numbers)
  int cellSize;   // texels per cell side
  vec4 reach;     // the box around a pixel that is read: x, y below it, z, w above it (uv)
  int on;
};
uniform Source sources[3];
uniform sampler2D cells0;
uniform sampler2D cells1;
uniform sampler2D cells2;

ivec4 CellRange(Source s, vec2 lo, vec2 hi) {
  vec2 a = clamp(lo, 0.0, 1.0) * s.texels - 0.5;
  vec2 b = clamp(hi, 0.0, 1.0) * s.texels - 0.5;
  ivec2 last = ivec2(s.last + 0.5);
  ivec2 t0 = clamp(ivec2(floor(a)) - 1, ivec2(0), last);
  ivec2 t1 = clamp(ivec2(floor(b)) + 2, ivec2(0), last);
  return ivec4(t0 / s.cellSize, t1 / s.cellSize);
}

bool Reached(Source s, sampler2D cells, vec2 t0, vec2 t1) {
  if (s.on == 0) return false;
  ivec4 r = CellRange(s, t0 - s.reach.xy, t1 + s.reach.zw);
  bool any = false;
  for (int y = r.y; y <= r.w; ++y)
    for (int x = r.x; x <= r.z; ++x) any = any || texelFetch(cells, ivec2(x, y), 0).r > 0.5;
  return any;
}

void main() {
  vec2 t0 = floor(gl_FragCoord.xy) * tileUV;
  vec2 t1 = t0 + tileUV;
  bool shows = Reached(sources[0], cells0, t0, t1) || Reached(sources[1], cells1, t0, t1) ||
               Reached(sources[2], cells2, t0, t1);
  fragColor = vec4(shows ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
