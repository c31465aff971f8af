// QorFX common
// The vocabulary every effect of the framework is written against. Relies on the fragment header
// in front of it: resolution, time, inputTexture, i_uv and one float uniform per parameter (of
// which Scope, Mask_Source, Luma_Key and Inertia are read here).
// Spaces: texture space is what i_uv carries (0..maxUV); uv is 0..1 over the visible picture with
// (0,0) at the lower left; P is uv with x scaled by the aspect ratio, so lengths are in picture
// heights. Colours passed around as vec4 are premultiplied; ...PM functions return premultiplied
// colour. Calls of smoothstep, normalize, sqrt, pow, atan, log2 and log in this text run on the
// fx-safe versions.

// ---- analysis textures and memory buffers (set by the frame pipeline) ----
uniform vec2 maxUV;          // used fraction of the input texture
uniform sampler2D maskField; // r mask, g small blur, b wide blur, a luma
uniform vec2 fieldTexel;     // one maskField texel in uv
uniform float beatClock;     // host bars elapsed, fractional
uniform sampler2D motionField;  // r motion history, g raw motion, b luma
uniform sampler2D physField;    // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D stateTex;     // the effect's memory of the previous frame
uniform vec2 stateTexel;
uniform float stateDt;          // seconds since the previous frame
uniform int stateIter;          // memory pass within this frame
uniform sampler2D echoTex0;     // past frames, newest first
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;           // age of each past frame in seconds
uniform int echoCount;
uniform sampler2D preTex;       // the effect's low-resolution pre-pass
uniform vec2 preTexel;

// Every accessor clamps to the picture, so reads outside it repeat the edge.
vec4 motionAt(vec2 uv) { return texture(motionField, clamp(uv, 0.0, 1.0)); }
vec2 bodyVel(vec2 uv) { return texture(physField, clamp(uv, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 uv) { return texture(physField, clamp(uv, 0.0, 1.0)).ba; }
vec4 echoAt(int i, vec2 uv) {
  vec2 p = clamp(uv, 0.0, 1.0);
  if (i == 0) return texture(echoTex0, p);
  if (i == 1) return texture(echoTex1, p);
  if (i == 2) return texture(echoTex2, p);
  return texture(echoTex3, p);
}
vec4 stateAt(vec2 uv) { return texture(stateTex, clamp(uv, 0.0, 1.0)); }
// The texel under uv without filtering; uv = 1 gives the last texel, not a wrapped one.
vec4 stateCell(vec2 uv) {
  ivec2 size = textureSize(stateTex, 0);
  ivec2 p = clamp(ivec2(clamp(uv, 0.0, 1.0) * vec2(size)), ivec2(0), max(size - 1, ivec2(0)));
  return texelFetch(stateTex, p, 0);
}
vec4 preAt(vec2 uv) { return texture(preTex, clamp(uv, 0.0, 1.0)); }
vec4 preCell(vec2 uv) {
  ivec2 size = textureSize(preTex, 0);
  ivec2 p = clamp(ivec2(clamp(uv, 0.0, 1.0) * vec2(size)), ivec2(0), max(size - 1, ivec2(0)));
  return texelFetch(preTex, p, 0);
}

#define PI 3.14159265359
#define TAU 6.28318530718

// ---- spaces ----
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }

// Counter-clockwise rotation by a radians.
mat2 rot2(float a) {
  float c = cos(a);
  float s = sin(a);
  return mat2(c, s, -s, c);
}

// ---- hashes without trigonometry (stable across drivers, unlike sin-based ones) ----
float hash11(float p) {
  p = fract(p * 0.1031);
  p *= p + 33.33;
  p *= p + p;
  return fract(p);
}
float hash21(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * 0.1031);
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.x + p3.y) * p3.z);
}
vec2 hash22(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
  p3 += dot(p3, p3.yzx + 33.33);
  return fract((p3.xx + p3.yz) * p3.zy);
}
vec3 hash32(vec2 p) {
  vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
  p3 += dot(p3, p3.yxz + 33.33);
  return fract((p3.xxy + p3.yzz) * p3.zyx);
}

