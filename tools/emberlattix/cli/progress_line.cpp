/*
 * Decides when a render's progress is worth printing and formats the line. Update drops calls that
 * come too early for the mode, Text builds the line from counts and elapsed seconds, and Draw
 * writes it and notes that something was shown. Finish relies on that note. Elapsed times come
 * from the caller, so no clock is read here.
 */
#include "tools/emberlattix/cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qor::cli {
namespace {

std::string Duration(double seconds) {
  // Rounding comes before the choice of unit, so 59.6 becomes 60 and reads "1 min 00 s", not "60
  // s".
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

std::string FormatRate(int frames, double seconds) {
  // Written as !(seconds > 0) so that NaN is refused too.
  if (frames <= 0 || !(seconds > 0)) return "-";
  const double fps = frames / seconds;
  char text[48];
  // 9.97 would read "10.0 fps" with one decimal, so the whole-number form starts where rounding
  // reaches 10.
  if (fps >= 9.95) {
    std::snprintf(text, sizeof text, "%.0f fps", fps);
  } else if (fps >= 0.095) {
    std::snprintf(text, sizeof text, "%.1f fps", fps);
  } else {
    // Slower than one frame in ten seconds: the time each frame takes reads better.
    std::snprintf(text, sizeof text, "%.0f s/frame", seconds / frames);
  }
  return text;
}

ProgressLine::Mode ProgressLine::ModeFor(bool quiet, bool terminal) {
  if (quiet) return Mode::kSilent;
  return terminal ? Mode::kRedrawn : Mode::kSparse;
}

ProgressLine::ProgressLine(std::ostream& out, Mode mode, int total)
    : out_(out), mode_(mode), total_(total) {}

std::string ProgressLine::Text(int done, int total, double elapsed) {
  std::string text = "render: frame " + std::to_string(done);
  if (total > 0)
    text += "/" + std::to_string(total) + " (" + std::to_string(100LL * done / total) + "%)";
  if (elapsed > 0 && done > 0) {
    text += "  " + FormatRate(done, elapsed);
    // 12 of 90 frames in 3 s leave 78 * 3 / 12 = 19.5, shown as "20 s left".
    if (total > 0 && done < total)
      text += "  " + Duration((total - done) * elapsed / done) + " left";
  }
  return text;
}

void ProgressLine::Draw(const std::string& text) {
  if (mode_ == Mode::kRedrawn) {
    std::string line = "\r" + text;
    // The carriage return erases nothing, so spaces must cover the tail of a longer previous text.
    if (text.size() < width_) line += std::string(width_ - text.size(), ' ');
    width_ = text.size();
    out_ << line << std::flush;
  } else {
    out_ << text << "\n" << std::flush;
  }
  shown_ = true;
}

void ProgressLine::Update(int done, double elapsed) {
  if (mode_ == Mode::kSilent) return;
  if (mode_ == Mode::kRedrawn) {
    if (elapsed < kFirstDraw || (shown_ && elapsed - last_ < kRedrawInterval)) return;
  } else if (elapsed - last_ < kSparseInterval) {
    return;
  }
  last_ = elapsed;
  Draw(Text(done, total_, elapsed));
}

void ProgressLine::Finish(int done, double elapsed) {
  // Covers silent mode as well, where Update returns before drawing.
  if (!shown_) return;
  Draw(Text(done, total_, elapsed));
  if (mode_ == Mode::kRedrawn) out_ << "\n" << std::flush;
  shown_ = false;
}

}  // namespace qor::cli
