/*
 * Computes on the CPU the pictures expected from a set of image passes, and measures how far a GL
 * picture is from them. A pass walks the texels of its output, reads its inputs through Sample at
 * uv coordinates and returns a new Image, so input and output sizes may differ. Nothing is stored
 * between calls: passes with memory take the previous result as an argument, and warm = 0
 * suppresses what it would contribute. Results stay in full float precision; RoundToHalf and
 * RoundToUnorm8 imitate storage in a narrower texture format before a picture is compared or fed
 * onward.
 */
#include "tests/support/pass_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/support/glsl_cpu.h"

namespace qortest::ref {
namespace {

Vec2 Plus(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Minus(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

// x equal to edge gives 1, as in GLSL, so Reveal counts a change of exactly thr.
float Step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }

}  // namespace

Image::Image(int w, int h, Vec4 fill) : width(w), height(h) {
  rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Set(x, y, fill);
}

Image Image::Generate(int w, int h, const std::function<Vec4(int, int)>& f) {
  Image image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.Set(x, y, f(x, y));
  return image;
}

// Copies up to the shorter of the two lengths: missing bytes leave the constructor's fill, surplus
// ones are ignored. The unorm8 mark sends later Sample calls down the integer path.
Image Image::FromBytes(int w, int h, const std::vector<std::uint8_t>& bytes) {
  Image image(w, h);
  for (size_t i = 0; i < image.rgba.size() && i < bytes.size(); ++i)
    image.rgba[i] = static_cast<float>(bytes[i]) / 255.0f;
  image.unorm8 = true;
  return image;
}

// Coordinates outside the picture read the nearest edge texel, like GL_CLAMP_TO_EDGE; Sample
// relies on this for its neighbours. The picture must not be empty.
Vec4 Image::At(int x, int y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Unlike At, this does not clamp: x and y must lie inside the picture.
void Image::Set(int x, int y, Vec4 v) {
  float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  p[0] = v.r;
  p[1] = v.g;
  p[2] = v.b;
  p[3] = v.a;
}

// Bilinear filter with texel centres at half-integers. For width 4 and uv.x = 0.5, u is 1.5, so
// texels 1 and 2 are read with equal weight. At uv.x = 0, u is -0.5 and both columns clamp to
// texel 0.
Vec4 Sample(const Image& image, Vec2 uv) {
  const float u = uv.x * static_cast<float>(image.width) - 0.5f;
  const float v = uv.y * static_cast<float>(image.height) - 0.5f;
  const float fu = std::floor(u);
  const float fv = std::floor(v);
  const float a = u - fu;
  const float b = v - fv;
  const int i0 = static_cast<int>(fu);
  const int j0 = static_cast<int>(fv);
  const Vec4 t00 = image.At(i0, j0);
  const Vec4 t10 = image.At(i0 + 1, j0);
  const Vec4 t01 = image.At(i0, j0 + 1);
  const Vec4 t11 = image.At(i0 + 1, j0 + 1);
  Vec4 out;
  if (image.unorm8) {
    // Weights are counted in 1/256 steps and the result is rounded to a byte after each of the two
    // directions. Halfway from 10 to 20, w is 128 and (1280 + 128) >> 8 adds 5, giving 15. A
    // weight that rounds up to 256 yields the second texel exactly.
    const int wa = static_cast<int>(std::lround(a * 256.0f));
    const int wb = static_cast<int>(std::lround(b * 256.0f));
    auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    // Arithmetic shift: floor division by 256, also for a falling step.
    auto lerp8 = [](int p, int q, int w) { return p + (((q - p) * w + 128) >> 8); };
    for (int c = 0; c < 4; ++c) {
      const int bottom = lerp8(byte(t00[c]), byte(t10[c]), wa);
      const int top = lerp8(byte(t01[c]), byte(t11[c]), wa);
      out[c] = static_cast<float>(lerp8(bottom, top, wb)) / 255.0f;
    }
    return out;
  }
  for (int c = 0; c < 4; ++c) {
    const float bottom = t00[c] * (1.0f - a) + t10[c] * a;
    const float top = t01[c] * (1.0f - a) + t11[c] * a;
    out[c] = bottom * (1.0f - b) + top * b;
  }
  return out;
}

float RoundToHalf(float value) {
  if (!std::isfinite(value)) return value;
  const float magnitude = std::fabs(value);
  // 65504 is the largest finite half and the next step would be 65536; from the midpoint 65520 on,
  // rounding to even overflows to infinity.
  if (magnitude >= 65520.0f) return std::copysign(std::numeric_limits<float>::infinity(), value);
  // Spacing of half floats around the value: 2^-24 in the subnormal range, else 2^(e - 10).
  int exponent = 0;
  std::frexp(magnitude, &exponent);  // magnitude = m * 2^exponent, m in [0.5, 1)
  // frexp's mantissa starts at 0.5, so its exponent is one above the usual one: 1.0 gives 1, hence
  // unbiased 0 and a spacing of 2^-10.
  const int unbiased = exponent - 1;
  const float quantum = unbiased < -14 ? std::ldexp(1.0f, -24) : std::ldexp(1.0f, unbiased - 10);
  // The quantum is a power of two, so scaling adds no error of its own; nearbyint settles ties to
  // even in the default rounding mode.
  return std::nearbyint(value / quantum) * quantum;
}

Image RoundToHalf(const Image& image) {
  Image out = image;
  for (float& v : out.rgba) v = RoundToHalf(v);
  return out;
}

float RoundToUnorm8(float value) {
  return std::nearbyint(Clamp(value, 0.0f, 1.0f) * 255.0f) / 255.0f;
}

Image RoundToUnorm8(const Image& image) {
  Image out = image;
  for (float& v : out.rgba) v = RoundToUnorm8(v);
  out.unorm8 = true;
  return out;
}

// The built-ins are the ones of the GLSL reference, so that each formula has one CPU model.
float Smoothstep(float e0, float e1, float x) { return qor::cpu::smoothstep(e0, e1, x); }

float Clamp(float x, float lo, float hi) { return qor::cpu::clamp(x, lo, hi); }

float Mix(float a, float b, float t) { return qor::cpu::mix(a, b, t); }

float Lum(float r, float g, float b) { return qor::cpu::luma({r, g, b}); }

// ---- Passes -----------------------------------------------------------------------------------

Image InputStabiliser(const Image& input, const Image& prev, float amin, float warm) {
  Image out(prev.width, prev.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Vec2 uv = out.Centre(x, y);
      const Vec4 c = Sample(input, uv);
      const Vec4 p = Sample(prev, uv);
      // An alpha change up to 0.1 is blended at the slow rate amin; from 0.45 on, the input is
      // taken at once.
      const float k = Clamp(amin + Smoothstep(0.1f, 0.45f, std::fabs(c.a - p.a)), 0.0f, 1.0f);
      float a = warm > 0.5f ? Mix(p.a, c.a, k) : c.a;
      // At least one 8-bit level per frame, so that the stored alpha reaches the input.
      constexpr float kLevel = 1.0f / 255.0f;
      // With amin 0.1 and a gap of 0.02, the mix moves alpha by 0.002, about half a level, which
      // byte storage can round away. This moves it by 0.0039 instead, and lands on the input
      // exactly once the gap is one level or less.
      if (std::fabs(a - p.a) < kLevel)
        a = std::fabs(c.a - p.a) <= kLevel ? c.a : p.a + std::copysign(kLevel, c.a - p.a);
      // Colour is divided by its own alpha and multiplied by the smoothed one below, so that it
      // stays premultiplied. Where the input is almost transparent, the previous colour is kept
      // while alpha fades out.
      Vec4 rgb;
      if (c.a > 0.02f) {
        rgb = {c.r / c.a, c.g / c.a, c.b / c.a, 0};
      } else if (p.a > 0.001f) {
        rgb = {p.r / p.a, p.g / p.a, p.b / p.a, 0};
      }
      out.Set(x, y, {rgb.r * a, rgb.g * a, rgb.b * a, a});
    }
  }
  return out;
}

Image Reveal(const Image& cur, const Image& prev, const Image& hist, float thr, float decay,
             float warm) {
  Image out(hist.width, hist.height);
  const Vec2 texel{1.0f / static_cast<float>(out.width), 1.0f / static_cast<float>(out.height)};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Vec2 uv = out.Centre(x, y);
      float n = 0.0f;
      for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
          const Vec2 p{uv.x + static_cast<float>(i) * texel.x,
                       uv.y + static_cast<float>(j) * texel.y};
          const Vec4 c = Sample(cur, p);
          const Vec4 q = Sample(prev, p);
          const float d = std::max(std::fabs(Lum(c.r, c.g, c.b) - Lum(q.r, q.g, q.b)),
                                   0.8f * std::fabs(c.a - q.a));
          n += Step(thr, d);
        }
      }
      // n counts the changed texels among the 3 x 3 neighbours. One or two give 0, three give
      // about 0.10, four about 0.65, and five or more give 1, so isolated noise is ignored.
      const float raw = Smoothstep(2.5f, 5.0f, n) * warm;
      const Vec2 dx{2.0f * texel.x, 0.0f};
      const Vec2 dy{0.0f, 2.0f * texel.y};
      // The weights sum to 1 (0.5 + 4 x 0.125), so the blur spreads the held value without
      // amplifying it. A new change shows at once through max, then fades by decay per call.
      const float hb = 0.5f * Sample(hist, uv).r +
                       0.125f * (Sample(hist, Plus(uv, dx)).r + Sample(hist, Minus(uv, dx)).r +
                                 Sample(hist, Plus(uv, dy)).r + Sample(hist, Minus(uv, dy)).r);
      out.Set(x, y, {std::max(raw, hb * decay), raw, 0.0f, 1.0f});
    }
  }
  return out;
}

