// What a plugin does to the GL objects of the host's context, seen from the host: how many objects
// of each kind are alive, and how many names were handed out between two moments.
//
// GL offers no way to list or count objects. Two things can be done from outside a plugin:
// - Probe: create one object of each kind and delete it at once. Drivers that hand out names in
//   increasing order (Mesa does, and so does wine on top of it) then tell, by the probe's name,
//   how many names were handed out since the previous probe: the plugin's creations in between.
//   That counts re-creation too (a target deleted and made again each frame), which live counts
//   cannot see.
// - Census: ask glIs* for every name up to the highest one handed out; the names that answer yes
//   are the live objects.
// Both are meant for a context that nothing but the host and the plugin under test use.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace host_emulator {

enum class GlObjectKind {
  kTexture,
  kFramebuffer,
  kRenderbuffer,
  kBuffer,
  kVertexArray,
  kSampler,
  kQuery,
  kProgramOrShader,  // programs and shaders share one name space
  kCount
};
inline constexpr int kGlObjectKinds = static_cast<int>(GlObjectKind::kCount);

// "textures", "framebuffers", ...
const char* GlObjectKindName(GlObjectKind kind);

// One number per kind.
struct GlObjectCounts {
  std::array<std::int64_t, kGlObjectKinds> count{};

  std::int64_t& operator[](GlObjectKind kind) { return count[static_cast<int>(kind)]; }
  std::int64_t operator[](GlObjectKind kind) const { return count[static_cast<int>(kind)]; }
  std::int64_t Total() const;
  // Kind by kind, this minus other.
  GlObjectCounts Minus(const GlObjectCounts& other) const;
  // "3 textures, 1 framebuffer"; the kinds that are zero are left out; "none" when all are.
  std::string Describe() const;
};

// The names a probe of each kind got: the next name the driver hands out at that moment.
struct GlNameMarks {
  GlObjectCounts next;
};

// Creates and deletes one object of each kind in the current context; leaves every binding and
// the error state as they were.
GlNameMarks ProbeGlNames();

// Names handed out between two probes, kind by kind (the second probe's own name excluded).
// Only meaningful where names are handed out in increasing order (GlNamesIncrease).
GlObjectCounts NamesHandedOut(const GlNameMarks& earlier, const GlNameMarks& later);

// Whether the driver of the current context hands out names in increasing order, never reusing
// a freed one at once (tested by creating, deleting and creating again).
bool GlNamesIncrease();

// The names of the live objects of each kind, for telling which objects an operation left behind
// or replaced (the counts alone miss an object deleted and made again under another name).
struct GlLiveNames {
  std::array<std::set<std::uint32_t>, kGlObjectKinds> names;

  const std::set<std::uint32_t>& operator[](GlObjectKind kind) const {
    return names[static_cast<int>(kind)];
  }
  GlObjectCounts Counts() const;
};

// Live objects of each kind in the current context (those glIs* recognises: an object counts
// from its first binding on), among the names below the marks. Scanning is linear in the names
// handed out so far.
GlLiveNames ListLiveGlObjects(const GlNameMarks& marks);
GlLiveNames ListLiveGlObjects();  // probes the marks first
GlObjectCounts CountLiveGlObjects(const GlNameMarks& marks);
GlObjectCounts CountLiveGlObjects();  // probes the marks first

// What differs between two censuses, one line per kind that differs, among `kinds` (every kind
// when none is given): "textures: 2 made (5, 9), 1 gone (3)", the names listed up to a few. No
// line when the same objects live in both: an object deleted and made again under another name
// shows as one made and one gone even though the counts agree.
std::vector<std::string> DescribeLiveGlObjectChanges(
    const GlLiveNames& before, const GlLiveNames& after,
    std::initializer_list<GlObjectKind> kinds = {});

}  // namespace host_emulator
