// The report that carries the Windows session to the Linux side: every float must arrive with
// its exact bits, frames with and without pixels must keep their order, and a cut report must
// be refused rather than compared as if complete.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/windows/dll_probe.h"

namespace {

qortest::ProbeReport SampleReport() {
  qortest::ProbeReport r;
  r.facts = {"identity name=Qor Emberlattix", "param 0 name=Flame_Hue default=0.0500000007",
             "frame 0 answer=0xFFFFFFFF"};
  r.stateReports = {"ProcessOpenGL (17): viewport (0, 0, 48, 27) -> (0, 0, 8, 8)"};
  qortest::ProbeFrame failed;
  failed.index = 0;
  failed.answer = 0xFFFFFFFFull;
  failed.width = 3;
  failed.height = 2;
  qortest::ProbeFrame rendered;
  rendered.index = 1;
  rendered.answer = 0;
  rendered.width = 3;
  rendered.height = 2;
  // 24 values: more than one 16-value line, and the awkward ones.
  for (int i = 0; i < 24; ++i) rendered.rgba.push_back(0.1f * static_cast<float>(i) - 0.5f);
  rendered.rgba[3] = -0.0f;
  rendered.rgba[7] = std::numeric_limits<float>::quiet_NaN();
  rendered.rgba[11] = std::numeric_limits<float>::infinity();
  rendered.rgba[15] = std::numeric_limits<float>::denorm_min();
  qortest::ProbeFrame failedAgain = failed;
  failedAgain.index = 2;
  r.frames = {failed, rendered, failedAgain};
  return r;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ProbeReport, RoundTripsExactly) {
  const qortest::ProbeReport original = SampleReport();
  qortest::ProbeReport parsed;
  std::string error;
  ASSERT_TRUE(qortest::ParseProbeReport(qortest::SerializeProbeReport(original), &parsed, &error))
      << error;
  EXPECT_EQ(parsed.facts, original.facts);
  EXPECT_EQ(parsed.stateReports, original.stateReports);
  ASSERT_EQ(parsed.frames.size(), original.frames.size());
  for (size_t f = 0; f < original.frames.size(); ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(parsed.frames[f].index, original.frames[f].index);
    EXPECT_EQ(parsed.frames[f].answer, original.frames[f].answer);
    EXPECT_EQ(parsed.frames[f].width, original.frames[f].width);
    EXPECT_EQ(parsed.frames[f].height, original.frames[f].height);
    ASSERT_EQ(parsed.frames[f].rgba.size(), original.frames[f].rgba.size());
    for (size_t i = 0; i < original.frames[f].rgba.size(); ++i)
      EXPECT_TRUE(SameBits(parsed.frames[f].rgba[i], original.frames[f].rgba[i])) << i;
  }
}

TEST(ProbeReport, AcceptsWindowsLineEnds) {
  std::string text = qortest::SerializeProbeReport(SampleReport());
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  qortest::ProbeReport parsed;
  std::string error;
  ASSERT_TRUE(qortest::ParseProbeReport(crlf, &parsed, &error)) << error;
  EXPECT_EQ(parsed.facts, SampleReport().facts);
  EXPECT_EQ(parsed.frames.size(), 3u);
}

TEST(ProbeReport, RefusesCutOrDamagedReports) {
  const std::string text = qortest::SerializeProbeReport(SampleReport());
  qortest::ProbeReport parsed;
  std::string error;
  // Cut before the end line, and cut inside the pixel values.
  EXPECT_FALSE(qortest::ParseProbeReport(text.substr(0, text.size() - 4), &parsed, &error));
  EXPECT_FALSE(
      qortest::ParseProbeReport(text.substr(0, text.find("frame 1") + 40), &parsed, &error));
  EXPECT_FALSE(qortest::ParseProbeReport("fact a\nnonsense\nend\n", &parsed, &error));
  EXPECT_NE(error.find("nonsense"), std::string::npos);
  EXPECT_FALSE(qortest::ParseProbeReport("", &parsed, &error));
}

}  // namespace
