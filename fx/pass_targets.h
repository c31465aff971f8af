// The building blocks the pass families keep their targets in.
#pragma once

#include <GL/glew.h>

#include <array>

#include "base/gl/render_target.h"
#include "fx/fx_pass_scope.h"
#include "fx/fx_sizes.h"

namespace qor::fx {

// Two targets used alternately: a pass reads the current member and writes the other, then flips.
struct TargetPair {
  std::array<ffglex::RenderTarget, 2> member;
  int current = 0;

  ffglex::RenderTarget& Current() { return member[current]; }
  ffglex::RenderTarget& Other() { return member[1 - current]; }
  const ffglex::RenderTarget& Current() const { return member[current]; }
  const ffglex::RenderTarget& Other() const { return member[1 - current]; }
  void Flip() { current = 1 - current; }
  bool Exists() const { return member[0].GetFramebuffer() != 0 && member[1].GetFramebuffer() != 0; }
  // Makes both members at `size` (cleared to transparent black when asked). False, with neither
  // kept, when the size is empty or either cannot be made.
  bool Create(Size size, GLenum format, bool clear, const HostFramebuffers& host);
  void Release() {
    member[0].Release();
    member[1].Release();
  }
};

// A temporal pass runs its first two frames after a (re)start with warm = 0, while its memory
// holds nothing trustworthy yet.
struct WarmUp {
  int count = 2;
  void Restart() { count = 2; }
  bool Warm() const { return count < 1; }
  float Uniform() const { return Warm() ? 1.0f : 0.0f; }
  void Ran() {
    if (count > 0) --count;
  }
};

}  // namespace qor::fx
