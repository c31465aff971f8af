/*
 * Saves the host's GL state when a scope is constructed, clears whatever would disturb the
 * plugin's draws, and writes the saved values back on destruction. Read fills found_ once;
 * SetPluginState and GiveBack then work from that record alone and must test the same fields, so
 * that what one changes the other undoes. Open scopes form a chain per thread through outer_, so
 * they have to close in reverse order of opening, on the thread that opened them and with the same
 * context current.
 */
#include "base/gl/host_gl_state_scope.h"

namespace ffglex {
namespace {

// The scope open on each thread: hosts that call from several threads each have their own
// context, and so their own state.
thread_local const HostGlStateScope* tCurrent = nullptr;

// The default branch serves the clip distances by offset: kClipDistance0 is 12, so s = 14 gives
// GL_CLIP_DISTANCE0 + 2. A switch added to the enum needs its own case here, or it falls into that
// arithmetic and yields an unrelated capability.
constexpr GLenum SwitchCapability(int s) {
  switch (static_cast<HostSwitch>(s)) {
    case HostSwitch::kScissorTest:
      return GL_SCISSOR_TEST;
    case HostSwitch::kCullFace:
      return GL_CULL_FACE;
    case HostSwitch::kDepthTest:
      return GL_DEPTH_TEST;
    case HostSwitch::kStencilTest:
      return GL_STENCIL_TEST;
    case HostSwitch::kFramebufferSrgb:
      return GL_FRAMEBUFFER_SRGB;
    case HostSwitch::kRasterizerDiscard:
      return GL_RASTERIZER_DISCARD;
    case HostSwitch::kColorLogicOp:
      return GL_COLOR_LOGIC_OP;
    case HostSwitch::kPolygonSmooth:
      return GL_POLYGON_SMOOTH;
    case HostSwitch::kSampleAlphaToCoverage:
      return GL_SAMPLE_ALPHA_TO_COVERAGE;
    case HostSwitch::kSampleAlphaToOne:
      return GL_SAMPLE_ALPHA_TO_ONE;
    case HostSwitch::kSampleCoverage:
      return GL_SAMPLE_COVERAGE;
    case HostSwitch::kSampleMask:
      return GL_SAMPLE_MASK;
    default:
      // A clip plane left on with a vertex stage that writes no clip distance clips by whatever
      // the driver makes of the missing value.
      return GL_CLIP_DISTANCE0 +
             static_cast<GLenum>(s - static_cast<int>(HostSwitch::kClipDistance0));
  }
}

GLuint GetName(GLenum pname) {
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return static_cast<GLuint>(value);
}

// Packs red into bit 0 up to alpha into bit 3, so a host writing only red and alpha gives 9. The
// mask starts all true, so a query that fails reads as kAllChannels and the mask is then neither
// set nor given back.
std::uint8_t ColourMaskBits(GLuint drawBuffer) {
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleani_v(GL_COLOR_WRITEMASK, drawBuffer, mask);
  std::uint8_t bits = 0;
  for (int c = 0; c < 4; ++c)
    if (mask[c] == GL_TRUE) bits |= static_cast<std::uint8_t>(1u << c);
  return bits;
}

void SetColourMask(GLuint drawBuffer, std::uint8_t bits) {
  glColorMaski(drawBuffer, (bits & 1u) ? GL_TRUE : GL_FALSE, (bits & 2u) ? GL_TRUE : GL_FALSE,
               (bits & 4u) ? GL_TRUE : GL_FALSE, (bits & 8u) ? GL_TRUE : GL_FALSE);
}

constexpr std::uint8_t kAllChannels = 0xF;

}  // namespace

HostGlStateScope::HostGlStateScope() : outer_(tCurrent) {
  Read();
  SetPluginState();
  // Published last, so Current() never hands out a scope whose found_ is still being filled.
  tCurrent = this;
}

HostGlStateScope::~HostGlStateScope() {
  GiveBack();
  tCurrent = outer_;
}

const HostGlStateScope* HostGlStateScope::Current() { return tCurrent; }

void HostGlStateScope::Read() {
  Found& f = found_;
  f.drawFramebuffer = GetName(GL_DRAW_FRAMEBUFFER_BINDING);
  f.readFramebuffer = GetName(GL_READ_FRAMEBUFFER_BINDING);
  glGetIntegerv(GL_VIEWPORT, f.viewport.data());
  glGetIntegerv(GL_SCISSOR_BOX, f.scissorBox.data());
  f.program = GetName(GL_CURRENT_PROGRAM);
  f.vertexArray = GetName(GL_VERTEX_ARRAY_BINDING);
  f.arrayBuffer = GetName(GL_ARRAY_BUFFER_BINDING);
  f.pixelPackBuffer = GetName(GL_PIXEL_PACK_BUFFER_BINDING);
  f.pixelUnpackBuffer = GetName(GL_PIXEL_UNPACK_BUFFER_BINDING);
  // Has to be read before the unit loop below, which moves the active unit.
  f.activeTexture = GetName(GL_ACTIVE_TEXTURE);
  for (int s = 0; s < kHostSwitches; ++s)
    if (glIsEnabled(SwitchCapability(s)) == GL_TRUE) f.switches |= 1u << s;
  for (GLuint i = 0; i < kPluginDrawBuffers; ++i) {
    if (glIsEnabledi(GL_BLEND, i) == GL_TRUE) f.blend |= 1u << i;
    f.colourMask[i] = ColourMaskBits(i);
  }
  GLint polygonMode[2] = {GL_FILL, GL_FILL};  // front and back; core GL sets both at once
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  f.polygonMode = polygonMode[0];
  // Texture bindings are per unit and read through the active unit. Walking down ends on unit 0,
  // the unit the plugin's scoped bindings return to.
  for (int unit = 31; unit >= 0; --unit) {
    // The walk visits 15, 14, then 12 down to 0; entries of skipped units stay 0 and are not used
    // later.
    if (!IsPluginTextureUnit(static_cast<unsigned>(unit))) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    f.texture2D[unit] = GetName(GL_TEXTURE_BINDING_2D);
    f.sampler[unit] = GetName(GL_SAMPLER_BINDING);
  }
}

void HostGlStateScope::SetPluginState() const {
  const Found& f = found_;
  for (int s = 0; s < kHostSwitches; ++s)
    if ((f.switches >> s) & 1u) glDisable(SwitchCapability(s));
  for (GLuint i = 0; i < kPluginDrawBuffers; ++i) {
    if ((f.blend >> i) & 1u) glDisablei(GL_BLEND, i);
    if (f.colourMask[i] != kAllChannels) SetColourMask(i, kAllChannels);
  }
  if (f.polygonMode != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (f.pixelPackBuffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (f.pixelUnpackBuffer != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // glBindSampler takes the plain unit index, not GL_TEXTURE0 + unit, and leaves the active unit
  // alone, so unit 0 is still active when the scope opens.
  for (GLuint unit = 0; unit < 32; ++unit)
    if (IsPluginTextureUnit(unit) && f.sampler[unit] != 0) glBindSampler(unit, 0);
}

void HostGlStateScope::GiveBack() const {
  const Found& f = found_;
  // Bindings are given back whatever the plugin left, switches only where the scope changed
  // them: the passes never touch a switch.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f.drawFramebuffer);
  // Draw and read targets are restored separately because the host may have two different
  // framebuffers bound; GL_FRAMEBUFFER would set both to one.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.readFramebuffer);
  glViewport(f.viewport[0], f.viewport[1], f.viewport[2], f.viewport[3]);
  glScissor(f.scissorBox[0], f.scissorBox[1], f.scissorBox[2], f.scissorBox[3]);
  glUseProgram(f.program);
  glBindVertexArray(f.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, f.arrayBuffer);
  for (GLuint unit = 0; unit < 32; ++unit) {
    if (!IsPluginTextureUnit(unit)) continue;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, f.texture2D[unit]);
    // Written only where the host had a sampler, so passes must leave sampler bindings at 0; the
    // same holds for the pack and unpack buffers below.
    if (f.sampler[unit] != 0) glBindSampler(unit, f.sampler[unit]);
  }
  // Comes after the loop, since each texture bind there needed its own unit active.
  glActiveTexture(f.activeTexture);
  if (f.pixelPackBuffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, f.pixelPackBuffer);
  if (f.pixelUnpackBuffer != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, f.pixelUnpackBuffer);
  for (int s = 0; s < kHostSwitches; ++s)
    if ((f.switches >> s) & 1u) glEnable(SwitchCapability(s));
  for (GLuint i = 0; i < kPluginDrawBuffers; ++i) {
    if ((f.blend >> i) & 1u) glEnablei(GL_BLEND, i);
    if (f.colourMask[i] != kAllChannels) SetColourMask(i, f.colourMask[i]);
  }
  if (f.polygonMode != GL_FILL)
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(f.polygonMode));
}

}  // namespace ffglex
