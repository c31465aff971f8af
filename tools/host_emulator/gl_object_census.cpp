/*
 * Finds out from outside how many GL objects of each kind exist and how many names were used up,
 * working on the current context only. ProbeGlNames creates and deletes one object per kind to
 * learn the next name. Two such marks give NamesHandedOut, while one mark bounds the glIs* scan of
 * ListLiveGlObjects. Two scans then go to DescribeLiveGlObjectChanges, which reports the names
 * that appeared or went away. Every per-kind array is indexed by the GlObjectKind value, so a new
 * kind needs a case in each switch here.
 */
#include "tools/host_emulator/gl_object_census.h"

#include <GL/glew.h>

#include <algorithm>
#include <iterator>

namespace host_emulator {
namespace {

// The probe objects are never bound, so no binding changes; a query object needs no target
// until it is begun.
std::int64_t ProbeName(GlObjectKind kind) {
  // Stays 0 for kCount, which is the number of kinds and not a kind to probe.
  GLuint name = 0;
  switch (kind) {
    case GlObjectKind::kTexture:
      glGenTextures(1, &name);
      glDeleteTextures(1, &name);
      break;
    case GlObjectKind::kFramebuffer:
      glGenFramebuffers(1, &name);
      glDeleteFramebuffers(1, &name);
      break;
    case GlObjectKind::kRenderbuffer:
      glGenRenderbuffers(1, &name);
      glDeleteRenderbuffers(1, &name);
      break;
    case GlObjectKind::kBuffer:
      glGenBuffers(1, &name);
      glDeleteBuffers(1, &name);
      break;
    case GlObjectKind::kVertexArray:
      glGenVertexArrays(1, &name);
      glDeleteVertexArrays(1, &name);
      break;
    case GlObjectKind::kSampler:
      glGenSamplers(1, &name);
      glDeleteSamplers(1, &name);
      break;
    case GlObjectKind::kQuery:
      glGenQueries(1, &name);
      glDeleteQueries(1, &name);
      break;
    case GlObjectKind::kProgramOrShader:
      // Shaders draw from the same name space, so one program marks the position for both. It is
      // never made current, so the deletion takes effect at once.
      name = glCreateProgram();
      glDeleteProgram(name);
      break;
    case GlObjectKind::kCount:
      break;
  }
  return static_cast<std::int64_t>(name);
}

bool IsLive(GlObjectKind kind, GLuint name) {
  switch (kind) {
    case GlObjectKind::kTexture:
      return glIsTexture(name) == GL_TRUE;
    case GlObjectKind::kFramebuffer:
      return glIsFramebuffer(name) == GL_TRUE;
    case GlObjectKind::kRenderbuffer:
      return glIsRenderbuffer(name) == GL_TRUE;
    case GlObjectKind::kBuffer:
      return glIsBuffer(name) == GL_TRUE;
    case GlObjectKind::kVertexArray:
      return glIsVertexArray(name) == GL_TRUE;
    case GlObjectKind::kSampler:
      return glIsSampler(name) == GL_TRUE;
    case GlObjectKind::kQuery:
      return glIsQuery(name) == GL_TRUE;
    case GlObjectKind::kProgramOrShader:
      // glIsProgram denies a shader's name and glIsShader a program's, so both have to be asked.
      return glIsProgram(name) == GL_TRUE || glIsShader(name) == GL_TRUE;
    case GlObjectKind::kCount:
      break;
  }
  return false;
}

GlObjectKind KindAt(int i) { return static_cast<GlObjectKind>(i); }

}  // namespace

const char* GlObjectKindName(GlObjectKind kind) {
  switch (kind) {
    case GlObjectKind::kTexture:
      return "textures";
    case GlObjectKind::kFramebuffer:
      return "framebuffers";
    case GlObjectKind::kRenderbuffer:
      return "renderbuffers";
    case GlObjectKind::kBuffer:
      return "buffers";
    case GlObjectKind::kVertexArray:
      return "vertex arrays";
    case GlObjectKind::kSampler:
      return "samplers";
    case GlObjectKind::kQuery:
      return "queries";
    case GlObjectKind::kProgramOrShader:
      return "programs and shaders";
    case GlObjectKind::kCount:
      break;
  }
  return "objects";
}

// The sum is signed: on a difference made by Minus, 2 textures more and 2 buffers fewer add up to
// 0. A total of 0 therefore does not mean that nothing changed.
std::int64_t GlObjectCounts::Total() const {
  std::int64_t total = 0;
  for (auto n : count) total += n;
  return total;
}

GlObjectCounts GlObjectCounts::Minus(const GlObjectCounts& other) const {
  GlObjectCounts d;
  for (int i = 0; i < kGlObjectKinds; ++i) d.count[i] = count[i] - other.count[i];
  return d;
}

std::string GlObjectCounts::Describe() const {
  std::string s;
  for (int i = 0; i < kGlObjectKinds; ++i) {
    // Only exact zeros are skipped; a negative count from Minus is written with its sign, as in
    // "-1 textures".
    if (count[i] == 0) continue;
    if (!s.empty()) s += ", ";
    s += std::to_string(count[i]) + " " + GlObjectKindName(KindAt(i));
  }
  return s.empty() ? "none" : s;
}

GlNameMarks ProbeGlNames() {
  // Errors pending before the probe stay pending; the probe itself raises none.
  GlNameMarks marks;
  for (int i = 0; i < kGlObjectKinds; ++i) marks.next.count[i] = ProbeName(KindAt(i));
  return marks;
}

// If the earlier probe got name 5 and the later one 9, then 6, 7 and 8 were handed out in between:
// 9 - 5 - 1 = 3. A driver that reuses names can make the difference negative, which is raised to
// 0.
GlObjectCounts NamesHandedOut(const GlNameMarks& earlier, const GlNameMarks& later) {
  GlObjectCounts d;
  for (int i = 0; i < kGlObjectKinds; ++i) {
    // The later probe took one name itself (two for programs: a program is one name).
    d.count[i] = std::max<std::int64_t>(0, later.next.count[i] - earlier.next.count[i] - 1);
  }
  return d;
}

// The second probe follows the deletion made by the first. A driver that reuses the freed name
// gives the same number twice, and one such kind is enough for false.
bool GlNamesIncrease() {
  const GlNameMarks a = ProbeGlNames();
  const GlNameMarks b = ProbeGlNames();
  for (int i = 0; i < kGlObjectKinds; ++i)
    if (b.next.count[i] <= a.next.count[i]) return false;
  return true;
}

GlObjectCounts GlLiveNames::Counts() const {
  GlObjectCounts counts;
  for (int i = 0; i < kGlObjectKinds; ++i)
    counts.count[i] = static_cast<std::int64_t>(names[i].size());
  return counts;
}

GlLiveNames ListLiveGlObjects(const GlNameMarks& marks) {
  // A driver that reuses freed names may hand the probe a low name while higher ones live: such
  // drivers keep names small, so a fixed span covers them.
  constexpr std::int64_t kLeastSpan = 1024;
  GlLiveNames live;
  for (int i = 0; i < kGlObjectKinds; ++i) {
    // The bound is exclusive, as the marked name itself was deleted by the probe. A mark of 40
    // scans names 1 to 1023, a mark of 5000 scans 1 to 4999.
    const auto last = static_cast<GLuint>(std::max(kLeastSpan, marks.next.count[i]));
    // Starts at 1 because GL keeps 0 for "no object".
    for (GLuint name = 1; name < last; ++name)
      if (IsLive(KindAt(i), name)) live.names[i].insert(name);
  }
  return live;
}

GlLiveNames ListLiveGlObjects() { return ListLiveGlObjects(ProbeGlNames()); }

GlObjectCounts CountLiveGlObjects(const GlNameMarks& marks) {
  return ListLiveGlObjects(marks).Counts();
}

GlObjectCounts CountLiveGlObjects() { return CountLiveGlObjects(ProbeGlNames()); }

namespace {

// "2 made (5, 9)": the count and the first few names, enough to find them in a GL trace.
std::string DescribeNames(const std::vector<std::uint32_t>& names, const char* what) {
  constexpr std::size_t kNamesShown = 8;
  std::string s = std::to_string(names.size()) + " " + what + " (";
  // Ten names print the first eight followed by ", ...", while the count in front still says 10.
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
    s += (i ? ", " : "") + std::to_string(names[i]);
  if (names.size() > kNamesShown) s += ", ...";
  return s + ")";
}

}  // namespace

std::vector<std::string> DescribeLiveGlObjectChanges(const GlLiveNames& before,
                                                     const GlLiveNames& after,
                                                     std::initializer_list<GlObjectKind> kinds) {
  std::vector<GlObjectKind> chosen(kinds);
  // An empty list stands for all kinds, in enum order; otherwise the lines follow the caller's
  // order.
  if (chosen.empty())
    for (int i = 0; i < kGlObjectKinds; ++i) chosen.push_back(KindAt(i));
  std::vector<std::string> lines;
  for (GlObjectKind kind : chosen) {
    const std::set<std::uint32_t>& was = before[kind];
    const std::set<std::uint32_t>& is = after[kind];
    std::vector<std::uint32_t> made, gone;
    // set_difference needs sorted input, which std::set gives. With {3, 5} before and {5, 9}
    // after, made is {9} and gone is {3}, so textures read "textures: 1 made (9), 1 gone (3)".
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(made));
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
    if (made.empty() && gone.empty()) continue;
    std::string line = std::string(GlObjectKindName(kind)) + ": ";
    if (!made.empty()) line += DescribeNames(made, "made");
    if (!made.empty() && !gone.empty()) line += ", ";
    if (!gone.empty()) line += DescribeNames(gone, "gone");
    lines.push_back(line);
  }
  return lines;
}

}  // namespace host_emulator
