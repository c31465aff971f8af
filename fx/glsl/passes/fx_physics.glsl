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
// not fit one RGBA output, so the program runs twice with the same inputs: stage 0 writes the
// spring target (spring velocity, this frame's signal parts), stage 1 the physics field (body
// velocity, displacement). Everything is clamped so that a bad frame cannot blow up the spring.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;  // unit 0: mask field of this frame
uniform sampler2D physTex;   // unit 1: rg body velocity, ba displacement (previous frame)
uniform sampler2D physVTex;  // unit 2: rg spring velocity, b/a signal parts (previous frame)
uniform vec2 fieldTexel;
uniform float dt;       // frame step in seconds, 1/240..1/15
uniform float warm;     // 0 during the warm-up frames
uniform float inertia;  // the Inertia parameter
uniform float stage;    // 0 spring target, 1 physics field

float sig(vec2 p) {
  vec4 f = texture(fieldTex, p);
  return 0.75 * f.g + 0.25 * f.a;
}
float prevSig(vec2 p) {
  vec4 v = texture(physVTex, p);
  return 0.75 * v.b + 0.25 * v.a;
}

void main() {
  vec2 e = fieldTexel;
  // The pipeline never sends a step outside 1/240..1/15; the floor keeps an unset one finite.
  float ts = max(dt, 1e-4);
  vec4 F = texture(fieldTex, uv);
  vec4 Pp = texture(physTex, uv);
  vec4 Vp = texture(physVTex, uv);

  float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
      vec2 g = vec2((sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                    (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y));
      float t = (sig(q) - prevSig(q)) / ts;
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

  fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
}
