// Makes GL fail the way a driver that runs out of room or rejects a shader does, by putting
// wrappers in place of GLEW's entry points while a scope lives (as the call counter does), so
// that tests reach the plugin's real failure paths without a seam in the plugin.
#pragma once

#include <string>

namespace qor::fxtest {

// The n-th framebuffer completeness check from now (1 = the next one) reports an incomplete
// framebuffer, once: the render target being made then fails to be created.
class ScopedFramebufferFault {
 public:
  explicit ScopedFramebufferFault(int failingCheck);
  ~ScopedFramebufferFault();
  ScopedFramebufferFault(const ScopedFramebufferFault&) = delete;
  ScopedFramebufferFault& operator=(const ScopedFramebufferFault&) = delete;
  bool Fired() const;
};

// Every shader text that contains `marker` is compiled as a text that cannot compile.
class ScopedShaderSourceFault {
 public:
  explicit ScopedShaderSourceFault(std::string marker);
  ~ScopedShaderSourceFault();
  ScopedShaderSourceFault(const ScopedShaderSourceFault&) = delete;
  ScopedShaderSourceFault& operator=(const ScopedShaderSourceFault&) = delete;
  int Broken() const;  // texts replaced so far
};

}  // namespace qor::fxtest
