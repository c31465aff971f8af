/*
 * Turns a pass of the frame record into readable text by using the enum value as an index into a
 * fixed name table.
 */
#include "fx/frame_report.h"

#include <iterator>

namespace qor::fx {
namespace {

// In FramePass order.
constexpr const char* kFramePassNames[] = {
    "input stabiliser",
    "reveal",
    "mask field",
    "blur horizontal",
    "blur vertical",
    "field stabiliser",
    "motion",
    "physics gradients",
    "physics field",
    "inertia",
    "history capture",
    "pre",
    "state",
    "content cells",
    "stabilised cells",
    "content tiles",
    "viewport clear",
    "main",
    "blit",
    "debris simulation",
    "debris atlas",
    "debris",
};
// Catches a missing or extra name, but not two swapped ones.
static_assert(std::size(kFramePassNames) == kFramePassCount);

}  // namespace

// kCount itself, 22, fails the range check and gives "?".
const char* FramePassName(FramePass pass) {
  const int i = static_cast<int>(pass);
  return i >= 0 && i < kFramePassCount ? kFramePassNames[i] : "?";
}

}  // namespace qor::fx
