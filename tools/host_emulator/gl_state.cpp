/*
 * Takes a snapshot of the GL state a host cares about, writes such a snapshot back, and lists in
 * words how two snapshots differ. CaptureHostGlState and ApplyHostGlState work on the current
 * context; DescribeHostGlStateChanges compares two HostGlState values without touching GL. The
 * three have to cover the same fields, so switches and pixel-store settings are driven by tables
 * that all of them walk. Differences are found by comparing the printed text of both values, which
 * ChangeList does. TakeGlErrors stands apart and empties the pending GL errors into names.
 */
#include "tools/host_emulator/gl_state.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <type_traits>

#include "base/gl/gl_error_names.h"

namespace host_emulator {
namespace {

// Ties a GlSwitch to the capability passed to glEnable and to the words used in change lines.
struct SwitchInfo {
  // Read only by the compile-time order check; lookups go by row position.
  GlSwitch which;
  GLenum capability;
  const char* name;
};

// One row per GlSwitch below kClipDistance0, in its order.
constexpr SwitchInfo kSwitchInfo[] = {
    {GlSwitch::kDepthTest, GL_DEPTH_TEST, "depth test"},
    {GlSwitch::kScissorTest, GL_SCISSOR_TEST, "scissor test"},
    {GlSwitch::kStencilTest, GL_STENCIL_TEST, "stencil test"},
    {GlSwitch::kCullFace, GL_CULL_FACE, "face culling"},
    {GlSwitch::kRasterizerDiscard, GL_RASTERIZER_DISCARD, "rasterizer discard"},
    {GlSwitch::kFramebufferSrgb, GL_FRAMEBUFFER_SRGB, "sRGB writes"},
    {GlSwitch::kColorLogicOp, GL_COLOR_LOGIC_OP, "colour logic op"},
    {GlSwitch::kPrimitiveRestart, GL_PRIMITIVE_RESTART, "primitive restart"},
    {GlSwitch::kDither, GL_DITHER, "dithering"},
    {GlSwitch::kMultisample, GL_MULTISAMPLE, "multisampling"},
    {GlSwitch::kSampleAlphaToCoverage, GL_SAMPLE_ALPHA_TO_COVERAGE, "alpha to coverage"},
    {GlSwitch::kSampleAlphaToOne, GL_SAMPLE_ALPHA_TO_ONE, "alpha to one"},
    {GlSwitch::kSampleCoverage, GL_SAMPLE_COVERAGE, "sample coverage"},
    {GlSwitch::kSampleMask, GL_SAMPLE_MASK, "sample mask"},
    {GlSwitch::kSampleShading, GL_SAMPLE_SHADING, "sample shading"},
    {GlSwitch::kPolygonOffsetFill, GL_POLYGON_OFFSET_FILL, "polygon offset (fill)"},
    {GlSwitch::kPolygonOffsetLine, GL_POLYGON_OFFSET_LINE, "polygon offset (line)"},
    {GlSwitch::kPolygonOffsetPoint, GL_POLYGON_OFFSET_POINT, "polygon offset (point)"},
    {GlSwitch::kPolygonSmooth, GL_POLYGON_SMOOTH, "polygon smoothing"},
    {GlSwitch::kLineSmooth, GL_LINE_SMOOTH, "line smoothing"},
    {GlSwitch::kDepthClamp, GL_DEPTH_CLAMP, "depth clamp"},
    {GlSwitch::kProgramPointSize, GL_PROGRAM_POINT_SIZE, "program point size"},
    {GlSwitch::kTextureCubeMapSeamless, GL_TEXTURE_CUBE_MAP_SEAMLESS, "seamless cube maps"},
};

// Checks at compile time that row i describes switch i. If the row for switch 2 were left out, the
// row of switch 3 would meet i = 2 and fail. The final comparison catches rows missing at the end.
constexpr bool SwitchTableInOrder() {
  int i = 0;
  for (const SwitchInfo& s : kSwitchInfo)
    if (static_cast<int>(s.which) != i++) return false;
  return i == static_cast<int>(GlSwitch::kClipDistance0);
}
// Capability and SwitchName index the table with the switch value, so a misplaced row would
// silently read and set another capability.
static_assert(SwitchTableInOrder(), "one row per switch, in GlSwitch order");

// Values below kClipDistance0 come from the table; the rest are computed, since GL numbers its
// clip distances consecutively. The switch kClipDistance0 + 3 gives GL_CLIP_DISTANCE0 + 3.
GLenum Capability(int s) {
  if (s < static_cast<int>(GlSwitch::kClipDistance0)) return kSwitchInfo[s].capability;
  return GL_CLIP_DISTANCE0 + static_cast<GLenum>(s - static_cast<int>(GlSwitch::kClipDistance0));
}

// Splits the range as Capability does, so index and name agree: kClipDistance0 + 3 reads "clip
// distance 3".
std::string SwitchName(int s) {
  if (s < static_cast<int>(GlSwitch::kClipDistance0)) return kSwitchInfo[s].name;
  return "clip distance " + std::to_string(s - static_cast<int>(GlSwitch::kClipDistance0));
}

// Used for object names, enums and bit masks, which GL returns here through a signed integer. The
// cast keeps the bits, so a returned -1 becomes 0xFFFFFFFF. If GL rejects the query, nothing is
// written and the result is 0.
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

float GetFloat(GLenum pname) {
  GLfloat value = 0.0f;
  glGetFloatv(pname, &value);
  return value;
}

bool GetBool(GLenum pname) {
  GLboolean value = GL_FALSE;
  glGetBooleanv(pname, &value);
  return value == GL_TRUE;
}

void SetCapability(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Each pixel-store setting: its field and its names for packing and unpacking.
struct PixelStoreItem {
  // A pointer to the member, so one row serves capture, apply and compare alike.
  std::int32_t PixelStoreState::*field;
  GLenum pack;
  GLenum unpack;
  const char* name;
};

// A setting added to PixelStoreState needs a row here; without one it is neither captured nor
// applied nor compared.
constexpr PixelStoreItem kPixelStoreItems[] = {
    {&PixelStoreState::alignment, GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT, "alignment"},
    {&PixelStoreState::rowLength, GL_PACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH, "row length"},
    {&PixelStoreState::imageHeight, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_IMAGE_HEIGHT, "image height"},
    {&PixelStoreState::skipPixels, GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_PIXELS, "skip pixels"},
    {&PixelStoreState::skipRows, GL_PACK_SKIP_ROWS, GL_UNPACK_SKIP_ROWS, "skip rows"},
    {&PixelStoreState::skipImages, GL_PACK_SKIP_IMAGES, GL_UNPACK_SKIP_IMAGES, "skip images"},
    {&PixelStoreState::swapBytes, GL_PACK_SWAP_BYTES, GL_UNPACK_SWAP_BYTES, "swap bytes"},
    {&PixelStoreState::lsbFirst, GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST, "lsb first"},
};

// Swap bytes and lsb first are booleans in GL; the integer query returns them as 0 or 1, which
// glPixelStorei takes back unchanged.
PixelStoreState CapturePixelStore(bool pack) {
  PixelStoreState p;
  for (const PixelStoreItem& item : kPixelStoreItems)
    p.*item.field = GetInt(pack ? item.pack : item.unpack);
  return p;
}

// The pack flag has to match the one used at capture, or the settings for reading pixels back
// would land on uploads.
void ApplyPixelStore(const PixelStoreState& p, bool pack) {
  for (const PixelStoreItem& item : kPixelStoreItems)
    glPixelStorei(pack ? item.pack : item.unpack, p.*item.field);
}

// GL's stencil queries without BACK in their name report the front face. The reference is read as
// a signed number, the masks as bits.
StencilFaceState CaptureStencil(bool back) {
  StencilFaceState s;
  s.function = GetName(back ? GL_STENCIL_BACK_FUNC : GL_STENCIL_FUNC);
  s.reference = GetInt(back ? GL_STENCIL_BACK_REF : GL_STENCIL_REF);
  s.valueMask = GetName(back ? GL_STENCIL_BACK_VALUE_MASK : GL_STENCIL_VALUE_MASK);
  s.fail = GetName(back ? GL_STENCIL_BACK_FAIL : GL_STENCIL_FAIL);
  s.depthFail = GetName(back ? GL_STENCIL_BACK_PASS_DEPTH_FAIL : GL_STENCIL_PASS_DEPTH_FAIL);
  s.depthPass = GetName(back ? GL_STENCIL_BACK_PASS_DEPTH_PASS : GL_STENCIL_PASS_DEPTH_PASS);
  s.writeMask = GetName(back ? GL_STENCIL_BACK_WRITEMASK : GL_STENCIL_WRITEMASK);
  return s;
}

// The Separate calls set one face at a time. The plain glStencilFunc, glStencilOp and
// glStencilMask would write both faces and lose a difference between them.
void ApplyStencil(const StencilFaceState& s, bool back) {
  const GLenum face = back ? GL_BACK : GL_FRONT;
  glStencilFuncSeparate(face, s.function, s.reference, s.valueMask);
  glStencilOpSeparate(face, s.fail, s.depthFail, s.depthPass);
  glStencilMaskSeparate(face, s.writeMask);
}

// Blending and the colour mask exist once per draw buffer, so the indexed queries are used; the
// plain ones would report buffer 0 only. GL requires i to be below its draw buffer limit.
DrawBufferState CaptureDrawBuffer(GLuint i) {
  DrawBufferState d;
  d.blend = glIsEnabledi(GL_BLEND, i) == GL_TRUE;
  // The indexed counterpart of GetName, with the same 0 when the query is rejected.
  auto get = [i](GLenum pname) {
    GLint value = 0;
    glGetIntegeri_v(pname, i, &value);
    return static_cast<std::uint32_t>(value);
  };
  d.blendSourceRgb = get(GL_BLEND_SRC_RGB);
  d.blendDestinationRgb = get(GL_BLEND_DST_RGB);
  d.blendSourceAlpha = get(GL_BLEND_SRC_ALPHA);
  d.blendDestinationAlpha = get(GL_BLEND_DST_ALPHA);
  d.blendEquationRgb = get(GL_BLEND_EQUATION_RGB);
  d.blendEquationAlpha = get(GL_BLEND_EQUATION_ALPHA);
  // Starts with all channels writable, GL's own default, in case the query writes nothing.
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleani_v(GL_COLOR_WRITEMASK, i, mask);
  for (int c = 0; c < 4; ++c) d.colorMask[c] = mask[c] == GL_TRUE;
  return d;
}

void ApplyDrawBuffer(const DrawBufferState& d, GLuint i) {
  if (d.blend)
    glEnablei(GL_BLEND, i);
  else
    glDisablei(GL_BLEND, i);
  // Set even when blending is off: the functions and equations are state of their own, and would
  // show up when someone enables blending later.
  glBlendFuncSeparatei(i, d.blendSourceRgb, d.blendDestinationRgb, d.blendSourceAlpha,
                       d.blendDestinationAlpha);
  glBlendEquationSeparatei(i, d.blendEquationRgb, d.blendEquationAlpha);
  glColorMaski(i, d.colorMask[0], d.colorMask[1], d.colorMask[2], d.colorMask[3]);
}

// ---- Describing changes -------------------------------------------------------------------------

std::string OnOff(bool on) { return on ? "on" : "off"; }

// The two overloads take exactly std::int64_t and float. A plain int converts equally well to both
// and would not compile, so callers cast or widen first.
std::string Number(std::int64_t v) { return std::to_string(v); }

// %g keeps six significant digits and drops trailing zeros: 1.0 gives "1" and 0.25 gives "0.25".
// As changes are judged by text, floats that agree to six digits count as equal.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// The longest result, "0xFFFFFFFF", takes 11 characters with its terminator, so 16 are enough.
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// Formats any fixed array, so a viewport of 0, 0, 640, 480 becomes "(0, 0, 640, 480)". The whole
// array is one item in a change line, even if a single element differs.
template <typename T, std::size_t N>
std::string List(const std::array<T, N>& values) {
  std::string s = "(";
  for (std::size_t i = 0; i < N; ++i) {
    // Decided at compile time so that each element type reaches one Number overload; integers
    // would otherwise be printed through float or be ambiguous.
    if constexpr (std::is_floating_point_v<T>)
      s += (i ? ", " : "") + Number(static_cast<float>(values[i]));
    else
      s += (i ? ", " : "") + Number(static_cast<std::int64_t>(values[i]));
  }
  return s + ")";
}

// A blocked channel keeps its place as a dash: red, green and blue without alpha reads "rgb-".
std::string Mask(const std::array<bool, 4>& m) {
  std::string s;
  const char letters[] = "rgba";
  for (int i = 0; i < 4; ++i) s += m[i] ? letters[i] : '-';
  return s;
}

// Collects change lines in the order of the calls. The typed methods only choose how a value is
// written; Add alone decides whether there is a change.
class ChangeList {
 public:
  // Equal text adds nothing, so callers can pass every field without testing it first. A line
  // width going from 1 to 2 gives "line width 1 -> 2".
  void Add(const std::string& what, const std::string& before, const std::string& after) {
    if (before != after) lines_.push_back(what + " " + before + " -> " + after);
  }
  // For object names, printed in decimal. Widening to 64 bits first keeps large unsigned names
  // from turning negative.
  void Name(const std::string& what, std::uint32_t a, std::uint32_t b) {
    Add(what, Number(std::int64_t{a}), Number(std::int64_t{b}));
  }
  void Int(const std::string& what, std::int64_t a, std::int64_t b) {
    Add(what, Number(a), Number(b));
  }
  void Enum(const std::string& what, std::uint32_t a, std::uint32_t b) {
    Add(what, GlEnumName(a), GlEnumName(b));
  }
  // For bit masks, where hexadecimal shows which bits changed better than decimal does.
  void Mask32(const std::string& what, std::uint32_t a, std::uint32_t b) {
    Add(what, Hex(a), Hex(b));
  }
  void Float(const std::string& what, float a, float b) { Add(what, Number(a), Number(b)); }
  void Switch(const std::string& what, bool a, bool b) { Add(what, OnOff(a), OnOff(b)); }
  // Moves the lines out, so it is called once, after the last comparison.
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// The direction goes in front of the table's name, giving lines such as "unpack alignment 4 -> 1".
void ComparePixelStore(ChangeList& c, const char* direction, const PixelStoreState& a,
                       const PixelStoreState& b) {
  for (const PixelStoreItem& item : kPixelStoreItems)
    c.Int(std::string(direction) + " " + item.name, a.*item.field, b.*item.field);
}

// The face is part of every line because the two faces can change independently, as in "stencil
// back reference 0 -> 1".
void CompareStencil(ChangeList& c, const char* face, const StencilFaceState& a,
                    const StencilFaceState& b) {
  const std::string f = std::string("stencil ") + face;
  c.Enum(f + " function", a.function, b.function);
  c.Int(f + " reference", a.reference, b.reference);
  c.Mask32(f + " value mask", a.valueMask, b.valueMask);
  c.Enum(f + " fail operation", a.fail, b.fail);
  c.Enum(f + " depth-fail operation", a.depthFail, b.depthFail);
  c.Enum(f + " depth-pass operation", a.depthPass, b.depthPass);
  c.Mask32(f + " write mask", a.writeMask, b.writeMask);
}

// One item of DrawBufferState: its name and its value as text.
struct DrawBufferItem {
  const char* name;
  // Both the test for equality across buffers and the printed line use this text, so the two
  // cannot disagree.
  std::function<std::string(const DrawBufferState&)> text;
};

// Goes item by item and then buffer by buffer, so that a change common to all buffers can be
// folded into a single line.
void CompareDrawBuffers(ChangeList& c, const HostGlState& a, const HostGlState& b) {
  static const DrawBufferItem kItems[] = {
      {"blending", [](const DrawBufferState& d) { return OnOff(d.blend); }},
      {"blend function source rgb",
       [](const DrawBufferState& d) { return GlEnumName(d.blendSourceRgb); }},
      {"blend function destination rgb",
       [](const DrawBufferState& d) { return GlEnumName(d.blendDestinationRgb); }},
      {"blend function source alpha",
       [](const DrawBufferState& d) { return GlEnumName(d.blendSourceAlpha); }},
      {"blend function destination alpha",
       [](const DrawBufferState& d) { return GlEnumName(d.blendDestinationAlpha); }},
      {"blend equation rgb",
       [](const DrawBufferState& d) { return GlEnumName(d.blendEquationRgb); }},
      {"blend equation alpha",
       [](const DrawBufferState& d) { return GlEnumName(d.blendEquationAlpha); }},
      {"colour write mask", [](const DrawBufferState& d) { return Mask(d.colorMask); }},
  };
  const int n = kCheckedDrawBuffers;
  for (const DrawBufferItem& item : kItems) {
    // A change made alike on every draw buffer (glEnable, glBlendFunc, glColorMask) is one line.
    bool alike = true;
    // Both snapshots must be uniform. If blending was off everywhere and is now on for buffer 1
    // only, the first snapshot is uniform but the second is not, and the buffers have to be listed
    // separately. The loop ends at the first mismatch.
    for (int i = 1; i < n && alike; ++i)
      alike = item.text(a.drawBuffers[i]) == item.text(a.drawBuffers[0]) &&
              item.text(b.drawBuffers[i]) == item.text(b.drawBuffers[0]);
    if (alike) {
      // Buffer 0 speaks for all of them; an item that did not change is dropped by Add.
      c.Add(item.name, item.text(a.drawBuffers[0]), item.text(b.drawBuffers[0]));
      continue;
    }
    // Add still leaves out the buffers that stayed the same, so the example above yields just
    // "blending (draw buffer 1) off -> on".
    for (int i = 0; i < n; ++i)
      c.Add(std::string(item.name) + " (draw buffer " + std::to_string(i) + ")",
            item.text(a.drawBuffers[i]), item.text(b.drawBuffers[i]));
  }
}

}  // namespace

// Edits the snapshot only, the way glEnable or glDisable with GL_BLEND would act on all draw
// buffers. The context changes once ApplyHostGlState is called.
void HostGlState::SetBlend(bool on) {
  for (DrawBufferState& d : drawBuffers) d.blend = on;
}

// The counterpart of glColorMask for the snapshot: the same four flags for each draw buffer, with
// no GL call.
void HostGlState::SetColorMask(bool r, bool g, bool b, bool a) {
  for (DrawBufferState& d : drawBuffers) d.colorMask = {r, g, b, a};
}

// The smaller of what the driver offers and kCheckedTextureUnits. Textures bound to units above
// that limit are neither captured nor restored.
int CheckedTextureUnits() {
  return std::clamp(GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 0, kCheckedTextureUnits);
}

// Needs a current context. Apart from the active texture unit, which it moves and puts back, it
// only queries.
HostGlState CaptureHostGlState() {
  HostGlState s;
  s.drawFramebuffer = GetName(GL_DRAW_FRAMEBUFFER_BINDING);
  s.readFramebuffer = GetName(GL_READ_FRAMEBUFFER_BINDING);
  s.renderbuffer = GetName(GL_RENDERBUFFER_BINDING);
  glGetIntegerv(GL_VIEWPORT, s.viewport.data());
  s.program = GetName(GL_CURRENT_PROGRAM);
  // Kept as an index rather than an enum: GL_TEXTURE3 is stored as 3, and the base is added again
  // when it is used.
  s.activeTextureUnit = GetName(GL_ACTIVE_TEXTURE) - GL_TEXTURE0;
  // Stored with the snapshot so that applying and comparing cover just the units that were really
  // read.
  s.checkedUnits = CheckedTextureUnits();
  for (int unit = 0; unit < s.checkedUnits; ++unit) {
    // Both binding queries answer for the active unit only, so each unit has to be made active in
    // turn.
    glActiveTexture(GL_TEXTURE0 + unit);
    s.texture2D[unit] = GetName(GL_TEXTURE_BINDING_2D);
    s.sampler[unit] = GetName(GL_SAMPLER_BINDING);
  }
  // Undoes the loop's changes; otherwise taking a snapshot would itself alter the state being
  // watched.
  glActiveTexture(GL_TEXTURE0 + s.activeTextureUnit);
  s.vertexArray = GetName(GL_VERTEX_ARRAY_BINDING);
  s.arrayBuffer = GetName(GL_ARRAY_BUFFER_BINDING);
  // This binding is part of the bound vertex array, so the value belongs together with
  // s.vertexArray.
  s.elementArrayBuffer = GetName(GL_ELEMENT_ARRAY_BUFFER_BINDING);
  s.uniformBuffer = GetName(GL_UNIFORM_BUFFER_BINDING);
  s.pixelPackBuffer = GetName(GL_PIXEL_PACK_BUFFER_BINDING);
  s.pixelUnpackBuffer = GetName(GL_PIXEL_UNPACK_BUFFER_BINDING);
  s.copyReadBuffer = GetName(GL_COPY_READ_BUFFER_BINDING);
  s.copyWriteBuffer = GetName(GL_COPY_WRITE_BUFFER_BINDING);

  s.pack = CapturePixelStore(true);
  s.unpack = CapturePixelStore(false);

  // GL_BLEND is not among the switches, as it is captured per draw buffer below.
  for (int i = 0; i < kGlSwitches; ++i) s.switches[i] = glIsEnabled(Capability(i)) == GL_TRUE;
  for (int i = 0; i < kCheckedDrawBuffers; ++i)
    s.drawBuffers[i] = CaptureDrawBuffer(static_cast<GLuint>(i));
  glGetFloatv(GL_BLEND_COLOR, s.blendColor.data());
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor.data());
  s.logicOp = GetName(GL_LOGIC_OP_MODE);

  glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox.data());
  s.cullFaceMode = GetName(GL_CULL_FACE_MODE);
  s.frontFace = GetName(GL_FRONT_FACE);
  GLint polygonMode[2] = {GL_FILL, GL_FILL};  // front and back, set together in a core context
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  s.polygonMode = static_cast<std::uint32_t>(polygonMode[0]);
  s.polygonOffsetFactor = GetFloat(GL_POLYGON_OFFSET_FACTOR);
  s.polygonOffsetUnits = GetFloat(GL_POLYGON_OFFSET_UNITS);
  s.provokingVertex = GetName(GL_PROVOKING_VERTEX);
  s.primitiveRestartIndex = GetName(GL_PRIMITIVE_RESTART_INDEX);
  s.lineWidth = GetFloat(GL_LINE_WIDTH);
  s.pointSize = GetFloat(GL_POINT_SIZE);
  s.sampleCoverageValue = GetFloat(GL_SAMPLE_COVERAGE_VALUE);
  s.sampleCoverageInvert = GetBool(GL_SAMPLE_COVERAGE_INVERT);
  // Starts with all bits set, meaning every sample is written, in case the query writes nothing.
  GLint word = -1;
  // Only word 0 is read, which covers samples 0 to 31; ApplyHostGlState writes back the same word.
  glGetIntegeri_v(GL_SAMPLE_MASK_VALUE, 0, &word);
  s.sampleMaskWord = static_cast<std::uint32_t>(word);
  s.minSampleShading = GetFloat(GL_MIN_SAMPLE_SHADING_VALUE);

