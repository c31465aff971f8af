/*
 * Creates a pair of render targets as a unit: both members or none.
 */
#include "fx/pass_targets.h"

#include <cstdint>

namespace qor::fx {

bool TargetPair::Create(Size size, GLenum format, bool clear, const HostFramebuffers& host) {
  Release();
  const auto w = static_cast<std::uint32_t>(size.width);
  const auto h = static_cast<std::uint32_t>(size.height);
  // The size test comes first: a width of -1 would reach Create as 4294967295.
  if (size.width <= 0 || size.height <= 0 || !member[0].Create(w, h, format) ||
      !member[1].Create(w, h, format)) {
    Release();
    return false;
  }
  if (clear) {
    ClearTarget(member[0], host);
    ClearTarget(member[1], host);
  }
  return true;
}

}  // namespace qor::fx
