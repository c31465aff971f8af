// The progress of a long render on standard error: "render: frame 12/90 (13%)  4.1 fps  17 s left".
// On a terminal the line is redrawn in place a few times a second; into a file or a pipe (a CI
// log) a line is written only every kSparseInterval seconds, so logs stay short. A render that is
// over quickly prints nothing at all, and --quiet prints nothing wherever the line would go.
#pragma once

#include <ostream>
#include <string>

namespace qor::cli {

// How fast frames are made, for people: "30 fps", "4.2 fps", "0.3 fps", and for very slow work
// the time per frame instead, "12 s/frame" (a rate rounded to "0 fps" would say nothing).
// Nothing done yet or no time passed: "-".
std::string FormatRate(int frames, double seconds);

class ProgressLine {
 public:
  static constexpr double kFirstDraw = 0.5;       // s before a terminal line appears
  static constexpr double kRedrawInterval = 0.2;  // s between terminal redraws
  static constexpr double kSparseInterval = 10;   // s between lines when not a terminal

  enum class Mode {
    kRedrawn,  // a terminal: one line redrawn in place
    kSparse,   // a file or pipe: a line now and then
    kSilent,   // nothing at all
  };
  // The mode for the error stream: silent when asked to be quiet, whatever the stream is.
  static Mode ModeFor(bool quiet, bool terminal);

  // total 0: the number of frames is not known in advance (a video read to its end).
  ProgressLine(std::ostream& out, Mode mode, int total);

  // After each frame: frames done and seconds since the render started.
  void Update(int done, double elapsed);
  // At the end, successful or not: a terminal line is finished with its final state and a line
  // break; elsewhere a final line follows if any line was written.
  void Finish(int done, double elapsed);

  // The text of the line.
  static std::string Text(int done, int total, double elapsed);

 private:
  void Draw(const std::string& text);
  std::ostream& out_;
  Mode mode_;
  int total_;
  bool shown_ = false;
  double last_ = 0;
  size_t width_ = 0;  // of the line on the terminal, to blank out a longer previous one
};

}  // namespace qor::cli