  s.depthFunction = GetName(GL_DEPTH_FUNC);
  s.depthMask = GetBool(GL_DEPTH_WRITEMASK);
  glGetFloatv(GL_DEPTH_RANGE, s.depthRange.data());
  s.stencilFront = CaptureStencil(false);
  s.stencilBack = CaptureStencil(true);
  return s;
}

// Needs the context the names belong to, or one where they mean the same. The objects must still
// exist, since binding a deleted framebuffer or vertex array is a GL error and leaves the old
// binding in place.
void ApplyHostGlState(const HostGlState& s) {
  // Draw and read targets are bound one by one, because GL_FRAMEBUFFER would set both to the same
  // object.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.drawFramebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.readFramebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  glUseProgram(s.program);
  for (int unit = 0; unit < s.checkedUnits; ++unit) {
    // glBindTexture acts on the active unit, so that has to be switched first; glBindSampler takes
    // the unit as an argument.
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, s.texture2D[unit]);
    glBindSampler(unit, s.sampler[unit]);
  }
  // Must follow the loop, which leaves the last checked unit active.
  glActiveTexture(GL_TEXTURE0 + s.activeTextureUnit);
  // The element array binding belongs to the vertex array, so bind the array first.
  glBindVertexArray(s.vertexArray);
  // Writes into the vertex array just bound, so it also puts back an index buffer that was
  // exchanged inside that array.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.elementArrayBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.arrayBuffer);
  glBindBuffer(GL_UNIFORM_BUFFER, s.uniformBuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pixelPackBuffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.pixelUnpackBuffer);
  glBindBuffer(GL_COPY_READ_BUFFER, s.copyReadBuffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, s.copyWriteBuffer);

