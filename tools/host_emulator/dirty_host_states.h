// The GL state real hosts leave set when they call a plugin, one row per habit: a compositor
// blends, an interface leaves its scissor box, a video uploader a pixel buffer, a 3D engine its
// depth and stencil tests, culling and clip planes, and few hosts reset their program, vertex
// array and texture units first. A plugin must draw the same picture in every one of these states
// as in a clean one, and give every item back. Tests and "emberlattix validate" (check host-state)
// run a session per row through PluginHost::LeaveStateDirty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/host_emulator/gl_state.h"

namespace host_emulator {

// The host's own GL objects that a dirty host leaves bound: a linked program, a vertex array, two
// textures, a sampler that filters to the nearest texel and repeats, and a 64-byte buffer (too
// small for any texture upload a plugin could read from it).
class LeftoverObjects {
 public:
  LeftoverObjects() = default;
  ~LeftoverObjects() = default;  // Release, with the context current, frees them
  LeftoverObjects(const LeftoverObjects&) = delete;
  LeftoverObjects& operator=(const LeftoverObjects&) = delete;

  // Needs a context current. False and a message when GL refuses one of them.
  bool Create(std::string* error);
  void Release();

  std::uint32_t program = 0;
  std::uint32_t vertexArray = 0;
  std::uint32_t textures[2] = {0, 0};
  std::uint32_t sampler = 0;
  std::uint32_t buffer = 0;
};

struct DirtyHostState {
  const char* id;    // "BlendOneOne", for test names
  const char* name;  // "blending on, (ONE, ONE)"
  // Changes the state the host would otherwise call with (its viewport is already set for
  // frames) into this row's.
  void (*dress)(HostGlState& state, const LeftoverObjects& objects);
};

// Every row; the last one is all the others at once.
const std::vector<DirtyHostState>& DirtyHostStates();

// The output of one session, frame by frame: RGBA8, premultiplied.
using SessionPictures = std::vector<std::vector<std::uint8_t>>;

// The channel tolerance sessions are compared with, by the host-state check and by its tests: a
// channel that moves by more than this (of 255) makes a pixel count as different. It is wider than
// a driver's rounding of a pass and far below what a state that reaches a plugin's draws does to
// the picture (a pass clipped, blended or culled).
inline constexpr int kPictureChannelTolerance = 12;

// Where two sessions' pictures differ: pixels in which a channel moves by more than `tolerance`
// (of 255), out of all the pixels of the frames both have, and the first frame with one
// (counted from 1; 0 when none differs).
struct PictureDifference {
  std::size_t differing = 0;
  std::size_t pixels = 0;
  int firstFrame = 0;
  double Share() const {
    return pixels == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(pixels);
  }
};
PictureDifference ComparePictures(const SessionPictures& a, const SessionPictures& b,
                                  int tolerance);

}  // namespace host_emulator