// Value noise on the integer lattice, 0..1.
float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = hash21(i);
  float b = hash21(i + vec2(1.0, 0.0));
  float c = hash21(i + vec2(0.0, 1.0));
  float d = hash21(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// ---- 3D simplex noise (mod-289 permutation polynomial, 7x7 gradient lattice), about -1..1 ----
vec3 _m289(vec3 x) { return x - floor(x / 289.0) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x / 289.0) * 289.0; }
vec4 _perm(vec4 x) { return _m289((x * 34.0 + 1.0) * x); }
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v) {
  const vec2 K = vec2(1.0 / 6.0, 1.0 / 3.0);
  const vec4 Q = vec4(0.0, 0.5, 1.0, 2.0);
  // Skewed cell and the first corner.
  vec3 i = floor(v + dot(v, K.yyy));
  vec3 x0 = v - i + dot(i, K.xxx);
  // The other corners of the simplex.
  vec3 g = step(x0.yzx, x0.xyz);
  vec3 l = 1.0 - g;
  vec3 i1 = min(g, l.zxy);
  vec3 i2 = max(g, l.zxy);
  vec3 x1 = x0 - i1 + K.xxx;
  vec3 x2 = x0 - i2 + K.yyy;
  vec3 x3 = x0 - Q.yyy;
  // Hash of the four corners.
  i = _m289(i);
  vec4 p = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0)) +
                 i.x + vec4(0.0, i1.x, i2.x, 1.0));
  // Gradients on a 7x7 grid mapped onto an octahedron.
  vec3 ns = 0.142857142857 * Q.wyz - Q.xzx;
  vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
  vec4 gx = floor(j * ns.z);
  vec4 gy = floor(j - 7.0 * gx);
  vec4 x = gx * ns.x + ns.yyyy;
  vec4 y = gy * ns.x + ns.yyyy;
  vec4 h = 1.0 - abs(x) - abs(y);
  vec4 b0 = vec4(x.xy, y.xy);
  vec4 b1 = vec4(x.zw, y.zw);
  vec4 s0 = floor(b0) * 2.0 + 1.0;
  vec4 s1 = floor(b1) * 2.0 + 1.0;
  vec4 sh = -step(h, vec4(0.0));
  vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
  vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
  vec3 g0 = vec3(a0.xy, h.x);
  vec3 g1 = vec3(a0.zw, h.y);
  vec3 g2 = vec3(a1.xy, h.z);
  vec3 g3 = vec3(a1.zw, h.w);
  vec4 norm = _tis(vec4(dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)));
  g0 *= norm.x;
  g1 *= norm.y;
  g2 *= norm.z;
  g3 *= norm.w;
  // Radial falloff of each corner's contribution.
  vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
  m = m * m;
  return 42.0 * dot(m * m, vec4(dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)));
}

// Five octaves of value noise, rotated and shifted per octave so the lattice does not show; ~0..1.
float fbm2(vec2 p) {
  float s = 0.0;
  float a = 0.5;
  for (int k = 0; k < 5; ++k) {
    s += a * vnoise(p);
    p = rot2(0.5) * p * 2.03 + 11.7;
    a *= 0.5;
  }
  return s / 0.96875;
}
// Four octaves of simplex noise, ~0..1.
float fbm3(vec3 p) {
  float s = 0.0;
  float a = 0.5;
  for (int k = 0; k < 4; ++k) {
    s += a * snoise(p);
    p = p * 2.02 + vec3(5.1, 1.7, 9.3);
    a *= 0.5;
  }
  return 0.5 + 0.5 * s / 0.9375;
}

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// ---- the input picture ----
vec4 srcPM(vec2 uv) { return texture(inputTexture, clamp(uv, 0.0, 1.0) * maxUV); }
vec3 srcRGB(vec2 uv) {
  vec4 c = srcPM(uv);
  return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// Full-resolution subject mask following Scope ("Full Frame" 0, "Person" 1) and Mask_Source
// ("Alpha (QorAlpha)" 0, "Luma Key" 1).
float maskAt(vec2 uv) {
  if (Scope < 0.5) return 1.0;
  vec4 c = srcPM(uv);
  int m = int(floor(Mask_Source + 0.5));
  if (m == 1) {
    vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    // A soft key 0.08 wide around Luma_Key; fully transparent input never counts.
    return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s)) * step(1e-4, c.a);
  }
  return c.a;
}

