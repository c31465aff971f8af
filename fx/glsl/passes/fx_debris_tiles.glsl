#version 410 core
// Debris tiles: for each tile of a fixed 80 x 45 grid over the output, the live pieces whose
// reach touches it, as the render's per-pixel reach test sees them; in rows 45..48, for the tiles
// of rows 0..3 (the only ones below y = 0.08, where the floor shadow is drawn), the pieces whose
// shadow reaches the tile. A list is 96 bits, 24 per channel, kept as whole numbers in floats
// (exact below 2^24).
//
// The reach is the render's own (projected centre, and the farthest its shape, stretch and
// flutter can reach), computed by the same formulas from the same state and uniforms; the tile is
// widened by a hair against rounding, so a piece left out of a tile fails the render's reach test
// at every pixel of it, and the picture stays what a loop over all pieces gives.
//
// A piece casts a shadow only while alive (life >= 0.001) and less than 0.2 above the floor line.
// The shadow is a Gaussian that never quite ends, so a tile lists the pieces whose shadow can
// reach 2^-24 somewhere in it; the ones left out change the shadow's alpha by less than that, the
// last bit of a float near 1 and far below an 8-bit step.
//
// A spark (shape 6) is a thin streak along its direction of travel inside a much rounder reach,
// so it is also tested against the box that holds every pixel where it can show at all: the
// render skips a piece whose coverage comes to 0.001 or less, and a spark's coverage is at most
// exp(-6 q.y^2) (zero outside -len < q.x < 0.3 len) plus, late in its life, 0.35 times a blob
// 0.85 exp(-1.6 r^2) - above 0.001 only where |q.y| < 1.126 or the radius is below 2.0 piece
// sizes. The box is padded for flutter, the pixel grid and rounding.
in vec2 uv;
out vec4 fragColor;

// The piece state, the frame step, the aspect and the material's motion look are declared with
// the shared view of a piece.
uniform int mShape;

const int kTilesX = 80;
const int kTilesY = 45;
const int kShadowRows = 4;  // tile rows that start below y = 0.08
const float kShadowFloor = 15.95;  // -ln(2^-24 / 0.5), the faintest shadow term still listed

// Whether the box centred at c with half-extents h along the unit vector e and its normal can
// overlap the tile [lo, hi] (separating axes: the tile's two and the box's two).
bool BoxMeetsTile(vec2 c, vec2 e, vec2 h, vec2 lo, vec2 hi) {
  vec2 n = vec2(-e.y, e.x);
  vec2 tc = (lo + hi) * 0.5;
  vec2 th = (hi - lo) * 0.5;
  vec2 d = tc - c;
  vec2 boxOnAxes = abs(e) * h.x + abs(n) * h.y;
  if (abs(d.x) > th.x + boxOnAxes.x || abs(d.y) > th.y + boxOnAxes.y) return false;
  if (abs(dot(d, e)) > h.x + dot(abs(e), th)) return false;
  if (abs(dot(d, n)) > h.y + dot(abs(n), th)) return false;
  return true;
}

void main() {
  ivec2 tile = ivec2(gl_FragCoord.xy);
  bool shadowList = tile.y >= kTilesY;
  if (shadowList) tile.y -= kTilesY;
  // The tile in the render's P space (uv with x times aspect).
  vec2 lo = vec2(float(tile.x) / float(kTilesX) * aspect, float(tile.y) / float(kTilesY));
  vec2 hi = vec2(float(tile.x + 1) / float(kTilesX) * aspect, float(tile.y + 1) / float(kTilesY));
  // The live pieces first, one fetch each, by the render's own test on life: only they can be
  // listed, and the loop below visits only them. A software rasteriser runs a loop's body for
  // every pixel until all are done, so skipping a dead piece inside the loop would save nothing;
  // a shorter list does.
  uvec4 live = uvec4(0u);
  for (int slot = 0; slot < 96; ++slot)
    if (!(texelFetch(s1Tex, ivec2(slot, 0), 0).x <= 0.0))
      live[slot / 24] |= 1u << uint(slot % 24);
  uvec4 bits = uvec4(0u);
  for (uvec4 left = live; left != uvec4(0u);) {
    int slot = NextPiece(left);
    vec4 S0 = texelFetch(s0Tex, ivec2(slot, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(slot, 0), 0);
    bool listed;
    vec4 S2 = texelFetch(s2Tex, ivec2(slot, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(slot, 0), 0);
    PieceView v = ViewPiece(S0, S2, S3, aspect, lastDt, mStretch, mExpand, mFlutA);
    vec2 cp = v.centre;
    float sz0 = v.size0;
    if (shadowList) {
      // The render's term is exp(-(dx^2 + (5 (y - 0.03))^2) / max(2 sz0^2, 1e-6)) times
      // exp(-12 max(hgt, 0)) times 0.5; its largest value in the tile's part below y = 0.08.
      float hgt = S0.y - 0.03;
      float dx = cp.x - clamp(cp.x, lo.x, hi.x);
      float dy = 0.03 - clamp(0.03, lo.y, min(hi.y, 0.08));
      float fall = (dx * dx + 25.0 * dy * dy) / max(sz0 * sz0 * 2.0, 1e-6) + max(hgt, 0.0) * 12.0;
      listed = hgt < 0.2 && S1.x >= 0.001 && fall * 0.999 <= kShadowFloor &&
               tile.y < kShadowRows;
    } else {
      vec2 vP = v.vel;
      float spd = v.speed;
      // The nearest point of the tile; written as the negation of the render's skip tests.
      vec2 d = cp - clamp(cp, lo, hi);
      float reach = v.reach * 1.001 + 1e-5;
      listed = !(dot(d, d) > reach * reach) && !(S1.x <= 0.0);
      if (listed && mShape == 6) {
        // The render's size and motion blur of the piece, by its formulas.
        float endB = EndOfLife(S1.x);
        float sz = LiveSize(sz0, S1.x, mExpand);
        float blurLen = BlurLength(spd, lastDt, sz);
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float across = endB > 0.0 ? 2.0 : 1.126;
        float back = max(len, across);
        float ahead = max(0.3 * len, across);
        float pad = abs(mFlutA / max(mFlutW, 1e-3)) * v.persp +
                    (mQuant > 0.5 ? 0.71 * max(sz, 0.004) : 0.0) + 1e-5;
        vec2 h = vec2((back + ahead) * 0.5, across) * sz * 1.01 + pad;
        vec2 c = cp + e * ((ahead - back) * 0.5 * sz);
        listed = BoxMeetsTile(c, e, h, lo, hi);
      }
    }
    if (listed) bits[slot / 24] |= 1u << uint(slot % 24);
  }
  fragColor = vec4(bits);
}
