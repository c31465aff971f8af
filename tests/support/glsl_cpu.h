// CPU versions of the GLSL formulas under test, in single precision and in the same order of
// operations as the shader text, so that GPU results can be compared with a tight tolerance.
// Built without floating-point contraction (see the CMakeLists.txt files): a fused multiply-add
// here would round differently from the separate operations the formulas spell out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qor::cpu {

struct vec2 {
  float x = 0, y = 0;
};
struct vec3 {
  float x = 0, y = 0, z = 0;
};
struct vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

#define QOR_CPU_VEC_OPS(T, APPLY)                              \
  inline T operator+(T a, T b) { return APPLY(a, b, +); }      \
  inline T operator-(T a, T b) { return APPLY(a, b, -); }      \
  inline T operator*(T a, T b) { return APPLY(a, b, *); }      \
  inline T operator/(T a, T b) { return APPLY(a, b, /); }      \
  inline T operator+(T a, float s) { return a + Splat<T>(s); } \
  inline T operator-(T a, float s) { return a - Splat<T>(s); } \
  inline T operator*(T a, float s) { return a * Splat<T>(s); } \
  inline T operator/(T a, float s) { return a / Splat<T>(s); } \
  inline T operator+(float s, T a) { return Splat<T>(s) + a; } \
  inline T operator-(float s, T a) { return Splat<T>(s) - a; } \
  inline T operator*(float s, T a) { return Splat<T>(s) * a; } \
  inline T operator-(T a) { return Splat<T>(0.0f) - a; }

template <typename T>
T Splat(float s);
template <>
inline vec2 Splat<vec2>(float s) {
  return {s, s};
}
template <>
inline vec3 Splat<vec3>(float s) {
  return {s, s, s};
}
template <>
inline vec4 Splat<vec4>(float s) {
  return {s, s, s, s};
}

#define QOR_CPU_APPLY2(a, b, op) \
  vec2 { a.x op b.x, a.y op b.y }
#define QOR_CPU_APPLY3(a, b, op) \
  vec3 { a.x op b.x, a.y op b.y, a.z op b.z }
#define QOR_CPU_APPLY4(a, b, op) \
  vec4 { a.x op b.x, a.y op b.y, a.z op b.z, a.w op b.w }
QOR_CPU_VEC_OPS(vec2, QOR_CPU_APPLY2)
QOR_CPU_VEC_OPS(vec3, QOR_CPU_APPLY3)
QOR_CPU_VEC_OPS(vec4, QOR_CPU_APPLY4)
#undef QOR_CPU_APPLY2
#undef QOR_CPU_APPLY3
#undef QOR_CPU_APPLY4
#undef QOR_CPU_VEC_OPS

template <typename F>
vec2 Map(vec2 v, F f) {
  return {f(v.x), f(v.y)};
}
template <typename F>
vec3 Map(vec3 v, F f) {
  return {f(v.x), f(v.y), f(v.z)};
}
template <typename F>
vec4 Map(vec4 v, F f) {
  return {f(v.x), f(v.y), f(v.z), f(v.w)};
}

