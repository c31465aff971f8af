/*
 * Builds input pictures as byte arrays, drives one plugin instance through the host emulator frame
 * by frame, and measures the float pictures read back from its output. Open has to succeed first,
 * because it fills the host, the name-to-index map and the instance handle that setting
 * parameters, resizing and running frames rely on. Each frame is rendered into the session's one
 * output target and validated there; Output copies that target into a Picture, which the
 * difference and fire measures then work on.
 */
#include "tests/flame/flame_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/image/png_image.h"

namespace qor::flametest {

InputPicture BarPicture(int width, int height, const Rect& bar) {
  InputPicture p = TransparentPicture(width, height);
  // The bar must lie inside the picture, as nothing clips it. At width 128, pixel (40, 26) starts
  // at byte (26 * 128 + 40) * 4 = 13472.
  for (int y = bar.y0; y < bar.y1; ++y)
    for (int x = bar.x0; x < bar.x1; ++x)
      std::copy(kBarColour, kBarColour + 4, &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4]);
  return p;
}

InputPicture TransparentPicture(int width, int height) {
  // The vector zero-fills its bytes; the cast comes first so that the product is not computed in
  // int.
  return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
}

float Picture::MaxDifference(const Picture& other, const Rect& region) const {
  float worst = 0.0f;
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::fabs(At(x, y)[c] - other.At(x, y)[c]));
  return worst;
}

float Picture::MeanDifference(const Picture& other, const Rect& region) const {
  double sum = 0.0;
  int n = 0;
  // n counts pixels, not channels, hence the division by 4n: one pixel differing by 0.4 in a
  // single channel gives 0.1. An empty region gives 0.
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x, ++n)
      for (int c = 0; c < 4; ++c) sum += std::fabs(At(x, y)[c] - other.At(x, y)[c]);
  return n == 0 ? 0.0f : static_cast<float>(sum / (4.0 * n));
}

bool IsFire(const Picture& p, int x, int y) {
  // The unburnt bar fails the colour test: its red is 110/255 = 0.43 against a blue of 1.
  return p.Alpha(x, y) > 0.5f && p.Straight(x, y, 0) > p.Straight(x, y, 2) + 0.2f;
}

int CountFire(const Picture& p, const Rect& region) {
  int n = 0;
  for (int y = region.y0; y < region.y1; ++y)
    for (int x = region.x0; x < region.x1; ++x) n += IsFire(p, x, y) ? 1 : 0;
  return n;
}

float FireCentroidX(const Picture& p, const Rect& region) {
  double sum = 0.0, weight = 0.0;
  for (int y = region.y0; y < region.y1; ++y) {
    for (int x = region.x0; x < region.x1; ++x) {
      if (!IsFire(p, x, y)) continue;
      // Pixel centres keep the result on the scale of Rect::CentreX: fire spread evenly over x 40
      // to 88 gives 64.
      sum += (x + 0.5) * p.Alpha(x, y);
      weight += p.Alpha(x, y);
    }
  }
  // NAN means no fire in the region; ordered comparisons with it are false, so an expectation on
  // the position fails.
  return weight > 0.0 ? static_cast<float>(sum / weight) : NAN;
}

void SaveForInspection(const Picture& p, const std::string& name) {
  const char* folder = std::getenv("QOR_FLAME_TEST_PICTURES");
  if (!folder || !*folder) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string error;
  const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
  if (!image::WritePng(path, image::FromPremultipliedBottomUp(p.rgba.data(), p.width, p.height),
                       &error))
    ADD_FAILURE() << "cannot write " << path << ": " << error;
}

bool FlameSession::Open(int width, int height, const InputPicture& input,
                        InputAllocation allocation) {
  // Must precede SetInput, which reads it here and for every later picture.
  allocation_ = allocation;
  host_ = qortest::LoadPlugin(qortest::BuiltPluginPath());
  if (!host_) return false;
  std::vector<host_emulator::ParameterInfo> parameters;
  if (!host_->ReadParameters(&parameters)) {
    ADD_FAILURE() << host_->LastError();
    return false;
  }
  for (const auto& p : parameters) params_[p.name] = p.index;
  std::string error;
  if (!SetInput(input)) return false;
  if (!output_.Create(width, height, host_emulator::TexelFormat::kRgba32F, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  instance_ = host_->CreateInstance(width, height);
  if (instance_ == 0) {
    ADD_FAILURE() << host_->LastError();
    return false;
  }
  return true;
}

// The instance goes while its host still exists, and the state check comes before the host is
// dropped. The textures are released outside the branch, so a partly failed Open is cleaned up
// too.
void FlameSession::Close() {
  if (host_) {
    if (instance_ != 0) {
      EXPECT_TRUE(host_->DestroyInstance(instance_)) << host_->LastError();
    }
    instance_ = 0;
    EXPECT_HOST_STATE_KEPT(*host_);
    host_.reset();
  }
  input_.Release();
  output_.Release();
}

FlameSession::~FlameSession() { Close(); }

bool FlameSession::SetParam(const std::string& name, float value) {
  const auto found = params_.find(name);
  if (found == params_.end()) {
    ADD_FAILURE() << "the module has no parameter " << name;
    return false;
  }
  if (!host_->SetParameter(instance_, found->second, value)) {
    ADD_FAILURE() << "setting " << name << ": " << host_->LastError();
    return false;
  }
  return true;
}

bool FlameSession::SetInput(const InputPicture& input) {
  input_.Release();
  std::string error;
  const bool exact = allocation_ == InputAllocation::kExact;
  // A 72-row picture gets 128 rows when padded, and exactly 72 with kExact.
  const int hardwareWidth = exact ? input.width : host_emulator::NextPowerOfTwo(input.width);
  const int hardwareHeight = exact ? input.height : host_emulator::NextPowerOfTwo(input.height);
  if (!input_.CreateFromBytes(input.width, input.height, hardwareWidth, hardwareHeight,
                              input.rgba.data(), &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return true;
}

bool FlameSession::Resize(int width, int height) {
  output_.Release();
  std::string error;
  if (!output_.Create(width, height, host_emulator::TexelFormat::kRgba32F, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  if (!host_->Resize(instance_, width, height)) {
    ADD_FAILURE() << host_->LastError();
    return false;
  }
  return true;
}

::testing::AssertionResult FlameSession::Run(int frames) {
  for (int k = 0; k < frames; ++k) {
    if (!host_->SetTime(instance_, time_))
      return ::testing::AssertionFailure() << "host time: " << host_->LastError();
    // The clock carries on across calls, so Run(8) then Run(4) continues one animation. It has
    // already moved on when a frame fails, hence the subtraction in the messages.
    time_ += kFrameStep;
    // Without the clear, a frame that draws nothing would show the previous picture.
    output_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    if (!host_->ProcessFrame(instance_, input_, output_))
      return ::testing::AssertionFailure()
             << "frame at host time " << time_ - kFrameStep << ": " << host_->LastError();
    const Picture out = Output();
    ::testing::AssertionResult valid = qortest::ValidPremultiplied(out.rgba, out.width, out.height);
    if (!valid) return valid << " (frame at host time " << time_ - kFrameStep << ")";
  }
  return ::testing::AssertionSuccess();
}

Picture FlameSession::Output() const {
  return {output_.Width(), output_.Height(), output_.ReadFloats()};
}

}  // namespace qor::flametest
