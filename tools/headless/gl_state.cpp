/*
 * Takes a snapshot of the current context's GL state, writes one back, and lists in words how two
 * of them differ. The usual path is capture, plugin call, capture again, describe the differences
 * and, if there are some, apply the first snapshot. Capture, apply and describe each walk the
 * fields of HostGlState by hand, so a new field has to be added to all three or it is silently not
 * restored or not reported. No state is kept here between calls: everything lives in the snapshots
 * and in the context. The error functions stand apart and drain GL's own error flags.
 */
#include "tools/headless/gl_state.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

namespace qorhost {
namespace {

// GL reports object names as signed integers, hence the cast. A query that GL rejects leaves the
// value untouched, so it reads as 0, the same as nothing bound.
std::uint32_t GetName(GLenum pname) {
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return static_cast<std::uint32_t>(value);
}

std::int32_t GetInt(GLenum pname) {
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return value;
}

void SetCapability(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

std::string OnOff(bool on) { return on ? "on" : "off"; }

// Both values must deduce to the same T, so a name cannot be compared with a signed setting by
// accident. A program that went from 5 to 0 gives "program 5 -> 0"; equal values add nothing.
template <typename T>
void Compare(std::vector<std::string>* out, const char* what, T before, T after) {
  if (before != after)
    out->push_back(std::string(what) + " " + std::to_string(before) + " -> " +
                   std::to_string(after));
}

// Kept apart from Compare because std::to_string would print a bool as 1 or 0.
void CompareSwitch(std::vector<std::string>* out, const char* what, bool before, bool after) {
  if (before != after)
    out->push_back(std::string(what) + " " + OnOff(before) + " -> " + OnOff(after));
}

std::string Rect(const std::array<std::int32_t, 4>& r) {
  return "(" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) +
         ", " + std::to_string(r[3]) + ")";
}

// Writes a dash for each channel that is off, so a mask without alpha reads "rgb-".
std::string Mask(const std::array<bool, 4>& m) {
  std::string s;
  const char letters[] = "rgba";
  for (int i = 0; i < 4; ++i) s += m[i] ? letters[i] : '-';
  return s;
}

}  // namespace

HostGlState CaptureHostGlState() {
  HostGlState s;
  s.drawFramebuffer = GetName(GL_DRAW_FRAMEBUFFER_BINDING);
  s.readFramebuffer = GetName(GL_READ_FRAMEBUFFER_BINDING);
  s.renderbuffer = GetName(GL_RENDERBUFFER_BINDING);
  glGetIntegerv(GL_VIEWPORT, s.viewport.data());
  s.program = GetName(GL_CURRENT_PROGRAM);
  // GL answers with an enum, so GL_TEXTURE3 is stored as 3. It has to be read before the loop
  // below switches units.
  s.activeTextureUnit = GetName(GL_ACTIVE_TEXTURE) - GL_TEXTURE0;
  // Bounds the loops by both the context and the arrays: a context with 80 units is checked on the
  // first 16, and one with 8 on those 8. A failed query gives 0 and no unit is touched.
  s.checkedUnits = std::clamp(GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 0, kCheckedTextureUnits);
  for (int unit = 0; unit < s.checkedUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    // Both queries answer for the active unit, which is why the unit is switched first.
    s.texture2D[unit] = GetName(GL_TEXTURE_BINDING_2D);
    s.sampler[unit] = GetName(GL_SAMPLER_BINDING);
  }
  // Puts the active unit back even when it lies beyond the checked ones, since its number was
  // saved separately.
  glActiveTexture(GL_TEXTURE0 + s.activeTextureUnit);
  s.vertexArray = GetName(GL_VERTEX_ARRAY_BINDING);
  s.arrayBuffer = GetName(GL_ARRAY_BUFFER_BINDING);
  // This binding is part of the vertex array that is bound, so it describes the array saved above,
  // not the context as a whole.
  s.elementArrayBuffer = GetName(GL_ELEMENT_ARRAY_BUFFER_BINDING);
  s.uniformBuffer = GetName(GL_UNIFORM_BUFFER_BINDING);
  s.pixelPackBuffer = GetName(GL_PIXEL_PACK_BUFFER_BINDING);
  s.pixelUnpackBuffer = GetName(GL_PIXEL_UNPACK_BUFFER_BINDING);
  s.packAlignment = GetInt(GL_PACK_ALIGNMENT);
  s.unpackAlignment = GetInt(GL_UNPACK_ALIGNMENT);
  s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  s.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  s.stencilTest = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
  s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  s.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD) == GL_TRUE;
  // Starts as all true so that a failed query reads as GL's default mask.
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int i = 0; i < 4; ++i) s.colorMask[i] = mask[i] == GL_TRUE;
  return s;
}

