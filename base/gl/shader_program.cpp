#include "base/gl/shader_program.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "base/gl/gl_check.h"
#include "base/gl/gl_object_lifetime.h"
#include "base/gl/log_line.h"
#include "base/gl/shader_program_inspection.h"
#include "platform/platform.h"

namespace ffglex {

// One linked program shared by every ShaderProgram built from the same texts in one context.
struct ProgramCacheEntry {
  void* context = nullptr;
  std::string key;
  GLuint program = 0;
  std::int32_t holders = 1;
};

namespace {

// The only structure of the plugin shared between threads: hosts may create instances from
// more than one thread, each with its own context. The lock covers the search and the append;
// the GL build runs outside it, so two identical builds racing each other both add an entry,
// and both entries stay valid.
struct ProgramCache {
  std::mutex mutex;
  std::vector<std::unique_ptr<ProgramCacheEntry>> entries;
};

// Made on first use. It outlives every static object (entries may still be released by
// instances torn down during exit) and goes only when the library is unloaded with no program
// shared any more: a host that unloads and reloads the plugin must not lose it each time.
ProgramCache* gProgramCache = nullptr;

ProgramCache& TheProgramCache() {
  static const bool created = (gProgramCache = new ProgramCache, true);
  (void)created;
  return *gProgramCache;
}

struct ProgramCacheReaper {
  ~ProgramCacheReaper() {
    if (gProgramCache && gProgramCache->entries.empty()) {
      delete gProgramCache;
      gProgramCache = nullptr;
    }
  }
} gProgramCacheReaper;

std::string ProgramKey(const char* vertexText, const char* geometryText, const char* fragmentText,
                       const std::vector<std::string>& varyings) {
  std::string key;
  key += vertexText ? vertexText : "";
  key += '\x01';
  key += geometryText ? geometryText : "";
  key += '\x01';
  key += fragmentText ? fragmentText : "";
  key += '\x01';
  for (const std::string& name : varyings) {
    key += name;
    key += '\x02';
  }
  return key;
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

bool ShaderProgram::Compile(const char* vertexText, const char* fragmentText) {
  return Compile(vertexText, nullptr, fragmentText);
}

bool ShaderProgram::Compile(const std::string& vertexText, const std::string& fragmentText) {
  return Compile(vertexText.c_str(), nullptr, fragmentText.c_str());
}

void ShaderProgram::SetTransformFeedbackVaryings(std::vector<std::string> names) {
  transformFeedbackVaryings_ = std::move(names);
}

bool ShaderProgram::Compile(const char* vertexText, const char* geometryText,
                            const char* fragmentText) {
  if (!HasText(vertexText)) return false;
  if (!HasText(fragmentText) && transformFeedbackVaryings_.empty()) return false;

  Release();
  void* const context = qor::platform::CurrentGLContext();
  std::string key = ProgramKey(vertexText, geometryText, fragmentText, transformFeedbackVaryings_);

  ProgramCache& cache = TheProgramCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const auto& entry : cache.entries) {
      if (entry->context != context || entry->key != key) continue;
      // A program deleted behind the cache's back (or a context handle reused after its
      // context died) must not be handed out again.
      if (glIsProgram(entry->program) != GL_TRUE) continue;
      ++entry->holders;
      cacheEntry_ = entry.get();
      program_ = entry->program;
      uniformLocations_.clear();
      return true;
    }
  }

  if (!Build(vertexText, geometryText, fragmentText)) return false;

  // The linked program keeps everything it needs; the shader objects only cost memory.
  if (vertexShader_ != 0) glDetachShader(program_, vertexShader_);
  if (geometryShader_ != 0) glDetachShader(program_, geometryShader_);
  if (fragmentShader_ != 0) glDetachShader(program_, fragmentShader_);
  DeleteShaders();

  auto entry = std::make_unique<ProgramCacheEntry>();
  entry->context = NoteGlObjectMade();
  entry->key = std::move(key);
  entry->program = program_;
  entry->holders = 1;
  cacheEntry_ = entry.get();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.push_back(std::move(entry));
  }
  QOR_GL_CHECK();
  return true;
}

bool ShaderProgram::Build(const char* vertexText, const char* geometryText,
                          const char* fragmentText) {
  bool ok = CompileStage(GL_VERTEX_SHADER, vertexText, &vertexShader_, "Vertex Shader error: ");
  if (ok && HasText(geometryText))
    ok =
        CompileStage(GL_GEOMETRY_SHADER, geometryText, &geometryShader_, "Geometry Shader error: ");
  if (ok && HasText(fragmentText))
    ok =
        CompileStage(GL_FRAGMENT_SHADER, fragmentText, &fragmentShader_, "Fragment Shader error: ");
  if (ok) ok = Link();
  if (!ok) Release();
  return ok;
}

namespace {
// GL logs end in a line break; the diagnostic is one line, so trailing breaks go.
std::string WithoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
    text.pop_back();
  return text;
}
}  // namespace

