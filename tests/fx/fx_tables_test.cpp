// The framework's one-row-per-item tables, without GL: the main program's texture units, the
// frame's pass names and the pass programs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fx/frame_report.h"
#include "fx/main_textures.h"
#include "fx/pass_program_table.h"

namespace qor::fx {
namespace {

TEST(FxTables, MainTextureUnitsAreDistinctAndLeaveTheFreeUnitsFree) {
  std::set<GLuint> units;
  std::set<std::string> samplers;
  for (const MainTextureUnit& row : kMainTextureUnits) {
    EXPECT_LT(row.unit, 16u) << row.sampler;
    EXPECT_TRUE(units.insert(row.unit).second) << "unit " << row.unit << " twice";
    EXPECT_TRUE(samplers.insert(row.sampler).second) << row.sampler << " twice";
  }
  for (GLuint unit : {2u, 7u, 13u}) EXPECT_EQ(units.count(unit), 0u) << "unit " << unit;
  EXPECT_EQ(MainTextureUnitOf(MainTexture::kInput).unit, 0u);
  // The content tiles, read by the main program's vertex stage.
  EXPECT_EQ(MainTextureUnitOf(MainTexture::kTiles).unit, 14u);
  EXPECT_EQ(MainTextureUnitOf(MainTexture::kInertiaField).unit, 15u);
  // The echoes are four consecutive units in age order.
  for (int i = 0; i < 4; ++i) {
    const MainTextureUnit& echo =
        MainTextureUnitOf(static_cast<MainTexture>(static_cast<int>(MainTexture::kEcho0) + i));
    EXPECT_EQ(echo.unit, 9u + static_cast<GLuint>(i));
    EXPECT_EQ(std::string(echo.sampler), "echoTex" + std::to_string(i));
  }
}

TEST(FxTables, EveryFramePassHasItsOwnName) {
  std::set<std::string> names;
  for (int i = 0; i < kFramePassCount; ++i) {
    const std::string name = FramePassName(static_cast<FramePass>(i));
    EXPECT_NE(name, "?") << i;
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  }
  EXPECT_STREQ(FramePassName(FramePass::kCount), "?");
}

TEST(FxTables, EveryPassProgramHasItsOwnNameAndText) {
  std::set<std::string> names;
  std::set<std::string> texts;
  for (PassProgram p : kAllPassPrograms) {
    const std::string name = PassProgramName(p);
    EXPECT_NE(name, "?");
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    EXPECT_TRUE(texts.insert(std::string(PassFragmentText(p))).second) << name;
  }
}

}  // namespace
}  // namespace qor::fx
