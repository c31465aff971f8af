#include "fx/perf/pass_timing.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/gl/log_line.h"

namespace qor::fx {
namespace detail {

// Static initialisation: decided once when the module is loaded.
const bool kPassTimesOn = std::getenv("FX_PASS_TIMES") != nullptr;

namespace {

// Process-wide and without a lock: every instance is driven from the host's GL thread.
struct PassTimes {
  bool queriesMade = false;
  std::array<GLuint, kTimingSegmentCount> queries{};
  std::array<bool, kTimingSegmentCount> pending{};
  std::array<double, kTimingSegmentCount> sumsMs{};
  int openSegment = -1;
  int frames = 0;
};

PassTimes& Times() {
  static PassTimes times;
  return times;
}

void CloseOpenSegment(PassTimes& t) {
  if (t.openSegment < 0) return;
  glEndQuery(GL_TIME_ELAPSED);
  t.openSegment = -1;
}

}  // namespace

void BeginPassTimingOn(int segment) {
  if (segment < 0 || segment >= kTimingSegmentCount) return;
  PassTimes& t = Times();
  // Made on the first segment of the first frame and kept for the life of the process.
  if (!t.queriesMade) {
    glGenQueries(kTimingSegmentCount, t.queries.data());
    t.queriesMade = true;
  }
  CloseOpenSegment(t);
  glBeginQuery(GL_TIME_ELAPSED, t.queries[static_cast<std::size_t>(segment)]);
  t.pending[static_cast<std::size_t>(segment)] = true;
  t.openSegment = segment;
}

void ReportPassTimesOn() {
  PassTimes& t = Times();
  CloseOpenSegment(t);
  for (int k = 0; k < kTimingSegmentCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!t.pending[i]) continue;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(t.queries[i], GL_QUERY_RESULT, &ns);  // waits for the GPU
    t.sumsMs[i] += static_cast<double>(ns) / 1000000.0;
    t.pending[i] = false;
  }
  if (++t.frames % kPassTimesInterval != 0) return;
  ffglex::LogLine(FormatPassTimesLine(t.sumsMs), ffglex::LogStream::kStandardError);
  t.sumsMs.fill(0.0);
}

}  // namespace detail

bool PassTimesEnabled() { return detail::kPassTimesOn; }

std::string FormatPassTimesLine(const std::array<double, kTimingSegmentCount>& sumsMs) {
  double avg[kTimingSegmentCount];
  for (int k = 0; k < kTimingSegmentCount; ++k)
    avg[k] = sumsMs[static_cast<std::size_t>(k)] / kPassTimesInterval;
  char line[256];
  std::snprintf(line, sizeof(line),
                "%s stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f "
                "blit %.3f debris %.3f",
                kPassTimesPrefix, avg[0], avg[1], avg[2], avg[3], avg[4], avg[5], avg[6], avg[7]);
  return line;
}

}  // namespace qor::fx
