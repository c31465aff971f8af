// CPU models of the framework's analysis passes, written from the pass formulas and used as the
// reference the GL results are judged against.
//
// A pass draws the screen quad into a W x H target, so fragment (x, y) runs at
// uv = ((x + 0.5) / W, (y + 0.5) / H), and every texture read is GL_LINEAR with clamp-to-edge.
// The models reproduce exactly that: Sample() is GL's bilinear rule, every formula is evaluated in
// single precision in the order the pass text uses, and RoundToHalf() mimics the RGBA16F targets
// the pipeline stores between passes. What cannot be reproduced bit for bit (the driver's filter
// weight precision, exp and pow of the GPU) is left to the tolerances of each test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qortest::ref {

struct Vec2 {
  float x = 0;
  float y = 0;
};

struct Vec4 {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  float& operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }
};

// RGBA float picture, rows from the bottom (GL order).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;
  // Held in an RGBA8 texture: sampled the way the driver filters 8-bit textures (Sample).
  bool unorm8 = false;

  Image() = default;
  Image(int w, int h, Vec4 fill = {});
  // Each texel from f(x, y).
  static Image Generate(int w, int h, const std::function<Vec4(int x, int y)>& f);
  // Texel values from RGBA8 bytes (byte / 255).
  static Image FromBytes(int w, int h, const std::vector<std::uint8_t>& bytes);

  Vec4 At(int x, int y) const;  // indices clamped to the picture (clamp-to-edge)
  void Set(int x, int y, Vec4 v);
  // uv of the centre of texel (x, y).
  Vec2 Centre(int x, int y) const {
    return {(x + 0.5f) / static_cast<float>(width), (y + 0.5f) / static_cast<float>(height)};
  }
};

// GL_LINEAR sampling with clamp-to-edge at texture coordinate uv. Float textures are filtered in
// full precision. For an 8-bit texture (image.unorm8) the result is what Mesa's llvmpipe gives,
// which filters 8-bit texels in 8-bit fixed point: each weight is rounded to 1/256, and each of
// the two linear steps (along x on both rows, then along y) rounds its result back to 8 bits.
// GL leaves the filter precision to the implementation; modelling llvmpipe's lets the tests
// compare 8-bit inputs tightly, where a luma key turns one 8-bit step into a large coverage step.
Vec4 Sample(const Image& image, Vec2 uv);

// Nearest half-float value (round to nearest even), as an RGBA16F target stores a float.
float RoundToHalf(float value);
Image RoundToHalf(const Image& image);
// Nearest 8-bit unorm value, as an RGBA8 target stores a float in [0, 1].
float RoundToUnorm8(float value);
Image RoundToUnorm8(const Image& image);

// GLSL built-ins in single precision (smoothstep for ordered edges, as GLSL defines it).
float Smoothstep(float e0, float e1, float x);
float Clamp(float x, float lo, float hi);
float Mix(float a, float b, float t);
float Lum(float r, float g, float b);

// ---- Passes (each returns the target of the given size the pass would write) ------------------

// Input stabiliser over the whole allocated input texture; output size = prev's size.
Image InputStabiliser(const Image& input, const Image& prev, float amin, float warm);

// Reveal history at the stabiliser size (texel = 1 / size).
Image Reveal(const Image& cur, const Image& prev, const Image& hist, float thr, float decay,
             float warm);

// Mask field on the 480 x fieldHeight grid (any width works: fieldTexel = 1 / size).
Image MaskField(const Image& input, Vec2 maxUV, int width, int height, float maskMode,
                float lumaKey);

// One blur pass; horizontal reads r into g/b with dir = (step / width, 0), vertical completes g/b
// with dir = (0, step / height); step is in texels (FieldBlurStep).
Image Blur(const Image& src, bool horizontal, float step = 1.0f);

Image FieldStabiliser(const Image& cur, const Image& prev, float amin, float warm);

// Motion field at prev's size.
Image Motion(const Image& input, Vec2 maxUV, const Image& prev, float sens, float decay,
             float warm);

// Both physics stages at the field's size: spring target (stage 0) and physics field (stage 1).
struct PhysicsResult {
  Image spring;
  Image physics;
};
PhysicsResult Physics(const Image& field, const Image& phys, const Image& spring, float dt,
                      float warm, float inertia);

// Intermediate values of the physics program at one texel, for tests that judge the flow.
struct PhysicsTexel {
  float sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
  Vec2 vn;  // regularised, clamped and noise-gated measurement
  float wc = 0;
  Vec2 nbr;
  float keep = 0;
  Vec2 vel;
  Vec2 acc;
  Vec2 springVelocity;
  Vec2 displacement;  // before the warm factor
  Vec4 stage0;
  Vec4 stage1;
};
PhysicsTexel PhysicsAt(const Image& field, const Image& phys, const Image& spring, Vec2 uv,
                       float dt, float warm, float inertia);

// The nine-tap golden-angle low-pass of the spring displacement (phys b, a) at uv, as the inertia
// pass and the generic inertia wrapper compute it; Inertia gives it for every texel.
Vec2 InertiaAt(const Image& phys, Vec2 uv, float aspYX);
Image Inertia(const Image& phys, float aspYX);

// ---- Rules the tests state independently of the library ----------------------------------

// (0.9 E)^(60 step), the per-frame weight of the previous picture in the stabilisers.
double SmoothingC(double edgeSmooth, double frameStep);

// ---- Comparison -----------------------------------------------------------------------------

struct Difference {
  float max = 0;       // largest |gl - cpu| over the compared channels
  int x = -1, y = -1;  // where it is
  int channel = -1;
  float gl = 0, cpu = 0;
  bool finite = true;  // false when the GL side holds NaN or infinity
};
// Compares the channels in channelMask (bit 0 = r ... bit 3 = a), over the whole picture or,
// when given, the texels for which include(x, y) is true.
Difference Compare(const Image& gl, const Image& cpu, unsigned channelMask = 0xF,
                   const std::function<bool(int, int)>& include = {});

}  // namespace qortest::ref