Image MaskField(const Image& input, Vec2 maxUV, int width, int height, float maskMode,
                float lumaKey) {
  Image out(width, height);
  const Vec2 o{0.25f * (1.0f / static_cast<float>(width)),
               0.25f * (1.0f / static_cast<float>(height))};
  // Adding 0.5 before truncation picks the nearest mode, so 0.9999 still selects 1.
  const int mode = static_cast<int>(maskMode + 0.5f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Vec2 uv = out.Centre(x, y);
      float m = 0.0f;
      float l = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const Vec2 d{(k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y};
        // The clamp comes before the scaling by maxUV, which keeps the tap positions within the
        // part of the texture that maxUV bounds.
        const Vec2 p{Clamp(uv.x + d.x, 0.0f, 1.0f) * maxUV.x,
                     Clamp(uv.y + d.y, 0.0f, 1.0f) * maxUV.y};
        const Vec4 c = Sample(input, p);
        Vec4 s;
        if (c.a > 0.0001f) s = {c.r / c.a, c.g / c.a, c.b / c.a, 0};
        const float lum = Lum(s.r, s.g, s.b);
        float coverage = c.a;
        if (mode == 1) {
          // With lumaKey 0, a luma of 0 sits mid-ramp and would give 0.5; Step keeps transparent
          // texels out of the mask.
          coverage = Smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, lum) * Step(0.0001f, c.a);
        } else if (mode == 2) {
          coverage = 1.0f;
        }
        m += coverage;
        l += lum * c.a;
      }
      out.Set(x, y, {m / 4.0f, 0.0f, 0.0f, l / 4.0f});
    }
  }
  return out;
}

