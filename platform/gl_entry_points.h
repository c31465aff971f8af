// Which GL entry points the plugin cannot do without. Shared by the platform implementations,
// which include GLEW before this header.
#pragma once

namespace qor::platform::detail {

// GLEW can report success while a driver lacks a core function (or report an error after having
// loaded everything, as under EGL), so the loaders judge the result by these pointers themselves.
inline bool CoreEntryPointsLoaded() {
  return glCreateShader && glShaderSource && glCompileShader && glCreateProgram && glLinkProgram &&
         glUseProgram && glGetUniformLocation && glUniform1f && glUniform4f && glGenVertexArrays &&
         glBindVertexArray && glGenBuffers && glBufferData && glVertexAttribPointer &&
         glEnableVertexAttribArray && glGenFramebuffers && glBindFramebuffer &&
         glFramebufferTexture2D && glCheckFramebufferStatus && glActiveTexture && glGenQueries &&
         // the host's state around every call (base/gl/host_gl_state_scope.h)
         glIsEnabledi && glEnablei && glDisablei && glGetBooleani_v && glColorMaski &&
         glBindSampler;
}

}  // namespace qor::platform::detail