  ApplyPixelStore(s.pack, true);
  ApplyPixelStore(s.unpack, false);

  for (int i = 0; i < kGlSwitches; ++i) SetCapability(Capability(i), s.switches[i]);
  // Blending is set here for each buffer, so a snapshot with blending on for one buffer only is
  // reproduced exactly.
  for (int i = 0; i < kCheckedDrawBuffers; ++i)
    ApplyDrawBuffer(s.drawBuffers[i], static_cast<GLuint>(i));
  glBlendColor(s.blendColor[0], s.blendColor[1], s.blendColor[2], s.blendColor[3]);
  glClearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
  glLogicOp(s.logicOp);

  glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
  glCullFace(s.cullFaceMode);
  glFrontFace(s.frontFace);
  // A core context accepts no other face argument, which is why the snapshot holds a single mode.
  glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
  glPolygonOffset(s.polygonOffsetFactor, s.polygonOffsetUnits);
  glProvokingVertex(s.provokingVertex);
  glPrimitiveRestartIndex(s.primitiveRestartIndex);
  glLineWidth(s.lineWidth);
  glPointSize(s.pointSize);
  glSampleCoverage(s.sampleCoverageValue, s.sampleCoverageInvert ? GL_TRUE : GL_FALSE);
  glSampleMaski(0, s.sampleMaskWord);
  glMinSampleShading(s.minSampleShading);