// Run the horizontal pass first and the vertical one on its result: the first reads r for both
// blurs and writes them to g and b, the second continues from g and b. r and a pass through from
// the centre.
Image Blur(const Image& src, bool horizontal, float step) {
  Image out(src.width, src.height);
  const Vec2 dir = horizontal ? Vec2{step / static_cast<float>(src.width), 0.0f}
                              : Vec2{0.0f, step / static_cast<float>(src.height)};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Vec2 uv = out.Centre(x, y);
      const Vec4 c = Sample(src, uv);
      float gs = 0.0f, ws = 0.0f;
      for (int i = -4; i <= 4; ++i) {
        const float w = std::exp(-static_cast<float>(i * i) / 8.0f);
        const Vec4 t = Sample(
            src, {uv.x + dir.x * static_cast<float>(i), uv.y + dir.y * static_cast<float>(i)});
        gs += w * (horizontal ? t.r : t.g);
        ws += w;
      }
      float gw = 0.0f, wl = 0.0f;
      for (int i = -7; i <= 7; ++i) {
        // The wide blur has a sigma of 4 taps, spaced three steps apart, so it reaches 21 steps
        // either side with 15 samples. Dividing by the weight sum keeps flat areas unchanged.
        const float w = std::exp(-static_cast<float>(i * i) / 32.0f);
        const Vec4 t = Sample(src, {uv.x + dir.x * static_cast<float>(3 * i),
                                    uv.y + dir.y * static_cast<float>(3 * i)});
        gw += w * (horizontal ? t.r : t.b);
        wl += w;
      }
      out.Set(x, y, {c.r, gs / ws, gw / wl, c.a});
    }
  }
  return out;
}

