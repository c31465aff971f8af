#include "fx/shared_target_pool.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>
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

using SharedTargetPool = std::vector<std::unique_ptr<SharedTargetEntry>>;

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
  // The steady case, every frame: the handle already fits. No GL call on this path.
  if (handle.entry_ && Fits(*handle.entry_, context, width, height)) return true;
  ReleaseSharedTarget(handle);

  SharedTargetPool& pool = ThePool();
  for (const auto& entry : pool) {
    // The framebuffer check guards against an entry left by a dead context whose handle a new
    // context has been given.
    if (Fits(*entry, context, width, height) &&
        glIsFramebuffer(entry->target.GetFramebuffer()) == GL_TRUE) {
      ++entry->holders;
      handle.entry_ = entry.get();
      return true;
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
  pool.push_back(std::move(entry));
  return true;
}

void ReleaseSharedTarget(SharedTargetHandle& handle) {
  SharedTargetEntry* const entry = std::exchange(handle.entry_, nullptr);
  if (entry == nullptr) return;
  if (--entry->holders > 0) return;
  SharedTargetPool& pool = ThePool();
  auto it =
      std::find_if(pool.begin(), pool.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it == pool.end()) return;
  std::unique_ptr<SharedTargetEntry> last = std::move(*it);
  pool.erase(it);
  // GL names belong to the context that made them; deleting them with another context current
  // would free that context's objects. Then the names are dropped instead.
  if (last->context == platform::CurrentGLContext()) last->target.Release();
}

std::size_t SharedTargetPoolEntryCount() { return ThePool().size(); }

int SharedTargetHolderCount(const SharedTargetHandle& handle) {
  return handle.entry_ ? handle.entry_->holders : 0;
}

}  // namespace qor::fx
