// The OBS module in an OBS whose OpenGL context is older than the effect needs (this test program
// runs with Mesa told to offer OpenGL 3.3, the least OBS itself asks for): OBS starts, the module
// loads and registers its filter, the filter says once in OBS's log why the effect cannot draw, and
// the source is shown as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <obs.h>

#include <string>

#include "tests/obs/obs_test_host.h"
#include "tests/obs/obs_test_pictures.h"

namespace {

using namespace qortest::obs;

TEST(ObsWithoutOpenGL41, TheFilterSaysSoOnceAndPassesTheSourceThrough) {
  ObsSession* session = ObsSession::Get();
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
  int lines = 0;
  std::string found;
  for (const auto& line : session->Log()) {
    if (line.find("the effect needs OpenGL 4.1") == std::string::npos) continue;
    ++lines;
    found = line;
  }
  EXPECT_EQ(lines, 1) << "the reason is to be said once, over every frame";
  EXPECT_THAT(found, ::testing::HasSubstr("[qor-emberlattix] OBS's OpenGL context is version 3.3"));
  EXPECT_THAT(found, ::testing::HasSubstr("passes the source through"));
}

}  // namespace