Image FieldStabiliser(const Image& cur, const Image& prev, float amin, float warm) {
  Image out(cur.width, cur.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Vec2 uv = out.Centre(x, y);
      const Vec4 c = Sample(cur, uv);
      const Vec4 p = Sample(prev, uv);
      Vec4 o;
      for (int ch = 0; ch < 4; ++ch) {
        // The rate is chosen per channel, so a jump in one does not release the smoothing of the
        // others.
        const float a =
            Clamp(amin + Smoothstep(0.06f, 0.35f, std::fabs(c[ch] - p[ch])), 0.0f, 1.0f);
        o[ch] = warm > 0.5f ? Mix(p[ch], c[ch], a) : c[ch];
      }
      out.Set(x, y, o);
    }
  }
  return out;
}

Image Motion(const Image& input, Vec2 maxUV, const Image& prev, float sens, float decay,
             float warm) {
  Image out(prev.width, prev.height);
  const Vec2 e{1.0f / static_cast<float>(out.width), 1.0f / static_cast<float>(out.height)};
  const Vec2 o{0.25f * e.x, 0.25f * e.y};
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Vec2 uv = out.Centre(x, y);
      float lc = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const Vec2 d{(k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y};
        const Vec4 c = Sample(input, {Clamp(uv.x + d.x, 0.0f, 1.0f) * maxUV.x,
                                      Clamp(uv.y + d.y, 0.0f, 1.0f) * maxUV.y});
        lc += 0.25f * Lum(c.r, c.g, c.b);
      }
      const Vec4 p = Sample(prev, uv);
      // Higher sens lowers the threshold: sens 0 gives a ramp from 0.14 to 0.37, sens 1 one from
      // 0.012 to 0.05.
      const float thr = Mix(0.14f, 0.012f, sens);
      const float raw = Smoothstep(thr, 2.5f * thr + 0.02f, std::fabs(lc - p.b)) * warm;
      const float nb =
          0.25f * (Sample(prev, {uv.x + e.x, uv.y}).r + Sample(prev, {uv.x - e.x, uv.y}).r +
                   Sample(prev, {uv.x, uv.y + e.y}).r + Sample(prev, {uv.x, uv.y - e.y}).r);
      const float h = std::max(raw, Mix(p.r, nb, 0.5f) * decay);
      // b carries this frame's luma, which the next call reads as p.b to find the change.
      out.Set(x, y, {h, raw, lc, 1.0f});
    }
  }
  return out;
}

