// Scoped GL bindings for the passes of one frame.
//
// A frame runs some twenty full-screen passes inside the host's context. The host's own state is
// saved and given back once per host call (base/gl/host_gl_state_scope.h); between passes the
// frame keeps a resting state of its own - the host's draw and read framebuffers bound, program
// 0, texture 0 on every unit a pass used, unit 0 active - so that each pass starts from the same
// place. The host's framebuffer bindings and viewport come from that scope
// (HostFramebuffers::Query, Viewport::Query), or from GL once per frame when an instance is driven
// without it, never once per pass: a glGet can stall a threaded driver. Clears go through
// glClearBufferfv so that the host's clear colour is never touched.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "fx/fx_sizes.h"

namespace qor::fx {

// The framebuffers the host had bound when the frame began (Query: from the host call's scope when
// one is open, else from GL).
struct HostFramebuffers {
  GLuint draw = 0;
  GLuint read = 0;
  static HostFramebuffers Query();
  void Restore() const;
};

// Binds a target's framebuffer for drawing and reading; the end of the scope restores the host's
// draw and read bindings separately.
class ScopedTargetBinding {
 public:
  ScopedTargetBinding(GLuint framebuffer, const HostFramebuffers& host);
  ~ScopedTargetBinding();
  ScopedTargetBinding(const ScopedTargetBinding&) = delete;
  ScopedTargetBinding& operator=(const ScopedTargetBinding&) = delete;
  void EndScope();

 private:
  HostFramebuffers host_;
  bool active_ = true;
};

// 2D textures on fixed units for one draw. The end of the scope binds texture 0 on every unit
// that was used and makes unit 0 active again.
class ScopedTextureUnits {
 public:
  ScopedTextureUnits() = default;
  ~ScopedTextureUnits();
  ScopedTextureUnits(const ScopedTextureUnits&) = delete;
  ScopedTextureUnits& operator=(const ScopedTextureUnits&) = delete;

  void Bind(GLuint unit, GLuint texture);
  void EndScope();

 private:
  std::uint32_t used_ = 0;  // bit per unit (units 0..31)
};

// One sampler of a pass: the texture goes to the unit, the sampler uniform gets the unit number.
struct PassTexture {
  GLuint unit;
  const char* sampler;
  GLuint texture;
};

struct Viewport {
  GLint x = 0, y = 0, width = 0, height = 0;
  static Viewport Query();
  void Apply() const;
};

// Clears the whole target to transparent black without touching the clear colour. The target's
// framebuffer is bound for the clear only.
void ClearTarget(const ffglex::RenderTarget& target, const HostFramebuffers& host);
void ClearBoundFramebuffer();
// Clears the viewport's part of the bound framebuffer (the host's, whose other parts are not the
// plugin's) to transparent black: a scissor box on it, the scissor test on for the clear only.
// The host call's scope gives the host's box back; without one it is put back here.
void ClearViewport(const Viewport& viewport);

// The unit of the tile marks that a vertex stage drawing by tiles reads (fxTileTex).
inline constexpr GLuint kTileUnit = 14;

// A draw by tiles (fx/glsl/passes/fx_tile_vertex.glsl): the marks, one texel per tile of `grid`
// over the target (r 1 where the tile is drawn), and one tile's size in uv of the target. Empty
// (no marks): one quad over the whole target.
struct TileDraw {
  GLuint marks = 0;
  Size grid;
  float tileU = 0.0f, tileV = 0.0f;

  bool On() const { return marks != 0 && grid.width > 0 && grid.height > 0; }
  int Count() const { return grid.width * grid.height; }
};

// The grid of `tilePixels` square tiles over a target: whole tiles, the last column and row
// overhanging it.
Size TileGrid(Size target, int tilePixels);
// A draw of that grid's tiles by `marks`.
TileDraw TilesOver(Size target, int tilePixels, GLuint marks);

// Sets the tile uniforms of the bound program for drawing the marked tiles of `tiles`, or one quad
// when they are off. A program may be shared with another instance through the program cache, so
// one quad is set explicitly too.
void SetTileUniforms(ffglex::ShaderProgram& program, const TileDraw& tiles);
// Draws the quad once, or one instance per tile.
void DrawQuad(const ffglex::ScreenQuad& quad, const TileDraw& tiles);

// One full-screen pass into a width x height framebuffer: binds it (viewport = that size), the
// program and the textures, lets `uniforms` set the rest on the bound program, draws the quad and
// undoes every binding. With `tiles` on it clears the target to transparent black and draws only
// the marked tiles: for a pass whose result is transparent black wherever what it reads holds
// nothing, and whose marks cover the rest.
template <typename SetUniforms>
void RunPassInto(const HostFramebuffers& host, const ffglex::ScreenQuad& quad, GLuint target,
                 GLsizei width, GLsizei height, ffglex::ShaderProgram& program,
                 std::initializer_list<PassTexture> textures, SetUniforms&& uniforms,
                 const TileDraw& tiles = {}) {
  ScopedTargetBinding framebuffer(target, host);
  glViewport(0, 0, width, height);
  if (tiles.On()) ClearBoundFramebuffer();
  ffglex::ProgramBindingScope bind(program.GetProgramName());
  ScopedTextureUnits units;
  for (const PassTexture& t : textures) {
    units.Bind(t.unit, t.texture);
    program.SetInt(t.sampler, static_cast<GLint>(t.unit));
  }
  if (tiles.On()) {
    units.Bind(kTileUnit, tiles.marks);
    program.SetInt("fxTileTex", static_cast<GLint>(kTileUnit));
  }
  SetTileUniforms(program, tiles);
  uniforms(program);
  DrawQuad(quad, tiles);
}

// RunPassInto the target's framebuffer at the target's size.
template <typename SetUniforms>
void RunPass(const HostFramebuffers& host, const ffglex::ScreenQuad& quad,
             const ffglex::RenderTarget& target, ffglex::ShaderProgram& program,
             std::initializer_list<PassTexture> textures, SetUniforms&& uniforms,
             const TileDraw& tiles = {}) {
  RunPassInto(host, quad, target.GetFramebuffer(), static_cast<GLsizei>(target.GetWidth()),
              static_cast<GLsizei>(target.GetHeight()), program, textures,
              std::forward<SetUniforms>(uniforms), tiles);
}

}  // namespace qor::fx
