#include "fx/fx_sizes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qor::fx {

int Nint(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kLow = static_cast<double>(std::numeric_limits<int>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int>::max());
  const double rounded = std::round(x);  // halves away from zero
  if (rounded <= kLow) return std::numeric_limits<int>::min();
  if (rounded >= kHigh) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

Size FieldSize(std::uint32_t storedWidth, std::uint32_t storedHeight) {
  // A zero side is a size the host did not give (no output yet, a window folded away), not an
  // output that small, and the frames are drawn at whatever viewport GL has. It counts as 1 for
  // the aspect, and the grid is then never the own-size grid of a really small output: 480 on the
  // longer side with every side at least 16.
  const bool sizeGiven = storedWidth != 0 && storedHeight != 0;
  const std::uint32_t width = std::max<std::uint32_t>(1, storedWidth);
  const std::uint32_t height = std::max<std::uint32_t>(1, storedHeight);
  const std::uint32_t longer = std::max(width, height);
  if (sizeGiven && longer <= static_cast<std::uint32_t>(kFieldLongSide))
    return {static_cast<int>(width), static_cast<int>(height)};
  auto side = [&](std::uint32_t s) {
    if (s == longer) return kFieldLongSide;
    // Below 480 x s / longer, so within int; the floor never asks for more than a given output
    // has.
    const int scaled = Nint(static_cast<double>(kFieldLongSide) * s / longer);
    const int floor = sizeGiven && s < static_cast<std::uint32_t>(kMinFieldSide)
                          ? static_cast<int>(s)
                          : kMinFieldSide;
    return std::max(floor, scaled);
  };
  return {side(width), side(height)};
}

float FieldBlurStep(Size field) {
  const int longer = std::max(field.width, field.height);
  if (longer >= kFieldLongSide || longer <= 0) return 1.0f;
  return static_cast<float>(longer) / static_cast<float>(kFieldLongSide);
}

Texel FieldTexel(Size field) {
  return {1.0f / static_cast<float>(std::max(1, field.width)),
          1.0f / static_cast<float>(std::max(1, field.height))};
}

float RenderScale(std::optional<float> renderScaleOption, int viewportWidth, int viewportHeight) {
  if (renderScaleOption) {
    switch (Nint(*renderScaleOption)) {
      case 1:
        return 1.0f;
      case 2:
        return 0.75f;
      case 3:
        return 0.5f;
      default:
        break;  // "Auto", and anything unknown
    }
  }
  const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
  if (pixels > 1.0) {
    const double scale = std::sqrt(kAutoRenderPixels / pixels);
    if (scale < kAutoScaleThreshold) return static_cast<float>(scale);
  }
  return 1.0f;
}

Size RenderSize(int viewportWidth, int viewportHeight, float renderScale) {
  const float width = static_cast<float>(viewportWidth) * renderScale;
  const float height = static_cast<float>(viewportHeight) * renderScale;
  return {std::max(kMinRenderSide, Nint(width)), std::max(kMinRenderSide, Nint(height))};
}

bool RendersReduced(float renderScale) { return renderScale < kReducedRenderLimit; }

bool IsBigOutput(Size renderSize, bool genericInertia) {
  return genericInertia && renderSize.Pixels() > kBigOutputPixels;
}

float FrameStep(double physicsTime, double hostTime) {
  // Written so that NaN falls into the first branch.
  if (!(physicsTime >= 0.0) || !(hostTime > physicsTime) || !std::isfinite(hostTime))
    return kDefaultFrameStep;
  const double gap = hostTime - physicsTime;
  return static_cast<float>(
      std::clamp(gap, static_cast<double>(kMinFrameStep), static_cast<double>(kMaxFrameStep)));
}

double SmoothingFactor(double edgeSmooth, float frameStep) {
  // Outside [0, 1] the base would turn negative (pow gives NaN) or above 1 (the stabiliser
  // would amplify); neither can come from a host's 0..1 parameter, but a NaN must not either.
  const double e = edgeSmooth > 0.0 ? std::min(edgeSmooth, 1.0) : 0.0;
  const double step = (frameStep > 0.0f && std::isfinite(frameStep))
                          ? static_cast<double>(frameStep)
                          : static_cast<double>(kDefaultFrameStep);
  return std::pow(0.9 * e, 60.0 * step);
}

namespace {
// One side of the input stabiliser pair (see InputStabiliserSize).
int StabiliserSide(std::uint32_t content, std::uint32_t allocated, int render) {
  const std::int64_t alloc = std::max<std::uint32_t>(allocated, 1);
  // A picture wider than its texture counts as filling it, as the frame reads it.
  const std::int64_t picture = std::clamp<std::int64_t>(content, 1, alloc);
  const std::int64_t shown = std::max(render, 1);
  const std::int64_t cap = (shown * alloc + picture - 1) / picture;  // ceil, exact in integers
  return static_cast<int>(
      std::clamp<std::int64_t>(std::min(alloc, cap), 1, std::numeric_limits<int>::max()));
}
}  // namespace

Size InputStabiliserSize(std::uint32_t contentWidth, std::uint32_t contentHeight,
                         std::uint32_t allocatedWidth, std::uint32_t allocatedHeight,
                         Size renderSize) {
  return {StabiliserSide(contentWidth, allocatedWidth, renderSize.width),
          StabiliserSide(contentHeight, allocatedHeight, renderSize.height)};
}

Size CappedMemorySize(int viewportWidth, int viewportHeight, float scale) {
  int width = std::max(kMinMemorySide, Nint(static_cast<float>(viewportWidth) * scale));
  int height = std::max(kMinMemorySide, Nint(static_cast<float>(viewportHeight) * scale));
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  if (pixels > kMemoryPixelCap) {
    const double f = 1.0 / std::sqrt(static_cast<double>(pixels) / kMemoryPixelCap);
    width = std::max(kMinMemorySide, static_cast<int>(std::trunc(width * f)));
    height = std::max(kMinMemorySide, static_cast<int>(std::trunc(height * f)));
  }
  return {width, height};
}

Size PreSize(Size renderSize, const PreSettings& settings) {
  if (settings.fixedSize.width > 0) return settings.fixedSize;
  const float renderWidth = static_cast<float>(renderSize.width);
  const float renderHeight = static_cast<float>(renderSize.height);
  float scale = settings.scale;
  float height = renderHeight * scale;
  if (renderSize.height > kPreMinHeight) {
    if (height < static_cast<float>(kPreMinHeight)) {
      scale = static_cast<float>(kPreMinHeight) / renderHeight;
      height = renderHeight * scale;
    }
  } else if (height < renderHeight) {
    scale = 1.0f;
    height = renderHeight;
  }
  int w = std::max(kMinMemorySide, Nint(scale * renderWidth));
  int h = std::max(kMinMemorySide, Nint(height));

  const double budget = std::max(kMinPrePixelBudget, settings.pixelBudget);
  const double overBudget = static_cast<double>(w) * h / budget;
  if (overBudget > 1.0) {
    const double f = 1.0 / std::sqrt(overBudget);
    h = std::max(kMinMemorySide, static_cast<int>(std::trunc(h * f)));
    w = std::max(kMinMemorySide, static_cast<int>(std::trunc(w * f)));
  }
  return {w, h};
}

bool PreUsesFloat32(const PreSettings& settings) { return settings.fixedSize.width > 0; }

StateStep NextStateStep(double hostTime, double stateTime, bool justCreated) {
  const double gap = hostTime - stateTime;
  // Written so that NaN (and infinities) fall into the reset.
  if (justCreated || !(stateTime >= 0.0) || !(gap >= 0.0) || !(gap <= kStateResetGap))
    return {kDefaultFrameStep, true};
  return {static_cast<float>(std::clamp(gap, static_cast<double>(kMinFrameStep),
                                        static_cast<double>(kMaxFrameStep))),
          false};
}

}  // namespace qor::fx