vec4 field(vec2 uv) { return texture(maskField, clamp(uv, 0.0, 1.0)); }

// Lights a straight colour as if the subject were a curved body: the blurred mask is read as an
// inflated height field (plus fine relief from the picture's luma), lit by a key light, a rim and
// a specular term, normalised so that a flat field gives the colour back unchanged.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
  if (amt <= 0.001) return col;
  vec2 e = fieldTexel * 2.0;
  vec4 F = field(uv);
  vec4 Fx1 = field(uv + vec2(e.x, 0.0));
  vec4 Fx0 = field(uv - vec2(e.x, 0.0));
  vec4 Fy1 = field(uv + vec2(0.0, e.y));
  vec4 Fy0 = field(uv - vec2(0.0, e.y));
  vec2 gB = vec2((0.65 * Fx1.b + 0.35 * Fx1.g) - (0.65 * Fx0.b + 0.35 * Fx0.g),
                 (0.65 * Fy1.b + 0.35 * Fy1.g) - (0.65 * Fy0.b + 0.35 * Fy0.g));
  vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
  vec2 gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
  vec3 N = normalize(vec3(-(gB * 7.0 + gM * 1.2 + gL * 1.8), 1.0));
  vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
  vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
  float flatD = 0.3 + Ld.z;
  float flatS = pow(H.z, 40.0);
  float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
  float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
  float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
  // Occlusion only where the wide blur drops below 0.6 (near and outside the outline).
  float ao = mix(1.0, smoothstep(0.0, 0.6, F.b) * 0.45 + 0.55, step(0.02, 1.0 - F.b));
  vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + spc * 0.55;
  return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + F.g * 0.5));
}
vec4 vol3DPM(vec4 c, vec2 uv, float amt) {
  vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
  return vec4(vol3D(s, uv, amt) * c.a, c.a);
}

// Central-difference gradient of one maskField channel in uv units; for the mask channels it
// points into the subject.
vec2 fieldGrad(vec2 uv, int ch) {
  int c = clamp(ch, 0, 3);
  vec2 e = fieldTexel * 1.5;
  float dx = field(uv + vec2(e.x, 0.0))[c] - field(uv - vec2(e.x, 0.0))[c];
  float dy = field(uv + vec2(0.0, e.y))[c] - field(uv - vec2(0.0, e.y))[c];
  // The floor only matters while fieldTexel is unset; it keeps 0/0 out of the picture.
  return vec2(dx, dy) / max(2.0 * e, vec2(1e-8));
}

// Four-stop colour ramp over t in 0..1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
  t = clamp(t, 0.0, 1.0) * 3.0;
  if (t < 1.0) return mix(a, b, t);
  if (t < 2.0) return mix(b, c, t - 1.0);
  return mix(c, d, t - 2.0);
}
// Colour from 0xRRGGBB.
vec3 hex(int h) {
  return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

vec4 outPM(vec3 c, float alpha) {
  float a = clamp(alpha, 0.0, 1.0);
  return vec4(clamp(c, 0.0, 1.0) * a, a);
}
// The last guard before a colour leaves an effect: NaN or infinity anywhere gives transparent
// black, everything else becomes a valid premultiplied colour. The test reads the exponent bits,
// because isnan/isinf may be folded away by compilers that assume finite arithmetic.
vec4 safePM(vec4 c) {
  uvec4 bits = floatBitsToUint(c) & uvec4(0x7F800000u);
  if (any(equal(bits, uvec4(0x7F800000u)))) return vec4(0.0);
  c = clamp(c, 0.0, 1.0);
  return vec4(min(c.rgb, vec3(c.a)), c.a);
}
// Premultiplied "over".
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
// ---- end common ----

