// The render command's built-in input: what a VJ typically feeds a keying effect. Bright keyed
// text ("QOR EMBERLATTIX" in the tool's own bitmap font) and a bright disc that travels to and fro
// below it, both opaque with anti-aliased edges, on a fully transparent background, premultiplied,
// at the output size. The picture is a function of time only, so renders are reproducible.
#pragma once

#include <string>
#include <vector>

#include "tools/image/host_picture.h"

namespace qor::cli {

inline constexpr const char* kDemoText = "QOR EMBERLATTIX";

class DemoPicture {
 public:
  // Lays the text out once for the size; the text is drawn with the bitmap font.
  DemoPicture(int width, int height, std::string text = kDemoText);

  // The picture at a time in seconds.
  image::HostPicture At(double seconds) const;

  // The layout, in pixels from the top-left corner of the picture (x right, y down).
  struct Box {
    double left, top, right, bottom;
  };
  Box TextBox() const { return textBox_; }
  double DiscRadius() const { return discRadius_; }
  void DiscCentre(double seconds, double* x, double* y) const;

  // Straight colours of the two shapes (0..1).
  static constexpr float kTextTop[3] = {1.0f, 0.98f, 0.92f};
  static constexpr float kTextBottom[3] = {1.0f, 0.86f, 0.58f};
  static constexpr float kDisc[3] = {0.78f, 0.9f, 1.0f};

 private:
  int width_, height_;
  Box textBox_{};
  double discRadius_ = 0;
  std::vector<float> textCoverage_;  // width * height, rows from the top
};

}  // namespace qor::cli
