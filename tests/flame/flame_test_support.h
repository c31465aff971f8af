// Shared pieces of the flame tests: the still input pictures they burn (a bright opaque bar on a
// transparent background), a picture type with the measures the tests judge the fire by, and a
// session that drives the built plugin module through the host emulator like a VJ application:
// one instance, one input, one output, the host clock advancing 1/30 s per frame, and every frame
// checked for the host's GL state and for valid premultiplied colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::flametest {

// Pixel rectangle [x0, x1) x [y0, y1), y counted from the bottom row as GL does.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  float CentreX() const { return 0.5f * static_cast<float>(x0 + x1); }
};

// An input picture in host form: premultiplied 8-bit RGBA, rows from the bottom.
struct InputPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The bar the tests set on fire: bright and opaque, a cool blue-white (so that the input is told
// apart from the warm fire by its colour), on a transparent background.
inline constexpr std::uint8_t kBarColour[4] = {110, 190, 255, 255};
InputPicture BarPicture(int width, int height, const Rect& bar);
// A picture with nothing in it: every texel transparent black.
InputPicture TransparentPicture(int width, int height);

// An output read back as floats (premultiplied RGBA, rows from the bottom).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;

  const float* At(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
  float Alpha(int x, int y) const { return At(x, y)[3]; }
  // Straight colour channel c of a pixel (0 where the pixel is almost transparent).
  float Straight(int x, int y, int c) const {
    const float a = Alpha(x, y);
    return a > 1e-4f ? At(x, y)[c] / a : 0.0f;
  }
  // Largest difference of any channel between two pictures of the same size over a region.
  float MaxDifference(const Picture& other, const Rect& region) const;
  float MeanDifference(const Picture& other, const Rect& region) const;
};

// Fire pixels: clearly opaque and warm (straight red above blue by a margin).
bool IsFire(const Picture& p, int x, int y);
// Number of fire pixels in a region and the alpha-weighted mean x of the fire there.
int CountFire(const Picture& p, const Rect& region);
float FireCentroidX(const Picture& p, const Rect& region);

// Writes the picture as a PNG when QOR_FLAME_TEST_PICTURES names a folder, so that a failing
// property can be looked at; does nothing otherwise.
void SaveForInspection(const Picture& p, const std::string& name);

// How the host allocates its input texture: padded to powers of two (opaque magenta outside the
// picture, so that reading past it shows), as older hosts do, or at exactly the picture's size.
enum class InputAllocation { kPowerOfTwo, kExact };

// One instance of the built plugin module in the host emulator.
class FlameSession {
 public:
  // Host time of the first frame; the effect time follows it (FX_DEMO_CLOCK is set for these
  // tests), so two sessions with the same inputs render the same frames.
  static constexpr double kStartTime = 100.0;
  static constexpr double kFrameStep = 1.0 / 30.0;

  // Loads the module, reads its parameter list and makes an instance of width x height with the
  // input and an RGBA32F output. Adds a test failure and answers false when any of it fails.
  bool Open(int width, int height, const InputPicture& input,
            InputAllocation allocation = InputAllocation::kPowerOfTwo);
  // Destroys the instance and frees the host's GL objects; the host's state check must have seen
  // nothing. Safe to call twice.
  void Close();
  ~FlameSession();

  // Code 8 by parameter name (the names the module reported at Open).
  bool SetParam(const std::string& name, float value);
  // Hands the instance a new input picture from the next frame on.
  bool SetInput(const InputPicture& input);
  // Codes 23 and a new output of the new size for the next frames.
  bool Resize(int width, int height);

  // Runs frames, the host clock advancing kFrameStep each; every frame must succeed, keep the
  // host's GL state and give valid premultiplied colour in every pixel.
  ::testing::AssertionResult Run(int frames);
  // The output of the last frame.
  Picture Output() const;

  host_emulator::PluginHost& Host() { return *host_; }
  ffgl::InstanceHandle Instance() const { return instance_; }

 private:
  std::unique_ptr<host_emulator::PluginHost> host_;
  ffgl::InstanceHandle instance_ = 0;
  std::map<std::string, std::uint32_t> params_;
  InputAllocation allocation_ = InputAllocation::kPowerOfTwo;
  host_emulator::InputTexture input_;
  host_emulator::OutputTarget output_;
  double time_ = kStartTime;
};

}  // namespace qor::flametest