  glDepthFunc(s.depthFunction);
  glDepthMask(s.depthMask ? GL_TRUE : GL_FALSE);
  glDepthRange(s.depthRange[0], s.depthRange[1]);
  ApplyStencil(s.stencilFront, false);
  ApplyStencil(s.stencilBack, true);
}

// The first argument is the earlier state, printed on the left of each arrow. An empty result
// means that no captured item differs; state outside the snapshot is not noticed.
std::vector<std::string> DescribeHostGlStateChanges(const HostGlState& a, const HostGlState& b) {
  ChangeList c;
  c.Name("draw framebuffer", a.drawFramebuffer, b.drawFramebuffer);
  c.Name("read framebuffer", a.readFramebuffer, b.readFramebuffer);
  c.Name("renderbuffer", a.renderbuffer, b.renderbuffer);
  c.Add("viewport", List(a.viewport), List(b.viewport));
  c.Name("program", a.program, b.program);
  c.Name("active texture unit", a.activeTextureUnit, b.activeTextureUnit);
  // Units read in only one of the snapshots have nothing to be compared with. With 16 and 8
  // checked units, units 0 to 7 are compared.
  const int units = std::min(a.checkedUnits, b.checkedUnits);
  for (int unit = 0; unit < units; ++unit) {
    const std::string u = "unit " + std::to_string(unit);
    // A texture left bound on unit 3 shows as "unit 3 texture 2D 0 -> 7".
    c.Name(u + " texture 2D", a.texture2D[unit], b.texture2D[unit]);
    c.Name(u + " sampler", a.sampler[unit], b.sampler[unit]);
  }
  c.Name("vertex array", a.vertexArray, b.vertexArray);
  c.Name("array buffer", a.arrayBuffer, b.arrayBuffer);
  c.Name("element array buffer", a.elementArrayBuffer, b.elementArrayBuffer);
  c.Name("uniform buffer", a.uniformBuffer, b.uniformBuffer);
  c.Name("pixel pack buffer", a.pixelPackBuffer, b.pixelPackBuffer);
  c.Name("pixel unpack buffer", a.pixelUnpackBuffer, b.pixelUnpackBuffer);
  c.Name("copy read buffer", a.copyReadBuffer, b.copyReadBuffer);
  c.Name("copy write buffer", a.copyWriteBuffer, b.copyWriteBuffer);

  ComparePixelStore(c, "pack", a.pack, b.pack);
  ComparePixelStore(c, "unpack", a.unpack, b.unpack);

  // Uses the same index for name and value, so the lines come in GlSwitch order with the clip
  // distances last.
  for (int i = 0; i < kGlSwitches; ++i) c.Switch(SwitchName(i), a.switches[i], b.switches[i]);
  CompareDrawBuffers(c, a, b);
  c.Add("blend colour", List(a.blendColor), List(b.blendColor));
  c.Add("clear colour", List(a.clearColor), List(b.clearColor));
  c.Enum("logic op", a.logicOp, b.logicOp);

  c.Add("scissor box", List(a.scissorBox), List(b.scissorBox));
  c.Enum("cull face mode", a.cullFaceMode, b.cullFaceMode);
  c.Enum("front face", a.frontFace, b.frontFace);
  c.Enum("polygon mode", a.polygonMode, b.polygonMode);
  c.Float("polygon offset factor", a.polygonOffsetFactor, b.polygonOffsetFactor);
  c.Float("polygon offset units", a.polygonOffsetUnits, b.polygonOffsetUnits);
  c.Enum("provoking vertex", a.provokingVertex, b.provokingVertex);
  c.Int("primitive restart index", a.primitiveRestartIndex, b.primitiveRestartIndex);
  c.Float("line width", a.lineWidth, b.lineWidth);
  c.Float("point size", a.pointSize, b.pointSize);
  c.Float("sample coverage value", a.sampleCoverageValue, b.sampleCoverageValue);
  c.Switch("sample coverage invert", a.sampleCoverageInvert, b.sampleCoverageInvert);
  c.Mask32("sample mask", a.sampleMaskWord, b.sampleMaskWord);
  c.Float("minimum sample shading", a.minSampleShading, b.minSampleShading);

  c.Enum("depth function", a.depthFunction, b.depthFunction);
  c.Switch("depth writes", a.depthMask, b.depthMask);
  c.Add("depth range", List(a.depthRange), List(b.depthRange));
  CompareStencil(c, "front", a.stencilFront, b.stencilFront);
  CompareStencil(c, "back", a.stencilBack, b.stencilBack);
  return c.Take();
}

