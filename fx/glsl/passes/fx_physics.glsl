#version 410 core
// Physics field: how the subject moves and where a soft spring attached to it would be.
//
// Velocity by optical flow (Lucas-Kanade). The tracked signal is mostly the small mask blur
// with a little luma: sig = 0.75 g + 0.25 a. Brightness constancy says grad(sig) . v + dsig/dt = 0
// at every point; over a Gaussian-weighted 5x5 window that is a 2x2 least-squares system
// (structure tensor S times v = -(Sxt, Syt)). A Tikhonov term (2 % of the trace plus a floor)
// keeps it solvable on edges and flat ground; measurements are trusted only where the window has
// structure (trace of 20..200), and small flows (keying and sensor noise) are dropped. Between
// measurements the velocity spreads from the neighbours, weighted towards the body, and decays
// (slower inside the body than in empty space).
//
// Inertia by a damped spring (k = 101, about 1.6 Hz, damping ratio 0.35 for a visible
// overshoot) driven by the body's acceleration and integrated with one semi-implicit Euler step
// per frame. The state of a texel (velocity, displacement, spring velocity, previous signal) does
// not fit one RGBA output, so one draw writes two targets: the spring target (spring velocity,
// this frame's signal parts) and the physics field (body velocity, displacement). Everything is
// clamped so that a bad frame cannot blow up the spring.
//
// The gradients and time derivatives the window sums come from the physics gradients pass
// (fx_physics_gradients.glsl), one filtered read per tap.
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physicsOut;
uniform sampler2D fieldTex;  // unit 0: mask field of this frame
uniform sampler2D physTex;   // unit 1: rg body velocity, ba displacement (previous frame)
uniform sampler2D physVTex;  // unit 2: rg spring velocity, b/a signal parts (previous frame)
uniform sampler2D gradTex;   // unit 3: rg gradient, b time derivative, one border texel
uniform vec2 fieldTexel;
uniform float dt;       // frame step in seconds, 1/240..1/15
uniform float warm;     // 0 during the warm-up frames
uniform float inertia;  // the Inertia parameter

void main() {
  vec2 e = fieldTexel;
  // The pipeline never sends a step outside 1/240..1/15; the floor keeps an unset one finite.
  float ts = max(dt, 1e-4);
  vec4 F = texture(fieldTex, uv);
  vec4 Pp = texture(physTex, uv);
  vec4 Vp = texture(physVTex, uv);

  float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
  vec2 gradScale = 1.0 / (1.0 + 2.0 * e);
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
      vec3 gt = texture(gradTex, (q + e) * gradScale).rgb;
      vec2 g = gt.xy;
      float t = gt.z;
      float w = exp(-0.25 * float(i * i + j * j));
      Sxx += g.x * g.x * w;
      Sxy += g.x * g.y * w;
      Syy += g.y * g.y * w;
      Sxt += g.x * t * w;
      Syt += g.y * t * w;
    }
  }
  float tr = Sxx + Syy;
  float lambda = 0.02 * tr + 0.001;
  float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
  vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) /
            max(det, 0.000001);
  vn = clamp(vn, -4.0, 4.0);
  vn *= smoothstep(0.03, 0.09, length(vn));
  float wc = smoothstep(20.0, 200.0, tr) * warm;

  vec2 nbr = vec2(0.0);
  float msum = 0.0;
  for (int k = 0; k < 8; ++k) {
    float a = 6.28318530718 * float(k) / 8.0;
    vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
    float m = 0.3 + texture(fieldTex, q).g;
    nbr += m * texture(physTex, q).rg;
    msum += m;
  }
  nbr /= msum;

  float inside = smoothstep(0.3, 0.7, F.g);
  float keep = exp(-ts * mix(4.0, 1.5, inside));
  vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * wc) * warm;
  vec2 acc = clamp((vel - Pp.rg) / ts, -6.0, 6.0);

  const float k = 101.0;
  float c = 2.0 * 0.35 * sqrt(k);
  vec2 sv = Vp.rg + (-k * Pp.ba - c * Vp.rg - 3.0 * inertia * acc) * ts;
  vec2 D = clamp(Pp.ba + sv * ts, -0.08, 0.08);

  springOut = vec4(sv * warm, F.g, F.a);
  physicsOut = vec4(vel, D * warm);
}
