/*
 * Shows a render's progress as one line redrawn in place on a terminal, or as separate lines
 * elsewhere. Update drops calls that come too soon and passes the rest through Text to Draw, whose
 * shown flag decides whether Finish prints a closing state.
 */
#include "tools/emberlattix/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qor::cli {
namespace {

std::string Rate(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, fps >= 10 ? "%.0f" : (fps >= 0.1 ? "%.1f" : "%.2f"), fps);
  return text;
}

std::string Duration(double seconds) {
  // Rounding comes before the split into units, so 59.6 gives "1 min 00 s" and not "60 s".
  const long long s = std::llround(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  char text[32];
  if (s < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& out, bool terminal, int total)
    : out_(out), terminal_(terminal), total_(total) {}

std::string ProgressLine::Text(int done, int total, double elapsed) {
  std::string text = "render: frame " + std::to_string(done);
  if (total > 0)
    text += "/" + std::to_string(total) + " (" + std::to_string(100LL * done / total) + "%)";
  // Both tests keep fps above zero for the division below: 50 of 200 frames in 10 s give 5 fps and
  // 30 s left.
  if (elapsed > 0 && done > 0) {
    const double fps = done / elapsed;
    text += "  " + Rate(fps) + " fps";
    if (total > 0 && done < total) text += "  " + Duration((total - done) / fps) + " left";
  }
  return text;
}

void ProgressLine::Draw(const std::string& text) {
  if (terminal_) {
    std::string line = "\r" + text;
    // Spaces cover the tail of a longer previous text, which "\r" alone would leave visible.
    if (text.size() < width_) line += std::string(width_ - text.size(), ' ');
    width_ = text.size();
    out_ << line << std::flush;
  } else {
    out_ << text << "\n" << std::flush;
  }
  shown_ = true;
}

void ProgressLine::Update(int done, double elapsed) {
  if (terminal_) {
    if (elapsed < kFirstDraw || (shown_ && elapsed - last_ < kRedrawInterval)) return;
  } else if (elapsed - last_ < kSparseInterval) {
    return;
  }
  last_ = elapsed;
  Draw(Text(done, total_, elapsed));
}

void ProgressLine::Finish(int done, double elapsed) {
  // A render too short to have drawn anything ends silently.
  if (!shown_) return;
  Draw(Text(done, total_, elapsed));
  if (terminal_) out_ << "\n" << std::flush;
  shown_ = false;
}

}  // namespace qor::cli