PhysicsTexel PhysicsAt(const Image& field, const Image& phys, const Image& spring, Vec2 uv,
                       float dt, float warm, float inertia) {
  auto sig = [&](Vec2 p) {
    const Vec4 f = Sample(field, p);
    return 0.75f * f.g + 0.25f * f.a;
  };
  // The spring picture's b and a hold the field's g and a from the previous call, written through
  // stage0, so this is the same signal one frame earlier.
  auto prevSig = [&](Vec2 p) {
    const Vec4 v = Sample(spring, p);
    return 0.75f * v.b + 0.25f * v.a;
  };
  PhysicsTexel t;
  const Vec2 e{1.0f / static_cast<float>(field.width), 1.0f / static_cast<float>(field.height)};
  // The lower bound keeps the divisions by ts finite when dt is 0.
  const float ts = std::max(dt, 1e-4f);
  const Vec4 F = Sample(field, uv);
  const Vec4 Pp = Sample(phys, uv);
  const Vec4 Vp = Sample(spring, uv);

  // Gathers gradient products over a 5 x 5 window for a least-squares motion estimate in the
  // Lucas-Kanade manner; nearer samples weigh more.
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      const Vec2 q{uv.x + static_cast<float>(i) * e.x * 1.5f,
                   uv.y + static_cast<float>(j) * e.y * 1.5f};
      const Vec2 g{(sig({q.x + e.x, q.y}) - sig({q.x - e.x, q.y})) / (2.0f * e.x),
                   (sig({q.x, q.y + e.y}) - sig({q.x, q.y - e.y})) / (2.0f * e.y)};
      const float td = (sig(q) - prevSig(q)) / ts;
      const float w = std::exp(-0.25f * static_cast<float>(i * i + j * j));
      t.sxx += g.x * g.x * w;
      t.sxy += g.x * g.y * w;
      t.syy += g.y * g.y * w;
      t.sxt += g.x * td * w;
      t.syt += g.y * td * w;
    }
  }
  const float tr = t.sxx + t.syy;
  // Keeps the system solvable in flat areas or along a straight edge, where the determinant would
  // otherwise approach 0, at the price of slightly underestimated speeds.
  const float lambda = 0.02f * tr + 0.001f;
  const float det = (t.sxx + lambda) * (t.syy + lambda) - t.sxy * t.sxy;
  const float denom = std::max(det, 0.000001f);
  // Cramer's rule for the velocity in uv per second. A signal rising by 10 per uv unit along x and
  // falling by 5 per second gives about +0.49, a little under 0.5 because of lambda.
  Vec2 vn{-((t.syy + lambda) * t.sxt - t.sxy * t.syt) / denom,
          -((t.sxx + lambda) * t.syt - t.sxy * t.sxt) / denom};
  vn = {Clamp(vn.x, -4.0f, 4.0f), Clamp(vn.y, -4.0f, 4.0f)};
  const float gate = Smoothstep(0.03f, 0.09f, std::sqrt(vn.x * vn.x + vn.y * vn.y));
  t.vn = {vn.x * gate, vn.y * gate};
  t.wc = Smoothstep(20.0f, 200.0f, tr) * warm;

  Vec2 nbr;
  float msum = 0.0f;
  for (int k = 0; k < 8; ++k) {
    const float a = 6.28318530718f * static_cast<float>(k) / 8.0f;
    const Vec2 q{uv.x + std::cos(a) * e.x * 2.5f, uv.y + std::sin(a) * e.y * 2.5f};
    // The 0.3 lets neighbours count even where the field is empty, and keeps msum above 0 there.
    const float m = 0.3f + Sample(field, q).g;
    const Vec4 pq = Sample(phys, q);
    nbr = {nbr.x + m * pq.r, nbr.y + m * pq.g};
    msum += m;
  }
  t.nbr = {nbr.x / msum, nbr.y / msum};

  const float inside = Smoothstep(0.3f, 0.7f, F.g);
  // Exponential decay in time makes the loss independent of frame rate: at 60 frames a second the
  // factor is about 0.975 inside the shape and 0.936 outside.
  t.keep = std::exp(-ts * Mix(4.0f, 1.5f, inside));
  const Vec2 memory{Mix(t.nbr.x, Pp.r, 0.35f) * t.keep, Mix(t.nbr.y, Pp.g, 0.35f) * t.keep};
  t.vel = {Mix(memory.x, t.vn.x, 0.6f * t.wc) * warm, Mix(memory.y, t.vn.y, 0.6f * t.wc) * warm};
  t.acc = {Clamp((t.vel.x - Pp.r) / ts, -6.0f, 6.0f), Clamp((t.vel.y - Pp.g) / ts, -6.0f, 6.0f)};

  const float k = 101.0f;
  // Damping ratio 0.35 is below critical, so the displacement overshoots and swings back.
  const float c = 2.0f * 0.35f * std::sqrt(k);
  t.springVelocity = {Vp.r + (-k * Pp.b - c * Vp.r - 3.0f * inertia * t.acc.x) * ts,
                      Vp.g + (-k * Pp.a - c * Vp.g - 3.0f * inertia * t.acc.y) * ts};
  // Uses the velocity just updated, not Vp; the old one would damp the spring less.
  t.displacement = {Clamp(Pp.b + t.springVelocity.x * ts, -0.08f, 0.08f),
                    Clamp(Pp.a + t.springVelocity.y * ts, -0.08f, 0.08f)};
  // F.g and F.a are not scaled by warm, so a cold frame still leaves a valid previous signal for
  // the next call.
  t.stage0 = {t.springVelocity.x * warm, t.springVelocity.y * warm, F.g, F.a};
  t.stage1 = {t.vel.x, t.vel.y, t.displacement.x * warm, t.displacement.y * warm};
  return t;
}

