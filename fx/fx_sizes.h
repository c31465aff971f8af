// The size and time rules of the effect framework, as pure functions: no GL, no state.
//
// Every target of a frame is derived from a handful of numbers (the viewport the host gave, the
// viewport GL reports, the render scale option, the host clock), and the same rule must give
// the same size frame after frame, because a target is re-created exactly when its rule gives a
// new size. Keeping the rules here, apart from the passes, lets them be tested without a GL
// context and read in one place.
#pragma once

#include <cstdint>
#include <optional>

namespace qor::fx {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
  std::int64_t Pixels() const { return static_cast<std::int64_t>(width) * height; }
};

struct Texel {
  float x = 0;
  float y = 0;
};

// ---- Numbers the rules are built from ------------------------------------------------------

// The analysis field grid is this long on its longer side (outputs with a longer side below it
// are analysed at their own size), and its shorter side at least this many texels where the
// output has that many pixels.
inline constexpr int kFieldLongSide = 480;
inline constexpr int kMinFieldSide = 16;

// "Auto" render scale keeps the main pass at about 3840 x 2160 pixels.
inline constexpr double kAutoRenderPixels = 8294400.0;
inline constexpr double kAutoScaleThreshold = 0.92;
// Below this render scale the main pass renders small and is blitted up.
inline constexpr float kReducedRenderLimit = 0.999f;
inline constexpr int kMinRenderSide = 16;
// Above this many render pixels (and with generic inertia on) the inertia low-pass runs once
// on the field grid instead of per output pixel.
inline constexpr std::int64_t kBigOutputPixels = 4000000;

inline constexpr float kDefaultFrameStep = 1.0f / 60.0f;
inline constexpr float kMinFrameStep = 1.0f / 240.0f;
inline constexpr float kMaxFrameStep = 1.0f / 15.0f;
// A state memory paused longer than this (host seconds) starts again from scratch.
inline constexpr double kStateResetGap = 1.0;

// History and state targets never exceed 1920 x 1080 pixels; each side is at least 8.
inline constexpr std::int64_t kMemoryPixelCap = 2073600;
inline constexpr int kMinMemorySide = 8;

// The pre target is at least this high on outputs taller than it.
inline constexpr int kPreMinHeight = 720;
inline constexpr int kDefaultPrePixelBudget = 1036800;  // 1440 x 720
inline constexpr int kMinPrePixelBudget = 4096;

// ---- Rules --------------------------------------------------------------------------------

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3). Saturates at the int range;
// NaN gives 0.
int Nint(double x);

// Size of the field grid for the viewport the host last gave. The grid keeps the viewport's
// aspect with its longer side 480 texels, so that a portrait output costs what the landscape of
// the same pixel count costs; where the viewport's longer side is 480 pixels or less, the grid is
// the viewport's own size (there is nothing finer to show). The shorter side is Nint(480 x
// shorter / longer), computed in double, at least 16 or the viewport's side if that is less.
// Neither side ever exceeds the viewport's. A zero width or height is a size the host did not
// give: it counts as 1 for the aspect, and the grid is the full one, 480 on the longer side and
// no side below 16 (0 x 0 gives 480 x 480, 1920 x 0 gives 480 x 16).
Size FieldSize(std::uint32_t storedWidth, std::uint32_t storedHeight);

// Step of the mask blurs in field texels: 1 on grids 480 long, less on the grids of smaller
// outputs, so that the blurs (and the outline the large one draws) cover the same part of the
// picture at every output size: longer side / 480.
float FieldBlurStep(Size field);

// (1/field width, 1/field height): one field texel in texture space. Velocities measured on the
// grid are in uv per second whatever its size.
Texel FieldTexel(Size field);

// Render scale from the Render_Scale option ("Auto", "Full", "75%", "50%"; the value is the
// option's position, rounded with Nint). An absent parameter, and any value that is not 1, 2
// or 3, means "Auto": sqrt(8,294,400 / pixels) when that is below 0.92, else 1.
float RenderScale(std::optional<float> renderScaleOption, int viewportWidth, int viewportHeight);

// The size the main pass renders at: each side Nint(side x scale) in single precision, at
// least 16.
Size RenderSize(int viewportWidth, int viewportHeight, float renderScale);

// True when the output is rendered small and blitted up (scale below 0.999).
bool RendersReduced(float renderScale);

// More than 4,000,000 render pixels, counted only when generic inertia is on.
bool IsBigOutput(Size renderSize, bool genericInertia);

// Seconds of the frame for the physics: 1/60 when the physics time is unset (negative) or not
// earlier than the host time (a host whose clock stands still, or went back), else the gap
// clamped to [1/240, 1/15]. A non-finite time also gives 1/60.
float FrameStep(double physicsTime, double hostTime);

// Per-frame weight of the previous picture in the stabilisers: (0.9 x E)^(60 x step), so that
// the smoothing acts per second whatever the frame rate. E is Edge_Smooth, taken in [0, 1].
double SmoothingFactor(double edgeSmooth, float frameStep);

// Size of the input stabiliser (and reveal) pair, which covers the whole allocated input texture
// (so maxUV stays as it is): the allocated size, each side at least 1, but never more texels
// across the picture than the render size shows. The picture takes content / allocated of the
// pair, so each side is at most ceil(render x allocated / content): a 4K clip on a 1080p output
// is smoothed at 1080p, and a padded input keeps a full render pixel per picture texel.
Size InputStabiliserSize(std::uint32_t contentWidth, std::uint32_t contentHeight,
                         std::uint32_t allocatedWidth, std::uint32_t allocatedHeight,
                         Size renderSize);

// History and state targets: each side max(8, Nint(side x scale)) in single precision; above
// 2,073,600 pixels both sides shrink by 1 / sqrt(pixels / 2,073,600), truncated, at least 8.
Size CappedMemorySize(int viewportWidth, int viewportHeight, float scale);
inline Size HistorySize(int viewportWidth, int viewportHeight, float historyScale) {
  return CappedMemorySize(viewportWidth, viewportHeight, historyScale);
}
inline Size StateSize(int viewportWidth, int viewportHeight, float stateScale) {
  return CappedMemorySize(viewportWidth, viewportHeight, stateScale);
}

// Settings of the pre pass, with the defaults an effect gets when it does not choose.
struct PreSettings {
  float scale = 0.5f;
  int pixelBudget = kDefaultPrePixelBudget;
  Size fixedSize;  // when the width is above 0: exactly this size, 32-bit float channels
};

// Size of the pre target for a render size. The scale is raised so that the target is at least
// 720 high on outputs taller than 720, and to full size on outputs up to 720 high; then the
// area is limited to the budget (at least 4096). A fixed size overrides all of it.
Size PreSize(Size renderSize, const PreSettings& settings);
// True when the pre target holds 32-bit floats (a fixed size is set) rather than 16-bit.
bool PreUsesFloat32(const PreSettings& settings);

// Step and reset of the state memory from the host time and the state time (unset when
// negative). The state resets, with a step of 1/60, when it was just created, has no time yet,
// the host time went back, paused more than a second, or is not finite; otherwise the step is
// the gap clamped to [1/240, 1/15].
struct StateStep {
  float step = kDefaultFrameStep;
  bool reset = true;
};
StateStep NextStateStep(double hostTime, double stateTime, bool justCreated);

}  // namespace qor::fx
