// How the camera sees a piece, shared by the tiles pass and the pieces program (placed right
// behind their version line, with the uniforms both read): a tile lists a piece when the pieces program's own reach test can
// pass at some pixel of it, so both must compute the reach from the same formulas.
//
// The camera stands two frame heights in front of the picture: a piece at depth z is drawn
// 2 / (2 + z) times as big and as far from the centre (nearer is bigger). Positions are in P space,
// uv with x times the aspect.
const float kCameraDistance = 2.0;  // frame heights

uniform sampler2D s0Tex;  // pos.xy, vel.xy
uniform sampler2D s1Tex;  // life, grav, ang, spin
uniform sampler2D s2Tex;  // size, sd, spawned, lifeS
uniform sampler2D s3Tex;  // z, vz, tilt, tspd

uniform float lastDt;    // the frame step (s)
uniform float aspect;    // output width / height
uniform float mStretch;  // the material's stretch, growth, flutter and pixel grid
uniform float mExpand;
uniform float mFlutA;
uniform float mFlutW;
uniform float mQuant;

struct PieceView {
  float persp;   // the perspective scale
  vec2 centre;   // projected centre
  vec2 vel;      // projected velocity (per second)
  float speed;   // its length
  float size0;   // projected size at birth
  float reach;   // the farthest from the centre that any of its pixels can lie
};

// S0, S2, S3: the piece's state texels; the reach covers the shape's growth (expand), its
// stretch along the motion, the flutter and one frame of motion blur.
PieceView ViewPiece(vec4 S0, vec4 S2, vec4 S3, float aspect, float lastDt, float stretch,
                    float expand, float flutA) {
  PieceView v;
  v.persp = kCameraDistance / max(kCameraDistance + S3.x, 0.35);
  vec2 ctr = vec2(aspect * 0.5, 0.5);
  v.centre = ctr + (vec2(S0.x * aspect, S0.y) - ctr) * v.persp;
  v.vel = vec2(S0.z * aspect, S0.w) * v.persp;
  v.speed = length(v.vel);
  v.size0 = S2.x * v.persp;
  v.reach = v.size0 * (1.0 + stretch * v.speed * 8.0) * (1.0 + expand) * 1.7 + flutA * 0.2 +
            v.speed * lastDt * 1.5;
  return v;
}

// 0 for most of a piece's life, rising to 1 as its life runs out from 0.5 to 0.
float EndOfLife(float life) { return 1.0 - smoothstep(0.0, 0.5, life); }

// The piece's size now: it grows with its age by the material's expand and swells at the end.
float LiveSize(float size0, float life, float expand) {
  return size0 * (1.0 + expand * (1.0 - life)) * (1.0 + 0.35 * EndOfLife(life));
}

// The motion blur over one frame of shutter, in piece sizes.
float BlurLength(float speed, float lastDt, float size) {
  return speed * lastDt * 0.5 / max(size, 1e-4);
}

// The lowest piece left in a list of pieces (bit b of word w: piece 24 w + b), taken out of it.
int NextPiece(inout uvec4 left) {
  int word = left.x != 0u ? 0 : left.y != 0u ? 1 : left.z != 0u ? 2 : 3;
  uint bits = left[word];
  left[word] = bits & (bits - 1u);
  return word * 24 + findLSB(bits);
}