PhysicsResult Physics(const Image& field, const Image& phys, const Image& spring, float dt,
                      float warm, float inertia) {
  PhysicsResult r{Image(field.width, field.height), Image(field.width, field.height)};
  for (int y = 0; y < field.height; ++y) {
    for (int x = 0; x < field.width; ++x) {
      const PhysicsTexel t = PhysicsAt(field, phys, spring, field.Centre(x, y), dt, warm, inertia);
      r.spring.Set(x, y, t.stage0);
      r.physics.Set(x, y, t.stage1);
    }
  }
  return r;
}

Vec2 InertiaAt(const Image& phys, Vec2 uv, float aspYX) {
  float sx = 0.0f, sy = 0.0f;
  for (int k = 0; k < 9; ++k) {
    const float a = 2.39996f * static_cast<float>(k);
    // The square root spreads the taps evenly over the disc's area: k = 2 lies at radius 0.02, k =
    // 8 at 0.04.
    const float r = k == 0 ? 0.0f : 0.04f * std::sqrt(static_cast<float>(k) / 8.0f);
    const Vec2 o{std::cos(a) * r * aspYX, std::sin(a) * r};
    const Vec4 s = Sample(phys, {Clamp(uv.x + o.x, 0.0f, 1.0f), Clamp(uv.y + o.y, 0.0f, 1.0f)});
    const float w = k == 0 ? 2.0f : 1.0f;
    sx += w * s.b;
    sy += w * s.a;
  }
  // 10 is the weight sum, 2 for the centre plus 8 for the ring taps.
  return {sx / 10.0f, sy / 10.0f};
}

Image Inertia(const Image& phys, float aspYX) {
  Image out(phys.width, phys.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const Vec2 low = InertiaAt(phys, out.Centre(x, y), aspYX);
      out.Set(x, y, {low.x, low.y, 0.0f, 1.0f});
    }
  }
  return out;
}

// Rescales a factor defined per 1/60 second to the actual step: edgeSmooth 1 gives 0.9 at 1/60 and
// 0.81 at 1/30, the same smoothing over equal time.
double SmoothingC(double edgeSmooth, double frameStep) {
  return std::pow(0.9 * edgeSmooth, 60.0 * frameStep);
}

// Walks only the area both pictures share, so callers check the sizes first. An empty include
// admits every texel.
Difference Compare(const Image& gl, const Image& cpu, unsigned channelMask,
                   const std::function<bool(int, int)>& include) {
  Difference d;
  for (int y = 0; y < std::min(gl.height, cpu.height); ++y) {
    for (int x = 0; x < std::min(gl.width, cpu.width); ++x) {
      if (include && !include(x, y)) continue;
      const Vec4 g = gl.At(x, y);
      const Vec4 c = cpu.At(x, y);
      for (int ch = 0; ch < 4; ++ch) {
        if (!(channelMask & (1u << ch))) continue;
        if (!std::isfinite(g[ch])) d.finite = false;
        // A NaN difference would lose every comparison and go unnoticed; infinity makes it the
        // worst one.
        const float diff = std::isfinite(g[ch]) ? std::fabs(g[ch] - c[ch])
                                                : std::numeric_limits<float>::infinity();
        // The first compared channel is recorded even with no difference, so the position and
        // values are filled in; later ties keep the earlier texel.
        if (d.x < 0 || diff > d.max) {
          d.max = diff;
          d.x = x;
          d.y = y;
          d.channel = ch;
          d.gl = g[ch];
          d.cpu = c[ch];
        }
      }
    }
  }
  return d;
}

}  // namespace qortest::ref
