#include "base/gl/gl_object_lifetime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace ffglex {
namespace {

using TokenBytes = std::array<std::uint8_t, 16>;

struct KeptName {
  GlObjectKind kind;
  GLuint name;
};

// What the plugin has in one context.
struct ContextRecord {
  void* context = nullptr;
  GLuint token = 0;  // 0 when it could not be made
  TokenBytes bytes{};
  long live = 0;  // objects made in this context and not deleted yet (kept ones included)
  std::vector<KeptName> kept;
};

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<ContextRecord>> records;
  std::atomic<int> kept{0};
};

Registry& TheRegistry() {
  // Lives for the process: objects may be released by instances torn down during exit.
  static Registry* registry = new Registry;
  return *registry;
}

ContextRecord* Find(Registry& r, void* context) {
  for (const auto& record : r.records)
    if (record->context == context) return record.get();
  return nullptr;
}

TokenBytes NewTokenBytes() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  TokenBytes bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t v = generator();
    std::memcpy(&bytes[i], &v, 8);
  }
  return bytes;
}

// Makes the current context's token. The host's copy-write binding is put back.
void MakeToken(ContextRecord& record) {
  glGenBuffers(1, &record.token);
  if (record.token == 0) return;
  record.bytes = NewTokenBytes();
  GLint previous = 0;
  glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &previous);
  glBindBuffer(GL_COPY_WRITE_BUFFER, record.token);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(record.bytes.size()),
               record.bytes.data(), GL_STATIC_READ);
  glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(previous));
}

// True when the current context sees the record's token: it is that context, or shares its
// objects. The host's copy-read binding is put back.
bool TokenVisible(const ContextRecord& record) {
  if (record.token == 0 || glIsBuffer(record.token) != GL_TRUE) return false;
  GLint previous = 0;
  glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
  glBindBuffer(GL_COPY_READ_BUFFER, record.token);
  GLint size = 0;
  glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
  bool same = false;
  if (size == static_cast<GLint>(record.bytes.size())) {
    TokenBytes bytes{};
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    same = bytes == record.bytes;
  }
  glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
  return same;
}

void DeleteName(GlObjectKind kind, GLuint name) {
  switch (kind) {
    case GlObjectKind::kProgram:
      glDeleteProgram(name);
      break;
    case GlObjectKind::kShader:
      glDeleteShader(name);
      break;
    case GlObjectKind::kTexture:
      glDeleteTextures(1, &name);
      break;
    case GlObjectKind::kBuffer:
      glDeleteBuffers(1, &name);
      break;
    case GlObjectKind::kRenderbuffer:
      glDeleteRenderbuffers(1, &name);
      break;
    case GlObjectKind::kFramebuffer:
      glDeleteFramebuffers(1, &name);
      break;
    case GlObjectKind::kVertexArray:
      glDeleteVertexArrays(1, &name);
      break;
  }
}

void Erase(Registry& r, ContextRecord* record) {
  r.records.erase(std::find_if(r.records.begin(), r.records.end(),
                               [record](const auto& p) { return p.get() == record; }));
}

// `count` objects of the record are gone. When they were the last, the token goes too - from a
// context that sees it, which the caller's context does (it just deleted objects of the record)
// - and the record with it. Needs the registry lock.
void Gone(Registry& r, ContextRecord* record, long count) {
  record->live -= count;
  if (record->live > 0 || !record->kept.empty()) return;
  if (record->token != 0) glDeleteBuffers(1, &record->token);
  Erase(r, record);
}

bool CurrentIsOrShares(const ContextRecord& record) {
  return qor::platform::CurrentGLContext() == record.context || TokenVisible(record);
}

}  // namespace

void* NoteGlObjectMade() {
  void* const context = qor::platform::CurrentGLContext();
  if (context == nullptr) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  ContextRecord* record = Find(r, context);
  if (record == nullptr) {
    r.records.push_back(std::make_unique<ContextRecord>());
    record = r.records.back().get();
    record->context = context;
    MakeToken(*record);
  }
  ++record->live;
  return context;
}

void ReleaseGlObject(GlObjectKind kind, GLuint& name, void* owner) {
  const GLuint n = std::exchange(name, 0);
  if (n == 0) return;
  void* const current = qor::platform::CurrentGLContext();
  if (owner == nullptr) {
    // Made without a note (no context was current then): there is nothing better to go by.
    if (current != nullptr) DeleteName(kind, n);
    return;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  ContextRecord* record = Find(r, owner);
  const bool now = current == owner || (current != nullptr && SharedAcrossContexts(kind) &&
                                        record && TokenVisible(*record));
  if (now) {
    DeleteName(kind, n);
    if (record) Gone(r, record, 1);
    return;
  }
  if (record == nullptr) return;  // its context's records are gone: nothing can delete it
  record->kept.push_back({kind, n});
  r.kept.fetch_add(1);
}

void ForgetGlObject(void* owner) {
  if (owner == nullptr) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (ContextRecord* record = Find(r, owner)) {
    // The token can go only from a context that sees it.
    if (record->live <= 1 && record->kept.empty() && !CurrentIsOrShares(*record)) {
      record->live = 0;
      return;
    }
    Gone(r, record, 1);
  }
}

void DeleteKeptGlObjects() {
  Registry& r = TheRegistry();
  if (r.kept.load() == 0) return;
  void* const current = qor::platform::CurrentGLContext();
  if (current == nullptr) return;
  std::lock_guard<std::mutex> lock(r.mutex);
  ContextRecord* record = Find(r, current);
  if (record == nullptr || record->kept.empty()) return;
  std::vector<KeptName> kept = std::move(record->kept);
  record->kept.clear();
  r.kept.fetch_sub(static_cast<int>(kept.size()));
  // Names kept for a while: make sure this is still the context that made them, not a new one
  // that was given the handle of a dead one. A context without a token is taken at its handle.
  if (record->token != 0 && !TokenVisible(*record)) {
    Erase(r, record);
    return;
  }
  for (const KeptName& k : kept) DeleteName(k.kind, k.name);
  Gone(r, record, static_cast<long>(kept.size()));
}

int KeptGlObjectCount() { return TheRegistry().kept.load(); }

long LiveGlObjectCount(void* context) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const ContextRecord* record = Find(r, context);
  return record ? record->live : 0;
}

bool CurrentContextSharesWith(void* owner) {
  void* const current = qor::platform::CurrentGLContext();
  if (current == nullptr) return false;
  if (current == owner) return true;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const ContextRecord* record = Find(r, owner);
  return record != nullptr && TokenVisible(*record);
}

}  // namespace ffglex
