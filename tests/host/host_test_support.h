// Small helpers the host-interface tests share: one GL context per test process, the built
// modules, and plugMain calls spelled as a host makes them.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/ffgl_records.h"
#include "tools/headless/gl_context.h"
#include "tools/headless/plugin_module.h"

namespace qor::test {

// The context every GL-using test of the process shares; created on first use and current
// from then on. Null when the machine cannot give a 4.1 core context.
inline qorhost::GlContext* SharedContext() {
  static std::unique_ptr<qorhost::GlContext> context = [] {
    std::string error;
    auto made = qorhost::GlContext::Create(&error);
    if (!made) std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return made;
  }();
  if (context) context->MakeCurrent();
  return context.get();
}

inline std::unique_ptr<qorhost::PluginModule> LoadModule(const std::string& path,
                                                         std::string* error) {
  return qorhost::PluginModule::Load(path, error);
}

// plugMain, the way a host calls it.
class Host {
 public:
  explicit Host(const qorhost::PluginModule& module) : module_(module) {}

  ffgl::Answer Call(std::uint32_t code, std::uint64_t value = 0,
                    ffgl::InstanceHandle instance = 0) const {
    return module_.Call(code, value, instance);
  }
  template <typename T>
  ffgl::Answer Call(std::uint32_t code, T* record, ffgl::InstanceHandle instance = 0) const {
    return module_.Call(code, record, instance);
  }

  ffgl::InstanceHandle Create(std::uint32_t width, std::uint32_t height) const {
    ffgl::ViewportRecord viewport{0, 0, width, height};
    const ffgl::Answer answer = Call(ffgl::kInstantiateGL, &viewport);
    return answer == ffgl::kFail ? 0 : answer;
  }
  ffgl::Answer Destroy(ffgl::InstanceHandle instance) const {
    return Call(ffgl::kDeinstantiateGL, std::uint64_t{0}, instance);
  }
  ffgl::Answer SetFloat(ffgl::InstanceHandle instance, std::uint32_t index, float value) const {
    ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromFloat(value)};
    return Call(ffgl::kSetParameter, &record, instance);
  }
  ffgl::Answer SetText(ffgl::InstanceHandle instance, std::uint32_t index, const char* text) const {
    ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromPointer(text)};
    return Call(ffgl::kSetParameter, &record, instance);
  }
  float GetFloat(ffgl::InstanceHandle instance, std::uint32_t index) const {
    return ffgl::FloatFromAnswer(Call(ffgl::kGetParameter, index, instance));
  }
  std::string GetText(ffgl::InstanceHandle instance, std::uint32_t index) const {
    const ffgl::Answer answer = Call(ffgl::kGetParameter, index, instance);
    if (answer == ffgl::kFail || answer == 0) return "<none>";
    return ffgl::PointerFromValue<const char>(answer);
  }
  // A text answer (pointer) as a string; "<null>" or "<fail>" for the two non-pointer answers.
  static std::string TextOf(ffgl::Answer answer) {
    if (answer == 0) return "<null>";
    if (answer == ffgl::kFail) return "<fail>";
    return ffgl::PointerFromValue<const char>(answer);
  }

 private:
  const qorhost::PluginModule& module_;
};

// What the host's GL state looks like around a plugin call; compared before and after.
struct GlStateSnapshot {
  GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, activeTexture = 0, vertexArray = 0,
        arrayBuffer = 0;
  GLint viewport[4] = {};
  GLint textures[16] = {};

  static GlStateSnapshot Capture() {
    GlStateSnapshot s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    for (int unit = 0; unit < 16; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[unit]);
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    return s;
  }
  // Empty when equal, else a description of what differs.
  std::string DiffFrom(const GlStateSnapshot& before) const {
    std::string out;
    auto check = [&](const char* what, GLint was, GLint now) {
      if (was != now)
        out += std::string(what) + " " + std::to_string(was) + " -> " + std::to_string(now) + "; ";
    };
    check("draw framebuffer", before.drawFramebuffer, drawFramebuffer);
    check("read framebuffer", before.readFramebuffer, readFramebuffer);
    check("program", before.program, program);
    check("active texture", before.activeTexture, activeTexture);
    check("vertex array", before.vertexArray, vertexArray);
    check("array buffer", before.arrayBuffer, arrayBuffer);
    for (int i = 0; i < 4; ++i) check("viewport", before.viewport[i], viewport[i]);
    for (int unit = 0; unit < 16; ++unit)
      check(("texture unit " + std::to_string(unit)).c_str(), before.textures[unit],
            textures[unit]);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) out += "GL error " + std::to_string(error) + "; ";
    return out;
  }
};

}  // namespace qor::test
