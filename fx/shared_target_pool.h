// Full-size scratch targets shared by the effect instances of a process.
//
// An output rendered at reduced scale, or drawn under the debris layer, needs one RGBA8 target
// of the render size for the length of one pass. Several instances rendering into the same GL
// context at the same size can use the same target, because each fills it and consumes it
// within its own frame; the pool hands them one target per (context, size) and counts holders.
//
// Entries are told apart by the GL context current at the time of the call. The pool is shared by
// every thread a host renders on and guarded by a lock; a frame whose handle already fits takes
// no lock.
#pragma once

#include "base/gl/render_target.h"

namespace qor::fx {

struct SharedTargetEntry;

// A user's reference into the pool: empty, or one holder of one pooled target. It is freed only
// by ReleaseSharedTarget (with its GL context current), never by its destructor.
class SharedTargetHandle {
 public:
  SharedTargetHandle() = default;
  SharedTargetHandle(const SharedTargetHandle&) = delete;
  SharedTargetHandle& operator=(const SharedTargetHandle&) = delete;

  bool IsEmpty() const { return entry_ == nullptr; }
  // The pooled target, or null when the handle is empty. Users draw into it and sample it; its
  // lifetime belongs to the pool.
  const ffglex::RenderTarget* Target() const;

 private:
  friend bool AcquireSharedTarget(SharedTargetHandle&, int, int);
  friend void ReleaseSharedTarget(SharedTargetHandle&);
  friend int SharedTargetHolderCount(const SharedTargetHandle&);
  SharedTargetEntry* entry_ = nullptr;
};

// Makes the handle refer to a usable RGBA8 target of width x height in the current context.
// Keeps the handle's entry when it already fits; otherwise releases it and joins a fitting
// entry of the pool or makes a new one. False, with the handle empty and no entry added, when
// the target cannot be created. Restores the caller's framebuffer and texture bindings.
bool AcquireSharedTarget(SharedTargetHandle& handle, int width, int height);

// Empties the handle; the last holder's release deletes the target.
void ReleaseSharedTarget(SharedTargetHandle& handle);

}  // namespace qor::fx
