// The Windows DLL against the Linux module: the same host session runs on QorEmberlattix.dll
// under wine (llvmpipe through wine's WGL) and on the Linux module in this process (llvmpipe
// through EGL). Every answer must agree, neither may leave the host's GL state changed, and the
// frames must agree pixel for pixel within a small tolerance. Differences here are platform bugs:
// number formatting in generated shader text, uninitialised memory, path or clock handling.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/windows/dll_probe.h"
#include "tools/host_emulator/gl_context.h"

namespace {

// Same GPU model (llvmpipe) on both sides; what may differ is only the order of float work the
// two builds cannot influence. Real platform faults show up far above these.
constexpr float kMaxPixelDifference = 2e-3f;
constexpr double kMeanPixelDifference = 2e-4;

struct Runs {
  bool wineUnavailable = false;
  std::string wineMessage;
  std::string setupError;
  qortest::ProbeReport windows;
  qortest::ProbeReport linux;
};

Runs* gRuns = nullptr;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

void RunBoth(Runs* runs) {
  const std::string report = QOR_PROBE_REPORT;
  const std::string log = report + ".log";
  std::remove(report.c_str());
  const std::string command = "QOR_WINEPREFIX=" + Quoted(QOR_WINEPREFIX) + " " +
                              Quoted(QOR_WINE_RUNNER) + " " + Quoted(QOR_WINDOWS_PROBE) + " " +
                              Quoted(report) + " >" + Quoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  const int code = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  if (code == 77) {
    runs->wineUnavailable = true;
    runs->wineMessage = ReadFile(log);
    return;
  }
  if (code != 0) {
    runs->setupError =
        "the Windows probe failed (exit " + std::to_string(code) + "):\n" + ReadFile(log);
    return;
  }
  std::string error;
  if (!qortest::ParseProbeReport(ReadFile(report), &runs->windows, &error)) {
    runs->setupError = "cannot read the Windows report " + report + ": " + error;
    return;
  }
  auto context = host_emulator::GlContext::Create(&error);
  if (!context) {
    runs->setupError = "no GL context on Linux: " + error;
    return;
  }
  if (!qortest::RunProbe(QOR_PLUGIN_PATH, &runs->linux, &error))
    runs->setupError = "the Linux session failed: " + error;
}

class WindowsDllAgainstLinux : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gRuns) {
      gRuns = new Runs();
      RunBoth(gRuns);
    }
  }
  void SetUp() override {
    if (gRuns->wineUnavailable) GTEST_SKIP() << gRuns->wineMessage;
    ASSERT_EQ(gRuns->setupError, "");
  }
  const qortest::ProbeReport& Windows() const { return gRuns->windows; }
  const qortest::ProbeReport& Linux() const { return gRuns->linux; }
};

// The first line where two fact lists part, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i])
      return "line " + std::to_string(i) + "\n  windows: " + a[i] + "\n  linux:   " + b[i];
  if (a.size() != b.size())
    return "windows has " + std::to_string(a.size()) + " facts, linux " + std::to_string(b.size());
  return {};
}

std::vector<std::string> FactsStartingWith(const std::vector<std::string>& facts,
                                           const std::vector<std::string>& prefixes) {
  std::vector<std::string> selected;
  for (const auto& f : facts)
    for (const auto& p : prefixes)
      if (f.rfind(p, 0) == 0) {
        selected.push_back(f);
        break;
      }
  return selected;
}

TEST_F(WindowsDllAgainstLinux, SameIdentityAndParameterList) {
  const std::vector<std::string> prefixes = {"identity", "params", "param ", "prototype",
                                             "instance"};
  const auto windows = FactsStartingWith(Windows().facts, prefixes);
  const auto linux = FactsStartingWith(Linux().facts, prefixes);
  ASSERT_FALSE(linux.empty());
  EXPECT_EQ(FirstDifference(windows, linux), "");
  // The identity is read at all on Windows (an empty list on both sides would agree too).
  EXPECT_NE(std::find(windows.begin(), windows.end(), "identity read=ok"), windows.end());
  EXPECT_NE(std::find(windows.begin(), windows.end(), "identity name=Qor Emberlattix"),
            windows.end());
}

