#include "fx/shared_target_pool.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "fx/shared_target_pool_inspection.h"
#include "platform/platform.h"

namespace qor::fx {

struct SharedTargetEntry {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum format = GL_RGBA8;
  int holders = 1;
  ffglex::RenderTarget target;
};

namespace {

// Hosts render on more than one thread (each with its own context): the list is guarded. The lock
// covers the list and the holder counts only; GL objects are made and deleted outside it, so two
// threads making a target of the same size at the same time may each add an entry, and both stay
// valid. The steady frame - a handle that already fits - takes no lock: it reads only what an
// entry never changes while it has holders.
struct SharedTargetPool {
  std::mutex mutex;
  std::vector<std::unique_ptr<SharedTargetEntry>> entries;
};

SharedTargetPool& ThePool() {
  // Lives for the process: instances torn down during exit may still release into it.
  static SharedTargetPool* pool = new SharedTargetPool;
  return *pool;
}

bool Fits(const SharedTargetEntry& entry, void* context, int width, int height) {
  return entry.context == context && entry.width == width && entry.height == height &&
         entry.format == GL_RGBA8 && entry.target.GetFramebuffer() != 0;
}

}  // namespace

const ffglex::RenderTarget* SharedTargetHandle::Target() const {
  return entry_ ? &entry_->target : nullptr;
}

bool AcquireSharedTarget(SharedTargetHandle& handle, int width, int height) {
  void* const context = platform::CurrentGLContext();
  // The steady case, every frame: the handle already fits. No GL call and no lock on this path.
  if (handle.entry_ && Fits(*handle.entry_, context, width, height)) return true;
  ReleaseSharedTarget(handle);

  SharedTargetPool& pool = ThePool();
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (const auto& entry : pool.entries) {
      // The framebuffer check guards against an entry left by a dead context whose handle a new
      // context has been given (framebuffers are never shared, so only that context answers).
      if (Fits(*entry, context, width, height) &&
          glIsFramebuffer(entry->target.GetFramebuffer()) == GL_TRUE) {
        ++entry->holders;
        handle.entry_ = entry.get();
        return true;
      }
    }
  }

  if (width <= 0 || height <= 0) return false;
  auto entry = std::make_unique<SharedTargetEntry>();
  entry->context = context;
  entry->width = width;
  entry->height = height;
  entry->format = GL_RGBA8;
  entry->holders = 1;
  if (!entry->target.Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            GL_RGBA8)) {
    return false;  // Create left no GL object behind; the entry goes with this scope
  }
  handle.entry_ = entry.get();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.entries.push_back(std::move(entry));
  return true;
}

void ReleaseSharedTarget(SharedTargetHandle& handle) {
  SharedTargetEntry* const entry = std::exchange(handle.entry_, nullptr);
  if (entry == nullptr) return;
  std::unique_ptr<SharedTargetEntry> last;
  {
    SharedTargetPool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (--entry->holders > 0) return;
    auto it = std::find_if(pool.entries.begin(), pool.entries.end(),
                           [entry](const auto& e) { return e.get() == entry; });
    if (it == pool.entries.end()) return;
    last = std::move(*it);
    pool.entries.erase(it);
  }
  // The target's framebuffer belongs to the context that made it; RenderTarget::Release follows
  // the rule for that (base/gl/gl_object_lifetime.h).
  last->target.Release();
}

std::size_t SharedTargetPoolEntryCount() {
  SharedTargetPool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.entries.size();
}

int SharedTargetHolderCount(const SharedTargetHandle& handle) {
  if (handle.entry_ == nullptr) return 0;
  SharedTargetPool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return handle.entry_->holders;
}

}  // namespace qor::fx
