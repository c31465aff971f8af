// The census's comparison of two lists of live names, on lists made up by hand (no GL): which
// kinds it reports, and that it sees an object replaced under another name, which equal counts
// would hide.
#include "tools/host_emulator/gl_object_census.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using host_emulator::DescribeLiveGlObjectChanges;
using host_emulator::GlLiveNames;
using host_emulator::GlObjectKind;

// Returns a reference into the given lists, so that a test can assign or insert names directly;
// the kind's numeric value is the index.
std::set<std::uint32_t>& Names(GlLiveNames& live, GlObjectKind kind) {
  return live.names[static_cast<int>(kind)];
}

TEST(GlObjectCensus, TheSameObjectsGiveNoLine) {
  GlLiveNames before;
  Names(before, GlObjectKind::kTexture) = {1, 2, 3};
  Names(before, GlObjectKind::kProgramOrShader) = {4};
  const GlLiveNames after = before;
  EXPECT_TRUE(DescribeLiveGlObjectChanges(before, after).empty());
  // Two empty censuses are equal as well: a kind without names gives no line.
  EXPECT_TRUE(DescribeLiveGlObjectChanges(GlLiveNames{}, GlLiveNames{}).empty());
}

TEST(GlObjectCensus, NamesWhatWasMadeAndWhatIsGoneKindByKind) {
  GlLiveNames before, after;
  Names(before, GlObjectKind::kTexture) = {1, 2, 3};
  // Against {1, 2, 3}, names 5 and 9 are new and 2 is missing; 1 and 3 are in both lists and are
  // not mentioned.
  Names(after, GlObjectKind::kTexture) = {1, 3, 5, 9};
  Names(after, GlObjectKind::kFramebuffer) = {7};
  const std::vector<std::string> lines = DescribeLiveGlObjectChanges(before, after);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "textures: 2 made (5, 9), 1 gone (2)");
  // Nothing of this kind is gone, so that half of the line is left out.
  EXPECT_EQ(lines[1], "framebuffers: 1 made (7)");
}

TEST(GlObjectCensus, AnObjectReplacedUnderAnotherNameIsAChange) {
  GlLiveNames before, after;
  Names(before, GlObjectKind::kBuffer) = {4};
  Names(after, GlObjectKind::kBuffer) = {6};
  // Checks the premise: both counts are 1, so comparing counts alone would find no change.
  ASSERT_EQ(before.Counts()[GlObjectKind::kBuffer], after.Counts()[GlObjectKind::kBuffer]);
  const std::vector<std::string> lines = DescribeLiveGlObjectChanges(before, after);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "buffers: 1 made (6), 1 gone (4)");
}

TEST(GlObjectCensus, OnlyTheKindsAskedForAreCompared) {
  GlLiveNames before, after;
  Names(after, GlObjectKind::kTexture) = {2};
  Names(after, GlObjectKind::kQuery) = {3};
  // Textures and queries both changed, but only framebuffers are asked for, so nothing is
  // reported.
  EXPECT_TRUE(DescribeLiveGlObjectChanges(before, after, {GlObjectKind::kFramebuffer}).empty());
  const std::vector<std::string> lines =
      DescribeLiveGlObjectChanges(before, after, {GlObjectKind::kQuery});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "queries: 1 made (3)");
}

TEST(GlObjectCensus, LongListsShowTheFirstNames) {
  GlLiveNames before, after;
  for (std::uint32_t name = 1; name <= 20; ++name)
    Names(after, GlObjectKind::kTexture).insert(name);
  const std::vector<std::string> lines = DescribeLiveGlObjectChanges(before, after);
  ASSERT_EQ(lines.size(), 1u);
  // The count stays the full 20 while the names stop after eight, in ascending order because the
  // set is sorted.
  EXPECT_EQ(lines[0], "textures: 20 made (1, 2, 3, 4, 5, 6, 7, 8, ...)");
}

}  // namespace