TEST_F(WindowsDllAgainstLinux, SameAnswerToEveryCallOfTheSession) {
  EXPECT_EQ(FirstDifference(Windows().facts, Linux().facts), "");
  EXPECT_NE(std::find(Windows().facts.begin(), Windows().facts.end(), "create ok"),
            Windows().facts.end())
      << "the DLL made no instance under wine";
}

TEST_F(WindowsDllAgainstLinux, HostGlStateKeptOnBothPlatforms) {
  std::string windows, linux;
  for (const auto& s : Windows().stateReports) windows += "\n  " + s;
  for (const auto& s : Linux().stateReports) linux += "\n  " + s;
  EXPECT_TRUE(Windows().stateReports.empty()) << "Windows:" << windows;
  EXPECT_TRUE(Linux().stateReports.empty()) << "Linux:" << linux;
}

TEST_F(WindowsDllAgainstLinux, SameFramesWithinTolerance) {
  ASSERT_EQ(Windows().frames.size(), Linux().frames.size());
  int compared = 0;
  for (size_t f = 0; f < Windows().frames.size(); ++f) {
    const auto& w = Windows().frames[f];
    const auto& l = Linux().frames[f];
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(w.answer, l.answer);
    ASSERT_EQ(w.width, l.width);
    ASSERT_EQ(w.height, l.height);
    ASSERT_EQ(w.rgba.size(), l.rgba.size());
    if (w.rgba.empty()) continue;
    float maxDifference = 0.0f;
    double sum = 0.0;
    size_t worst = 0;
    int invalid = 0;
    for (size_t i = 0; i < w.rgba.size(); ++i) {
      const float d = std::fabs(w.rgba[i] - l.rgba[i]);
      if (!(d <= maxDifference)) {  // NaN on one side counts as the worst difference
        maxDifference = std::isnan(d) ? INFINITY : d;
        worst = i;
      }
      sum += std::isnan(d) ? 1.0 : d;
    }
    for (size_t p = 0; p + 3 < w.rgba.size(); p += 4) {
      const float a = w.rgba[p + 3];
      bool ok = std::isfinite(a) && a >= 0.0f && a <= 1.0f + 1e-6f;
      for (int c = 0; c < 3; ++c)
        ok = ok && std::isfinite(w.rgba[p + c]) && w.rgba[p + c] >= 0.0f &&
             w.rgba[p + c] <= a + 1e-5f;
      invalid += ok ? 0 : 1;
    }
    const double mean = sum / static_cast<double>(w.rgba.size());
    const size_t pixel = worst / 4;
    EXPECT_LE(maxDifference, kMaxPixelDifference)
        << "worst at x=" << pixel % static_cast<size_t>(w.width)
        << " y=" << pixel / static_cast<size_t>(w.width) << " channel " << worst % 4 << ": windows "
        << w.rgba[worst] << ", linux " << l.rgba[worst];
    EXPECT_LE(mean, kMeanPixelDifference);
    EXPECT_EQ(invalid, 0) << "pixels that are not valid premultiplied colour on Windows";
    ++compared;
  }
  // The flame renders every frame of the session; a session in which neither side drew one
  // would compare nothing and prove nothing.
  EXPECT_GT(compared, 0) << "no frame was drawn on either platform (first answer 0x" << std::hex
                         << (Linux().frames.empty() ? 0 : Linux().frames[0].answer) << ")";
}

}  // namespace

// 77 tells CTest the test was skipped: wine cannot start on this machine.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0 && gRuns && gRuns->wineUnavailable) {
    std::fprintf(stderr, "Windows DLL not compared: wine cannot start here.\n");
    return 77;
  }
  return result;
}