// The objects named in the snapshot must still exist in this context: a core profile refuses to
// bind a deleted name and raises an error instead. Name 0 unbinds.
void ApplyHostGlState(const HostGlState& s) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.drawFramebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readFramebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glUseProgram(s.program);
  for (int unit = 0; unit < s.checkedUnits; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, s.texture2D[unit]);
    // Unlike glBindTexture, this takes the unit's index directly and ignores the active unit.
    glBindSampler(unit, s.sampler[unit]);
  }
  // The loop leaves the last checked unit active, so the saved one can only be set after it.
  glActiveTexture(GL_TEXTURE0 + s.activeTextureUnit);
  // The element array binding belongs to the vertex array, so bind the array first.
  glBindVertexArray(s.vertexArray);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.elementArrayBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.arrayBuffer);
  glBindBuffer(GL_UNIFORM_BUFFER, s.uniformBuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pixelPackBuffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.pixelUnpackBuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, s.packAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
  SetCapability(GL_BLEND, s.blend);
  SetCapability(GL_DEPTH_TEST, s.depthTest);
  SetCapability(GL_SCISSOR_TEST, s.scissorTest);
  SetCapability(GL_STENCIL_TEST, s.stencilTest);
  SetCapability(GL_CULL_FACE, s.cullFace);
  SetCapability(GL_RASTERIZER_DISCARD, s.rasterizerDiscard);
  glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
}

std::vector<std::string> DescribeHostGlStateChanges(const HostGlState& a, const HostGlState& b) {
  std::vector<std::string> out;
  Compare(&out, "draw framebuffer", a.drawFramebuffer, b.drawFramebuffer);
  Compare(&out, "read framebuffer", a.readFramebuffer, b.readFramebuffer);
  Compare(&out, "renderbuffer", a.renderbuffer, b.renderbuffer);
  if (a.viewport != b.viewport)
    out.push_back("viewport " + Rect(a.viewport) + " -> " + Rect(b.viewport));
  Compare(&out, "program", a.program, b.program);
  Compare(&out, "active texture unit", a.activeTextureUnit, b.activeTextureUnit);
  // Units beyond the smaller count were not read in one of the snapshots, so comparing them would
  // set real names against default zeros.
  const int units = std::min(a.checkedUnits, b.checkedUnits);
  for (int unit = 0; unit < units; ++unit) {
    const std::string u = "unit " + std::to_string(unit);
    // The joined label is a temporary that lives until the call ends, which is enough because
    // Compare copies it into its line.
    Compare(&out, (u + " texture 2D").c_str(), a.texture2D[unit], b.texture2D[unit]);
    Compare(&out, (u + " sampler").c_str(), a.sampler[unit], b.sampler[unit]);
  }
  Compare(&out, "vertex array", a.vertexArray, b.vertexArray);
  Compare(&out, "array buffer", a.arrayBuffer, b.arrayBuffer);
  Compare(&out, "element array buffer", a.elementArrayBuffer, b.elementArrayBuffer);
  Compare(&out, "uniform buffer", a.uniformBuffer, b.uniformBuffer);
  Compare(&out, "pixel pack buffer", a.pixelPackBuffer, b.pixelPackBuffer);
  Compare(&out, "pixel unpack buffer", a.pixelUnpackBuffer, b.pixelUnpackBuffer);
  Compare(&out, "pack alignment", a.packAlignment, b.packAlignment);
  Compare(&out, "unpack alignment", a.unpackAlignment, b.unpackAlignment);
  CompareSwitch(&out, "blending", a.blend, b.blend);
  CompareSwitch(&out, "depth test", a.depthTest, b.depthTest);
  CompareSwitch(&out, "scissor test", a.scissorTest, b.scissorTest);
  CompareSwitch(&out, "stencil test", a.stencilTest, b.stencilTest);
  CompareSwitch(&out, "face culling", a.cullFace, b.cullFace);
  CompareSwitch(&out, "rasterizer discard", a.rasterizerDiscard, b.rasterizerDiscard);
  if (a.colorMask != b.colorMask)
    out.push_back("colour write mask " + Mask(a.colorMask) + " -> " + Mask(b.colorMask));
  return out;
}

std::vector<std::string> TakeGlErrors() {
  std::vector<std::string> errors;
  // GL keeps one flag per error kind; a lost context could answer forever, so the loop is bounded.
  for (int i = 0; i < 32; ++i) {
    const GLenum e = glGetError();
    // Each glGetError call clears the flag it returns, so GL_NO_ERROR means that nothing is
    // pending any more.
    if (e == GL_NO_ERROR) break;
    errors.push_back(GlErrorName(e));
  }
  return errors;
}

std::string GlErrorName(std::uint32_t error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW:
      return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW:
      return "GL_STACK_OVERFLOW";
    default:
      break;
  }
  // The longest text has 11 characters of prefix, 8 hex digits and the terminator, 20 in all, so
  // it fits. Shorter codes are padded to four digits.
  char text[32];
  std::snprintf(text, sizeof text, "GL error 0x%04X", error);
  return text;
}

}  // namespace qorhost