inline float floor(float x) { return std::floor(x); }
inline float fract(float x) { return x - std::floor(x); }
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
inline float clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
inline float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
// GLSL's smoothstep, defined for e0 < e1 (fxSmoothstep below also takes equal edges).
inline float smoothstep(float e0, float e1, float x) {
  const float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
template <typename T>
T floor(T v) {
  return Map(v, [](float x) { return std::floor(x); });
}
template <typename T>
T fract(T v) {
  return Map(v, [](float x) { return fract(x); });
}
template <typename T>
T mix(T a, T b, float t) {
  return a * (1.0f - t) + b * t;
}
template <typename T>
T clamp(T v, float lo, float hi) {
  return Map(v, [&](float x) { return clamp(x, lo, hi); });
}
inline vec3 abs(vec3 v) {
  return Map(v, [](float x) { return std::fabs(x); });
}
inline vec4 abs(vec4 v) {
  return Map(v, [](float x) { return std::fabs(x); });
}

inline float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float dot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(vec2 v) { return std::sqrt(dot(v, v)); }
inline float length(vec3 v) { return std::sqrt(dot(v, v)); }

// ---- fx-safe math ----
inline float fxSmoothstep(float a, float b, float x) {
  const float d = b - a;
  const float t = std::fabs(d) < 1e-20f ? step(a, x) : clamp((x - a) / d, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float fxPow(float x, float y) { return std::min(std::pow(std::max(x, 1e-30f), y), 3.0e38f); }
inline float fxSqrt(float x) { return std::sqrt(std::max(x, 0.0f)); }
inline float fxLog(float x) { return std::log(std::max(x, 1e-30f)); }
inline float fxLog2(float x) { return std::log2(std::max(x, 1e-30f)); }
inline float fxAtan(float y, float x) {
  if (std::fabs(x) < 1e-20f && std::fabs(y) < 1e-20f) return 0.0f;
  return std::atan2(y, x);
}
inline vec2 fxNormalize(vec2 v) {
  const float l = length(v);
  return l > 1e-20f ? v / l : vec2{};
}
inline vec3 fxNormalize(vec3 v) {
  const float l = length(v);
  return l > 1e-20f ? v / l : vec3{0, 0, 1};
}

// ---- hashes and noise of the common library ----
inline float hash11(float p) {
  p = fract(p * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  return fract(p);
}
inline float hash21(vec2 p) {
  vec3 p3 = fract(vec3{p.x, p.y, p.x} * 0.1031f);
  p3 = p3 + dot(p3, vec3{p3.y, p3.z, p3.x} + 33.33f);
  return fract((p3.x + p3.y) * p3.z);
}
inline vec2 hash22(vec2 p) {
  vec3 p3 = fract(vec3{p.x, p.y, p.x} * vec3{0.1031f, 0.1030f, 0.0973f});
  p3 = p3 + dot(p3, vec3{p3.y, p3.z, p3.x} + 33.33f);
  return fract((vec2{p3.x, p3.x} + vec2{p3.y, p3.z}) * vec2{p3.z, p3.y});
}
inline vec3 hash32(vec2 p) {
  vec3 p3 = fract(vec3{p.x, p.y, p.x} * vec3{0.1031f, 0.1030f, 0.0973f});
  p3 = p3 + dot(p3, vec3{p3.y, p3.x, p3.z} + 33.33f);
  return fract((vec3{p3.x, p3.x, p3.y} + vec3{p3.y, p3.z, p3.z}) * vec3{p3.z, p3.y, p3.x});
}
inline float vnoise(vec2 p) {
  const vec2 i = floor(p);
  const vec2 f = fract(p);
  const vec2 u = f * f * (3.0f - 2.0f * f);
  const float a = hash21(i);
  const float b = hash21(i + vec2{1, 0});
  const float c = hash21(i + vec2{0, 1});
  const float d = hash21(i + vec2{1, 1});
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// The hashes multiply numbers of a few hundred, so their last bits depend on how a compiler
// rounds (a fused multiply-add moves them by an ulp). Values are then comparable within a few
// thousandths, except where a hash lies that close to its wrap point (0.999 here, 0.000 there).
// These margins tell how far the hashes a noise value depends on are from that point.
inline float WrapMargin(float h) { return std::min(h, 1.0f - h); }
inline float vnoiseMargin(vec2 p) {
  const vec2 i = floor(p);
  return std::min({WrapMargin(hash21(i)), WrapMargin(hash21(i + vec2{1, 0})),
                   WrapMargin(hash21(i + vec2{0, 1})), WrapMargin(hash21(i + vec2{1, 1}))});
}

template <typename T>
T m289(T x) {
  return x - floor(x / 289.0f) * 289.0f;
}
inline vec4 perm(vec4 x) { return m289((x * 34.0f + 1.0f) * x); }
inline vec4 tis(vec4 r) { return 1.79284291400159f - 0.85373472095314f * r; }

inline float snoise(vec3 v) {
  const vec2 K{1.0f / 6.0f, 1.0f / 3.0f};
  vec3 i = floor(v + dot(v, vec3{K.y, K.y, K.y}));
  const vec3 x0 = v - i + dot(i, vec3{K.x, K.x, K.x});
  const vec3 g{step(x0.y, x0.x), step(x0.z, x0.y), step(x0.x, x0.z)};
  const vec3 l = 1.0f - g;
  const vec3 lz{l.z, l.x, l.y};
  const vec3 i1{std::min(g.x, lz.x), std::min(g.y, lz.y), std::min(g.z, lz.z)};
  const vec3 i2{std::max(g.x, lz.x), std::max(g.y, lz.y), std::max(g.z, lz.z)};
  const vec3 x1 = x0 - i1 + K.x;
  const vec3 x2 = x0 - i2 + K.y;
  const vec3 x3 = x0 - 0.5f;
  i = m289(i);
  const vec4 p = perm(perm(perm(i.z + vec4{0, i1.z, i2.z, 1}) + i.y + vec4{0, i1.y, i2.y, 1}) +
                      i.x + vec4{0, i1.x, i2.x, 1});
  const vec3 ns = 0.142857142857f * vec3{2.0f, 0.5f, 1.0f} - vec3{0.0f, 1.0f, 0.0f};
  const vec4 j = p - 49.0f * floor(p * ns.z * ns.z);
  const vec4 gx = floor(j * ns.z);
  const vec4 gy = floor(j - 7.0f * gx);
  const vec4 x = gx * ns.x + ns.y;
  const vec4 y = gy * ns.x + ns.y;
  const vec4 h = 1.0f - abs(x) - abs(y);
  const vec4 b0{x.x, x.y, y.x, y.y};
  const vec4 b1{x.z, x.w, y.z, y.w};
  const vec4 s0 = floor(b0) * 2.0f + 1.0f;
  const vec4 s1 = floor(b1) * 2.0f + 1.0f;
  const vec4 sh{-step(h.x, 0), -step(h.y, 0), -step(h.z, 0), -step(h.w, 0)};
  const vec4 a0 =
      vec4{b0.x, b0.z, b0.y, b0.w} + vec4{s0.x, s0.z, s0.y, s0.w} * vec4{sh.x, sh.x, sh.y, sh.y};
  const vec4 a1 =
      vec4{b1.x, b1.z, b1.y, b1.w} + vec4{s1.x, s1.z, s1.y, s1.w} * vec4{sh.z, sh.z, sh.w, sh.w};
  vec3 g0{a0.x, a0.y, h.x};
  vec3 g1{a0.z, a0.w, h.y};
  vec3 g2{a1.x, a1.y, h.z};
  vec3 g3{a1.z, a1.w, h.w};
  const vec4 norm = tis(vec4{dot(g0, g0), dot(g1, g1), dot(g2, g2), dot(g3, g3)});
  g0 = g0 * norm.x;
  g1 = g1 * norm.y;
  g2 = g2 * norm.z;
  g3 = g3 * norm.w;
  vec4 m = vec4{0.6f - dot(x0, x0), 0.6f - dot(x1, x1), 0.6f - dot(x2, x2), 0.6f - dot(x3, x3)};
  m = Map(m, [](float t) { return std::max(t, 0.0f); });
  m = m * m;
  return 42.0f * dot(m * m, vec4{dot(g0, x0), dot(g1, x1), dot(g2, x2), dot(g3, x3)});
}

inline vec2 rot2(float a, vec2 v) {
  const float c = std::cos(a), s = std::sin(a);
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}
inline float fbm2(vec2 p) {
  float s = 0.0f, a = 0.5f;
  for (int k = 0; k < 5; ++k) {
    s += a * vnoise(p);
    p = rot2(0.5f, p) * 2.03f + 11.7f;
    a *= 0.5f;
  }
  return s / 0.96875f;
}
inline float fbm2Margin(vec2 p) {
  float margin = 1.0f;
  for (int k = 0; k < 5; ++k) {
    margin = std::min(margin, vnoiseMargin(p));
    p = rot2(0.5f, p) * 2.03f + 11.7f;
  }
  return margin;
}
inline float fbm3(vec3 p) {
  float s = 0.0f, a = 0.5f;
  for (int k = 0; k < 4; ++k) {
    s += a * snoise(p);
    p = p * 2.02f + vec3{5.1f, 1.7f, 9.3f};
    a *= 0.5f;
  }
  return 0.5f + 0.5f * s / 0.9375f;
}

inline float luma(vec3 c) { return dot(c, vec3{0.299f, 0.587f, 0.114f}); }
inline vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
  t = clamp(t, 0.0f, 1.0f) * 3.0f;
  if (t < 1.0f) return mix(a, b, t);
  if (t < 2.0f) return mix(b, c, t - 1.0f);
  return mix(c, d, t - 2.0f);
}
inline vec3 hex(int h) {
  return vec3{float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)} / 255.0f;
}
inline vec4 outPM(vec3 c, float alpha) {
  const float a = clamp(alpha, 0.0f, 1.0f);
  const vec3 k = clamp(c, 0.0f, 1.0f) * a;
  return {k.x, k.y, k.z, a};
}
inline vec4 over(vec4 top, vec4 under) { return top + under * (1.0f - top.w); }
inline vec4 safePM(vec4 c) {
  for (float v : {c.x, c.y, c.z, c.w})
    if (!std::isfinite(v)) return {};
  c = clamp(c, 0.0f, 1.0f);
  return {std::min(c.x, c.w), std::min(c.y, c.w), std::min(c.z, c.w), c.w};
}
inline void hudOver(vec3& col, float& alpha, vec4 hud) {
  const float na = hud.w + alpha * (1.0f - hud.w);
  if (na > 1e-4f) col = (vec3{hud.x, hud.y, hud.z} + col * alpha * (1.0f - hud.w)) / na;
  alpha = na;
}

inline vec3 rgb(vec4 c) { return {c.x, c.y, c.z}; }
inline vec3 straight(vec4 c, float threshold = 1e-4f) {
  return c.w > threshold ? rgb(c) / c.w : vec3{};
}

}  // namespace qor::cpu

namespace qor::cpu {

// A float texture as GL samples it with linear filtering and clamp-to-edge wrapping.
struct Image {
  int width = 0, height = 0;
  std::vector<vec4> texels;  // bottom row first
  vec4 Texel(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return texels[static_cast<size_t>(y) * width + x];
  }
  vec4 Sample(vec2 uv) const {
    const float fx = uv.x * width - 0.5f, fy = uv.y * height - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - x0, ty = fy - y0;
    const vec4 bottom = mix(Texel(x0, y0), Texel(x0 + 1, y0), tx);
    const vec4 top = mix(Texel(x0, y0 + 1), Texel(x0 + 1, y0 + 1), tx);
    return mix(bottom, top, ty);
  }
  std::vector<float> Floats() const {
    std::vector<float> f;
    for (const vec4& t : texels) f.insert(f.end(), {t.x, t.y, t.z, t.w});
    return f;
  }
};

inline vec2 clamp01(vec2 uv) { return clamp(uv, 0.0f, 1.0f); }
inline float Channel(vec4 v, int c) { return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w; }

// ---- mask and volume functions of the common library ----
struct LibraryInputs {
  const Image* input = nullptr;  // inputTexture
  vec2 maxUV{1, 1};
  const Image* maskField = nullptr;
  vec2 fieldTexel{};
  float scope = 1, maskSource = 0, lumaKey = 0.12f;
};

inline vec4 srcPM(const LibraryInputs& in, vec2 uv) {
  return in.input->Sample(clamp01(uv) * in.maxUV);
}
inline float maskAt(const LibraryInputs& in, vec2 uv) {
  if (in.scope < 0.5f) return 1.0f;
  const vec4 c = srcPM(in, uv);
  const int m = static_cast<int>(std::floor(in.maskSource + 0.5f));
  if (m == 1)
    return fxSmoothstep(in.lumaKey - 0.04f, in.lumaKey + 0.04f, luma(straight(c))) *
           step(1e-4f, c.w);
  return c.w;
}
inline vec4 field(const LibraryInputs& in, vec2 uv) { return in.maskField->Sample(clamp01(uv)); }

inline vec3 vol3D(const LibraryInputs& in, vec3 col, vec2 uv, float amt) {
  if (amt <= 0.001f) return col;
  const vec2 e = in.fieldTexel * 2.0f;
  const vec4 F = field(in, uv);
  const vec4 Fx1 = field(in, uv + vec2{e.x, 0}), Fx0 = field(in, uv - vec2{e.x, 0});
  const vec4 Fy1 = field(in, uv + vec2{0, e.y}), Fy0 = field(in, uv - vec2{0, e.y});
  const vec2 gB{(0.65f * Fx1.z + 0.35f * Fx1.y) - (0.65f * Fx0.z + 0.35f * Fx0.y),
                (0.65f * Fy1.z + 0.35f * Fy1.y) - (0.65f * Fy0.z + 0.35f * Fy0.y)};
  const vec2 gL = vec2{Fx1.w - Fx0.w, Fy1.w - Fy0.w} * step(0.2f, F.x);
  const vec2 gM{Fx1.x - Fx0.x, Fy1.x - Fy0.x};
  const vec2 g = -(gB * 7.0f + gM * 1.2f + gL * 1.8f);
  const vec3 N = fxNormalize(vec3{g.x, g.y, 1.0f});
  const vec3 Ld = fxNormalize(vec3{-0.45f, 0.55f, 0.7f});
  const vec3 H = fxNormalize(Ld + vec3{0, 0, 1});
  const float flatD = 0.3f + Ld.z;
  const float flatS = fxPow(H.z, 40.0f);
  const float dif = (0.3f + clamp(dot(N, Ld), 0.0f, 1.0f)) / flatD;
  const float rim = fxPow(1.0f - clamp(N.z, 0.0f, 1.0f), 1.6f);
  const float spc = std::max(fxPow(clamp(dot(N, H), 0.0f, 1.0f), 40.0f) - flatS, 0.0f);
  const float ao =
      mix(1.0f, fxSmoothstep(0.0f, 0.6f, F.z) * 0.45f + 0.55f, step(0.02f, 1.0f - F.z));
  const vec3 lit = col * dif * ao + (col * 0.6f + 0.4f) * rim * 0.7f + spc * 0.55f;
  return mix(col, lit, amt * fxSmoothstep(0.02f, 0.25f, F.x + F.y * 0.5f));
}
inline vec2 fieldGrad(const LibraryInputs& in, vec2 uv, int ch) {
  const vec2 e = in.fieldTexel * 1.5f;
  const float dx =
      Channel(field(in, uv + vec2{e.x, 0}), ch) - Channel(field(in, uv - vec2{e.x, 0}), ch);
  const float dy =
      Channel(field(in, uv + vec2{0, e.y}), ch) - Channel(field(in, uv - vec2{0, e.y}), ch);
  return vec2{dx, dy} / (2.0f * e);
}

}  // namespace qor::cpu

namespace qor::cpu {

// The lighting, tone mapping and shadows of make3DPM for a surface normal N, the mask field F at
// the pixel and the wide blur at the two shadow offsets, where the outline tube is absent.
inline vec4 make3DPMLit(vec4 fx, vec3 N, vec4 F, float dropB, float contactB, vec2 bodyVel,
                        float relief, float shadow) {
  const vec3 c = straight(fx);
  const float cm = std::max({c.x, c.y, c.z});
  const vec3 hueC = cm > 1e-3f ? c / cm : vec3{1, 1, 1};
  const vec2 bv = bodyVel * 1.6f;
  const vec3 V{0, 0, 1};
  const vec3 Lk = fxNormalize(vec3{-0.45f - bv.x * 0.5f, 0.62f - bv.y * 0.5f, 0.62f});
  const vec3 Lr = fxNormalize(vec3{0.75f, 0.25f, -0.35f});
  const vec3 Lf = fxNormalize(vec3{0.5f, -0.3f, 0.8f});
  const float dk = std::max(dot(N, Lk), 0.0f);
  const float df = std::max(dot(N, Lf), 0.0f);
  const float wrapR = clamp((dot(N, Lr) + 0.55f) / 1.55f, 0.0f, 1.0f);
  const float fres = fxPow(1.0f - std::max(N.z, 0.0f), 2.5f);
  const vec3 H = fxNormalize(Lk + V);
  const float nh = std::max(dot(N, H), 0.0f);
  const float coat = fxPow(nh, 110.0f), broad = fxPow(nh, 14.0f);
  const float ao = mix(0.55f, 1.0f, fxSmoothstep(0.45f, 0.92f, F.z));
  vec3 lit = c * (vec3{1, 0.96f, 0.9f} * dk + vec3{0.75f, 0.85f, 1} * df * 0.28f + 0.4f) * ao +
             vec3{1, 0.97f, 0.92f} * (coat * 0.95f + broad * 0.18f) +
             mix(vec3{0.65f, 0.8f, 1}, hueC, 0.65f) * fres * wrapR * 0.9f;
  lit = Map(lit, [](float v) { return 1.0f - std::exp(-v * 1.7f); });
  const float y = dot(lit, vec3{0.299f, 0.587f, 0.114f});
  lit = clamp(mix(vec3{y, y, y}, lit, 1.18f), 0.0f, 1.0f);
  const vec3 rc = mix(c, lit, clamp(relief * 1.1f, 0.0f, 1.0f)) * fx.w;
  const vec4 res{rc.x, rc.y, rc.z, fx.w};
  const float sh =
      fxSmoothstep(0.05f, 0.55f, dropB) * 0.55f + fxSmoothstep(0.3f, 0.6f, contactB) * 0.35f;
  // The shadows fall only where the mask is not.
  const float ground = 1.0f - clamp(F.x, 0.0f, 1.0f);
  return over(res, vec4{0, 0, 0, clamp(sh * shadow, 0.0f, 0.9f) * ground * (1.0f - res.w)});
}

// make3DPM over a flat mask field F (all taps equal, so the surface faces the viewer) whose wide
// blur lies far from the outline tube's band, so the tube is absent: lighting, tone mapping,
// saturation and the two shadows remain.
inline vec4 make3DPMFlatField(vec4 fx, vec4 F, vec2 bodyVel, float relief, float shadow) {
  return make3DPMLit(fx, vec3{0, 0, 1}, F, F.z, F.z, bodyVel, relief, shadow);
}

// The mask field through a uniform cubic B-spline of its texels (clamped at the edges), as
// make3DPM reads it for the differences that bend its surface.
inline vec4 fieldSmooth(const LibraryInputs& in, vec2 uv) {
  const Image& f = *in.maskField;
  uv = clamp01(uv);
  const float px = uv.x * f.width - 0.5f, py = uv.y * f.height - 0.5f;
  const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
  const auto weights = [](float t, float w[4]) {
    w[0] = (1 - t) * (1 - t) * (1 - t) / 6;
    w[1] = (4 - 6 * t * t + 3 * t * t * t) / 6;
    w[2] = (1 + 3 * t + 3 * t * t - 3 * t * t * t) / 6;
    w[3] = t * t * t / 6;
  };
  float wx[4], wy[4];
  weights(px - ix, wx);
  weights(py - iy, wy);
  vec4 sum{};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) sum = sum + f.Texel(ix - 1 + i, iy - 1 + j) * (wx[i] * wy[j]);
  return sum;
}

// make3DPM's surface normal on a mask field: the dome of the two blurs, plus the luma relief.
// `smoothField` is today's formula: the differences read the field through a B-spline, the luma
// relief fades where the small blur stays low (strokes too thin for the field's grid) and the cut
// at the outline is soft. Without it, the earlier formula: bilinear reads, the luma relief
// everywhere inside a hard cut at mask 0.2.
inline vec3 make3DPMNormal(const LibraryInputs& in, vec2 uv, float relief, bool smoothField) {
  const vec2 e = in.fieldTexel * 2.0f;
  const vec4 F = field(in, uv);
  const auto tap = [&](vec2 p) { return smoothField ? fieldSmooth(in, p) : field(in, p); };
  const vec4 Fx1 = tap(uv + vec2{e.x, 0}), Fx0 = tap(uv - vec2{e.x, 0});
  const vec4 Fy1 = tap(uv + vec2{0, e.y}), Fy0 = tap(uv - vec2{0, e.y});
  const vec2 gB{Fx1.z * 0.65f + Fx1.y * 0.35f - Fx0.z * 0.65f - Fx0.y * 0.35f,
                Fy1.z * 0.65f + Fy1.y * 0.35f - Fy0.z * 0.65f - Fy0.y * 0.35f};
  const vec2 dL{Fx1.w - Fx0.w, Fy1.w - Fy0.w};
  vec2 gL;
  if (smoothField) {
    const float gMax = std::max({F.y, Fx1.y, Fx0.y, Fy1.y, Fy0.y});
    gL = dL * fxSmoothstep(0.1f, 0.3f, F.x) * fxSmoothstep(0.5f, 0.8f, gMax);
  } else {
    gL = dL * step(0.2f, F.x);
  }
  const vec2 g = -(gB * 7.5f + gL * 2.2f) * relief;
  return fxNormalize(vec3{g.x, g.y, 1.0f});
}

// make3DPM where the outline tube is absent (the wide blur far from its band).
inline vec4 make3DPMNoTube(const LibraryInputs& in, vec4 fx, vec2 uv, vec2 bodyVel, float relief,
                           float shadow, bool smoothField) {
  const vec3 N = make3DPMNormal(in, uv, relief, smoothField);
  return make3DPMLit(fx, N, field(in, uv), field(in, uv - vec2{0.02f, -0.032f}).z,
                     field(in, uv - vec2{0.004f, -0.006f}).z, bodyVel, relief, shadow);
}

}  // namespace qor::cpu
