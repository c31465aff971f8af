// A linked GLSL program with cached uniform locations.
//
// Programs are shared: every effect instance of a process builds the same large fragment
// sources, and compiling them once per instance costs seconds on some drivers. The process-wide
// program cache therefore keys each linked program by the GL context it was built in and by its
// source texts; a second Compile of identical texts in the same context takes the existing
// program and raises its holder count, and the last Release deletes it.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ffglex {

struct ProgramCacheEntry;

class ShaderProgram {
 public:
  ShaderProgram() = default;
  // GL objects are never freed here: the right context may not be current. Call Release.
  ~ShaderProgram() = default;
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Builds (or takes from the cache) a program from a vertex text, an optional geometry text
  // and a fragment text; null or empty means "no such stage". An empty vertex text, or an empty
  // fragment text without transform-feedback varyings, fails at once and leaves the current
  // program untouched. Otherwise the current program is released first, so any other failure
  // leaves the object empty. Compile and link errors are written as one LogLine each.
  bool Compile(const char* vertexText, const char* geometryText, const char* fragmentText);
  bool Compile(const char* vertexText, const char* fragmentText);
  bool Compile(const std::string& vertexText, const std::string& fragmentText);

  // Names captured by transform feedback (interleaved) in the next Compile. Empty by default.
  void SetTransformFeedbackVaryings(std::vector<std::string> names);

  void Release();

  bool IsReady() const { return program_ != 0; }
  GLuint GetProgramName() const { return program_; }

  // Location of a uniform, asked from GL once per name and then served from the cache (-1, GL's
  // answer for a name the program does not use, is cached too). -1 for a null name or when no
  // program is built.
  GLint GetUniformLocation(const char* name);

  // Setters act on the currently bound program (binding it is the caller's job). An unknown
  // name has location -1, which GL ignores.
  void SetFloat(const char* name, float value);
  void SetVec2(const char* name, float x, float y);
  void SetVec3(const char* name, float x, float y, float z);
  void SetVec4(const char* name, float x, float y, float z, float w);
  void SetInt(const char* name, GLint value);

 private:
  bool Build(const char* vertexText, const char* geometryText, const char* fragmentText);
  bool CompileStage(GLenum stage, const char* text, GLuint* shader, const char* errorPrefix);
  bool Link();
  void DeleteShaders();

  // Hashing by string_view lets the per-frame lookups by const char* skip building a string.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };

  GLuint vertexShader_ = 0;
  GLuint geometryShader_ = 0;
  GLuint fragmentShader_ = 0;
  GLuint program_ = 0;
  std::vector<std::string> transformFeedbackVaryings_;
  std::unordered_map<std::string, GLint, NameHash, std::equal_to<>> uniformLocations_;
  ProgramCacheEntry* cacheEntry_ = nullptr;

  friend int ProgramCacheHolderCountOf(const ShaderProgram& program);
};

}  // namespace ffglex
