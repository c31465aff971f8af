// The OBS module in an OBS whose OpenGL cannot run the effect, made so by telling Mesa what to
// offer before libobs starts (each case runs in a process of its own): OpenGL 3.3, the least OBS
// itself asks for, and OpenGL 4.1 whose shading language stops at 3.30, where the effect's programs
// do not compile. OBS starts, the module loads and registers its filter, the filter says once in
// OBS's log why the effect cannot draw (with the compiler's own lines, when it got that far), and
// the source is shown as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <obs.h>

#include <string>
#include <vector>

#include "tests/obs/obs_test_host.h"
#include "tests/obs/obs_test_pictures.h"

namespace {

using namespace qortest::obs;
using ::testing::HasSubstr;

struct UnusableGl {
  const char* name;
  const char* glVersion;
  const char* glslVersion;
  // The line said once; whether the effect's compiler lines come before it.
  const char* reason;
  bool compilerLines;
};

const UnusableGl kCases[] = {
    {"OpenGL33", "3.3", "330",
     "[qor-emberlattix] OBS's OpenGL context is version 3.3 (\"3.3 (Core Profile) Mesa", false},
    {"OpenGL41WithGlsl330", "4.1", "330",
     "[qor-emberlattix] the effect cannot draw here: instance creation", true},
};

class ObsWithUnusableGl : public ::testing::TestWithParam<UnusableGl> {};

TEST_P(ObsWithUnusableGl, TheFilterSaysWhyOnceAndPassesTheSourceThrough) {
  const UnusableGl& c = GetParam();
  SessionOptions options;
  options.environment = {{"MESA_GL_VERSION_OVERRIDE", c.glVersion},
                         {"MESA_GLSL_VERSION_OVERRIDE", c.glslVersion}};
  ObsSession* session = ObsSession::Get(options);
  ASSERT_NE(session, nullptr) << "libobs did not start: " << ObsSession::StartError();
  ASSERT_TRUE(session->ModuleInitialised());
  const int w = session->Options().width, h = session->Options().height;

  obs_source_t* figure =
      session->CreatePicture("figure", [w, h](double) { return FigurePicture(w, h); });
  obs_source_t* filter = obs_source_create_private("qor_emberlattix_filter", "fire", nullptr);
  obs_source_filter_add(figure, filter);
  obs_set_output_source(0, figure);
  ASSERT_TRUE(session->WaitForFrames(10));
  const Picture shown = session->Read(figure);
  obs_set_output_source(0, nullptr);
  obs_source_filter_remove(figure, filter);
  obs_source_release(filter);
  obs_source_release(figure);

  const Difference d = Compare(shown, FigurePicture(w, h));
  EXPECT_LE(d.largest, 1) << "the source is not shown as it is, at (" << d.x << ", " << d.y << ")";
  int reasons = 0, compiler = 0;
  std::string said;
  for (const auto& line : session->Log()) {
    if (line.find(c.reason) != std::string::npos) {
      ++reasons;
      said = line;
    }
    if (line.find("[qor-emberlattix] effect: ") != std::string::npos &&
        line.find("Shader error") != std::string::npos)
      ++compiler;
  }
  EXPECT_EQ(reasons, 1) << "the reason is to be said once, over every frame";
  EXPECT_THAT(said, HasSubstr("passes the source through"));
  if (c.compilerLines)
    EXPECT_GT(compiler, 0) << "the effect's compiler lines are not in OBS's log";
  else
    EXPECT_EQ(compiler, 0);
}

INSTANTIATE_TEST_SUITE_P(Mesa, ObsWithUnusableGl, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