bool ShaderProgram::CompileStage(GLenum stage, const char* text, GLuint* shader,
                                 const char* errorPrefix) {
  *shader = glCreateShader(stage);
  if (*shader == 0) {
    LogLine(std::string(errorPrefix) + "GL could not create a shader object");
    return false;
  }
  glShaderSource(*shader, 1, &text, nullptr);
  glCompileShader(*shader);
  GLint status = GL_FALSE;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return true;

  GLint length = 0;
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  glGetShaderInfoLog(*shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.resize(std::char_traits<char>::length(log.c_str()));
  LogLine(errorPrefix + WithoutTrailingBreaks(std::move(log)));
  return false;
}

bool ShaderProgram::Link() {
  uniformLocations_.clear();
  program_ = glCreateProgram();
  if (program_ == 0) {
    LogLine("Fragment Shader error: GL could not create a program object");
    return false;
  }
  glAttachShader(program_, vertexShader_);
  if (geometryShader_ != 0) glAttachShader(program_, geometryShader_);
  if (fragmentShader_ != 0) glAttachShader(program_, fragmentShader_);
  if (!transformFeedbackVaryings_.empty()) {
    std::vector<const char*> names;
    names.reserve(transformFeedbackVaryings_.size());
    for (const std::string& name : transformFeedbackVaryings_) names.push_back(name.c_str());
    glTransformFeedbackVaryings(program_, static_cast<GLsizei>(names.size()), names.data(),
                                GL_INTERLEAVED_ATTRIBS);
  }
  glLinkProgram(program_);
  GLint status = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &status);
  if (status == GL_TRUE) return true;

  char log[1024] = {};
  glGetProgramInfoLog(program_, sizeof log, nullptr, log);
  // Hosts and tools know one set of prefixes; a failed link is reported as a fragment error.
  LogLine("Fragment Shader error: " + WithoutTrailingBreaks(log));
  return false;
}

void ShaderProgram::DeleteShaders() {
  if (vertexShader_ != 0) glDeleteShader(vertexShader_);
  vertexShader_ = 0;
  if (fragmentShader_ != 0) glDeleteShader(fragmentShader_);
  fragmentShader_ = 0;
  if (geometryShader_ != 0) glDeleteShader(geometryShader_);
  geometryShader_ = 0;
}

void ShaderProgram::Release() {
  if (cacheEntry_ != nullptr) {
    ProgramCacheEntry* const entry = std::exchange(cacheEntry_, nullptr);
    std::unique_ptr<ProgramCacheEntry> lastHolder;
    {
      ProgramCache& cache = TheProgramCache();
      std::lock_guard<std::mutex> lock(cache.mutex);
      if (--entry->holders <= 0) {
        auto it = std::find_if(cache.entries.begin(), cache.entries.end(),
                               [entry](const auto& e) { return e.get() == entry; });
        if (it != cache.entries.end()) {
          lastHolder = std::move(*it);
          cache.entries.erase(it);
          // A stale entry (its program deleted behind the cache's back) may carry a name GL has
          // since given to a program that a newer entry holds; that program is not ours to free.
          for (const auto& other : cache.entries) {
            if (other->context == lastHolder->context && other->program == lastHolder->program)
              lastHolder->program = 0;
          }
        }
      }
    }
    // Programs are shared by the contexts of a share group: the last holder's release deletes
    // the program in any of them, and keeps the name for its own context anywhere else
    // (base/gl/gl_object_lifetime.h). One that GL no longer knows is only counted as gone.
    if (lastHolder) {
      const bool known =
          lastHolder->program != 0 && (lastHolder->context != qor::platform::CurrentGLContext() ||
                                       glIsProgram(lastHolder->program) == GL_TRUE);
      if (known)
        ReleaseGlObject(GlObjectKind::kProgram, lastHolder->program, lastHolder->context);
      else
        ForgetGlObject(lastHolder->context);
    }
    program_ = 0;
  }
  DeleteShaders();
  if (program_ != 0) glDeleteProgram(program_);
  program_ = 0;
  uniformLocations_.clear();
}

GLint ShaderProgram::GetUniformLocation(const char* name) {
  if (name == nullptr || program_ == 0) return -1;
  const std::string_view key(name);
  if (auto it = uniformLocations_.find(key); it != uniformLocations_.end()) return it->second;
  const GLint location = glGetUniformLocation(program_, name);
  uniformLocations_.emplace(std::string(key), location);
  return location;
}

// Location -1 is skipped rather than passed on: GL ignores it inside a bound program but
// reports an error when none is bound, and the error would end up in the host's queue.
void ShaderProgram::SetFloat(const char* name, float value) {
  if (const GLint location = GetUniformLocation(name); location != -1) glUniform1f(location, value);
}
void ShaderProgram::SetVec2(const char* name, float x, float y) {
  if (const GLint location = GetUniformLocation(name); location != -1) glUniform2f(location, x, y);
}
void ShaderProgram::SetVec3(const char* name, float x, float y, float z) {
  if (const GLint location = GetUniformLocation(name); location != -1)
    glUniform3f(location, x, y, z);
}
void ShaderProgram::SetVec4(const char* name, float x, float y, float z, float w) {
  if (const GLint location = GetUniformLocation(name); location != -1)
    glUniform4f(location, x, y, z, w);
}
void ShaderProgram::SetInt(const char* name, GLint value) {
  if (const GLint location = GetUniformLocation(name); location != -1) glUniform1i(location, value);
}

std::size_t ProgramCacheEntryCount() {
  ProgramCache& cache = TheProgramCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.entries.size();
}

int ProgramCacheHolderCountOf(const ShaderProgram& program) {
  if (program.cacheEntry_ == nullptr) return 0;
  ProgramCache& cache = TheProgramCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return program.cacheEntry_->holders;
}

}  // namespace ffglex
