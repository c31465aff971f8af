// What every pass of a frame shares: the quad it draws, the framework's programs and the report
// that counts what ran.
#pragma once

#include <initializer_list>
#include <utility>

#include "base/gl/screen_quad.h"
#include "fx/frame_report.h"
#include "fx/fx_pass_scope.h"
#include "fx/pass_programs.h"

namespace qor::fx {

struct PassContext {
  const ffglex::ScreenQuad& quad;
  PassPrograms& programs;
  FrameReport& report;

  // One full-screen pass of a framework program into `target` (see RunPass), counted in the
  // report as `pass`.
  template <typename SetUniforms>
  void Run(FramePass pass, const HostFramebuffers& host, const ffglex::RenderTarget& target,
           PassProgram program, std::initializer_list<PassTexture> textures, SetUniforms&& uniforms,
           const TileDraw& tiles = {}) {
    RunPass(host, quad, target, programs.Get(program), textures,
            std::forward<SetUniforms>(uniforms), tiles);
    report.Count(pass);
  }
  // The same into a framebuffer of several targets (see RunPassInto).
  template <typename SetUniforms>
  void RunInto(FramePass pass, const HostFramebuffers& host, GLuint framebuffer, GLsizei width,
               GLsizei height, PassProgram program, std::initializer_list<PassTexture> textures,
               SetUniforms&& uniforms) {
    RunPassInto(host, quad, framebuffer, width, height, programs.Get(program), textures,
                std::forward<SetUniforms>(uniforms));
    report.Count(pass);
  }
};

}  // namespace qor::fx