// Reading an error also clears it, so a second call right after returns an empty list unless
// something failed in between. Call it before the code under test to discard older errors, then
// after it to see only new ones.
std::vector<std::string> TakeGlErrors() {
  std::vector<std::string> errors;
  // GL keeps one flag per error kind; a lost context could answer forever, so the loop is bounded.
  for (int i = 0; i < 32; ++i) {
    // Each call returns one pending flag and resets it; GL_NO_ERROR means none is left.
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    errors.push_back(GlErrorName(e));
  }
  return errors;
}

// Asks the shared table first, which gives null for codes it does not know. Those are written with
// at least four hex digits, so 0x99 becomes "GL error 0x0099".
std::string GlErrorName(std::uint32_t error) {
  if (const char* name = ffglex::GlErrorName(error)) return name;
  char text[32];
  std::snprintf(text, sizeof text, "GL error 0x%04X", error);
  return text;
}

// GL reuses small numbers for unrelated enums: 0 is GL_ZERO but also GL_NONE, and 1 is GL_ONE but
// also GL_LINES. The names are therefore right only for the kinds of state compared here, not for
// any GL enum.
std::string GlEnumName(std::uint32_t value) {
  struct Named {
    GLenum value;
    const char* name;
  };
  // The values the state above takes: blend factors and equations, comparison functions,
  // stencil and logic operations, faces, windings, polygon modes, provoking vertex conventions.
  static constexpr Named kNames[] = {
      {GL_ZERO, "GL_ZERO"},
      {GL_ONE, "GL_ONE"},
      {GL_SRC_COLOR, "GL_SRC_COLOR"},
      {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
      {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
      {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
      {GL_DST_ALPHA, "GL_DST_ALPHA"},
      {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
      {GL_DST_COLOR, "GL_DST_COLOR"},
      {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
      {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
      {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
      {GL_ONE_MINUS_CONSTANT_COLOR, "GL_ONE_MINUS_CONSTANT_COLOR"},
      {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
      {GL_ONE_MINUS_CONSTANT_ALPHA, "GL_ONE_MINUS_CONSTANT_ALPHA"},
      {GL_FUNC_ADD, "GL_FUNC_ADD"},
      {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
      {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
      {GL_MIN, "GL_MIN"},
      {GL_MAX, "GL_MAX"},
      {GL_NEVER, "GL_NEVER"},
      {GL_LESS, "GL_LESS"},
      {GL_EQUAL, "GL_EQUAL"},
      {GL_LEQUAL, "GL_LEQUAL"},
      {GL_GREATER, "GL_GREATER"},
      {GL_NOTEQUAL, "GL_NOTEQUAL"},
      {GL_GEQUAL, "GL_GEQUAL"},
      {GL_ALWAYS, "GL_ALWAYS"},
      {GL_KEEP, "GL_KEEP"},
      {GL_REPLACE, "GL_REPLACE"},
      {GL_INCR, "GL_INCR"},
      {GL_DECR, "GL_DECR"},
      {GL_INVERT, "GL_INVERT"},
      {GL_INCR_WRAP, "GL_INCR_WRAP"},
      {GL_DECR_WRAP, "GL_DECR_WRAP"},
      {GL_CLEAR, "GL_CLEAR"},
      {GL_AND, "GL_AND"},
      {GL_COPY, "GL_COPY"},
      {GL_XOR, "GL_XOR"},
      {GL_OR, "GL_OR"},
      {GL_NOOP, "GL_NOOP"},
      {GL_SET, "GL_SET"},
      {GL_FRONT, "GL_FRONT"},
      {GL_BACK, "GL_BACK"},
      {GL_FRONT_AND_BACK, "GL_FRONT_AND_BACK"},
      {GL_CW, "GL_CW"},
      {GL_CCW, "GL_CCW"},
      {GL_POINT, "GL_POINT"},
      {GL_LINE, "GL_LINE"},
      {GL_FILL, "GL_FILL"},
      {GL_FIRST_VERTEX_CONVENTION, "GL_FIRST_VERTEX_CONVENTION"},
      {GL_LAST_VERTEX_CONVENTION, "GL_LAST_VERTEX_CONVENTION"},
  };
  // A plain search in table order is enough, as it runs only while changes are being described.
  for (const Named& n : kNames)
    if (n.value == value) return n.name;
  // A value without a row still gives distinct text, such as "0x1508", so a change to or from it
  // is reported.
  return Hex(value);
}

}  // namespace host_emulator
