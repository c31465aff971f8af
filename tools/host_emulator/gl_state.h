// The part of a host's OpenGL state that a plugin borrows during a call and must hand back
// unchanged. A VJ host sets its output framebuffer and viewport, calls the plugin, then carries
// on drawing with whatever state it believes it left: a plugin that forgets to unbind a program,
// a texture or its own framebuffer silently breaks the host's next draw. The host emulator
// captures this snapshot before every plugMain call and compares it afterwards.
//
// The snapshot holds every binding a plugin may borrow (framebuffers, viewport, program, texture
// units with their samplers, vertex array, buffers) and every piece of fixed-function state that
// changes how the host's next draw, clear, upload or read-back comes out: the switches, blending
// and colour masks per draw buffer, depth and stencil functions, scissor box, face culling,
// polygon mode and offset, multisample coverage, logic op, clip planes, point and line sizes,
// the pixel-store settings of both directions. It is also how tests and the validator set up a
// host that leaves its state dirty (ApplyHostGlState of a changed snapshot).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host_emulator {

// Texture units, draw buffers and clip planes the check covers (every GL 4.1 context has at least
// 8 draw buffers and 8 clip planes; units are counted per context).
inline constexpr int kCheckedTextureUnits = 16;
inline constexpr int kCheckedDrawBuffers = 8;
inline constexpr int kCheckedClipDistances = 8;

// Capabilities switched by glEnable and glDisable, one flag each. Blending is per draw buffer and
// lives in DrawBufferState.
enum class GlSwitch : int {
  kDepthTest,
  kScissorTest,
  kStencilTest,
  kCullFace,
  kRasterizerDiscard,
  kFramebufferSrgb,
  kColorLogicOp,
  kPrimitiveRestart,
  kDither,
  kMultisample,
  kSampleAlphaToCoverage,
  kSampleAlphaToOne,
  kSampleCoverage,
  kSampleMask,
  kSampleShading,
  kPolygonOffsetFill,
  kPolygonOffsetLine,
  kPolygonOffsetPoint,
  kPolygonSmooth,
  kLineSmooth,
  kDepthClamp,
  kProgramPointSize,
  kTextureCubeMapSeamless,
  kClipDistance0,  // kClipDistance0 + i for clip plane i
};
inline constexpr int kGlSwitches =
    static_cast<int>(GlSwitch::kClipDistance0) + kCheckedClipDistances;

// GL's initial values, here and below, are written as numbers so that this header needs no GL
// header (the GL name stands beside each).
constexpr std::array<bool, kGlSwitches> DefaultGlSwitches() {
  std::array<bool, kGlSwitches> on{};
  on[static_cast<int>(GlSwitch::kDither)] = true;
  on[static_cast<int>(GlSwitch::kMultisample)] = true;
  return on;
}

// Blending and the colour write mask of one draw buffer.
struct DrawBufferState {
  bool blend = false;
  std::uint32_t blendSourceRgb = 1;           // GL_ONE
  std::uint32_t blendDestinationRgb = 0;      // GL_ZERO
  std::uint32_t blendSourceAlpha = 1;         // GL_ONE
  std::uint32_t blendDestinationAlpha = 0;    // GL_ZERO
  std::uint32_t blendEquationRgb = 0x8006;    // GL_FUNC_ADD
  std::uint32_t blendEquationAlpha = 0x8006;  // GL_FUNC_ADD
  std::array<bool, 4> colorMask{true, true, true, true};
  bool operator==(const DrawBufferState&) const = default;
};

struct StencilFaceState {
  std::uint32_t function = 0x0207;  // GL_ALWAYS
  std::int32_t reference = 0;
  std::uint32_t valueMask = 0xFFFFFFFFu;
  std::uint32_t fail = 0x1E00;       // GL_KEEP
  std::uint32_t depthFail = 0x1E00;  // GL_KEEP
  std::uint32_t depthPass = 0x1E00;  // GL_KEEP
  std::uint32_t writeMask = 0xFFFFFFFFu;
  bool operator==(const StencilFaceState&) const = default;
};

// glPixelStorei settings of one direction (pack: read-backs, unpack: uploads); the two switches
// hold 0 or 1.
struct PixelStoreState {
  std::int32_t alignment = 4;
  std::int32_t rowLength = 0;
  std::int32_t imageHeight = 0;
  std::int32_t skipPixels = 0;
  std::int32_t skipRows = 0;
  std::int32_t skipImages = 0;
  std::int32_t swapBytes = 0;
  std::int32_t lsbFirst = 0;
  bool operator==(const PixelStoreState&) const = default;
};

struct HostGlState {
  // Bindings.
  std::uint32_t drawFramebuffer = 0;
  std::uint32_t readFramebuffer = 0;
  std::uint32_t renderbuffer = 0;
  std::array<std::int32_t, 4> viewport{};
  std::uint32_t program = 0;
  std::uint32_t activeTextureUnit = 0;  // 0 for GL_TEXTURE0
  std::array<std::uint32_t, kCheckedTextureUnits> texture2D{};
  std::array<std::uint32_t, kCheckedTextureUnits> sampler{};
  int checkedUnits = 0;  // units actually present (a context may offer fewer than 16)
  std::uint32_t vertexArray = 0;
  std::uint32_t arrayBuffer = 0;
  std::uint32_t elementArrayBuffer = 0;
  std::uint32_t uniformBuffer = 0;
  std::uint32_t pixelPackBuffer = 0;
  std::uint32_t pixelUnpackBuffer = 0;
  std::uint32_t copyReadBuffer = 0;
  std::uint32_t copyWriteBuffer = 0;

  // Pixel transfers.
  PixelStoreState pack;
  PixelStoreState unpack;

  // Switches, blending and colour masks.
  std::array<bool, kGlSwitches> switches = DefaultGlSwitches();
  std::array<DrawBufferState, kCheckedDrawBuffers> drawBuffers{};
  std::array<float, 4> blendColor{};
  std::array<float, 4> clearColor{};
  std::uint32_t logicOp = 0x1503;  // GL_COPY

  // Rasterisation.
  std::array<std::int32_t, 4> scissorBox{};
  std::uint32_t cullFaceMode = 0x0405;  // GL_BACK
  std::uint32_t frontFace = 0x0901;     // GL_CCW
  std::uint32_t polygonMode = 0x1B02;   // GL_FILL (front and back)
  float polygonOffsetFactor = 0.0f;
  float polygonOffsetUnits = 0.0f;
  std::uint32_t provokingVertex = 0x8E4E;  // GL_LAST_VERTEX_CONVENTION
  std::uint32_t primitiveRestartIndex = 0;
  float lineWidth = 1.0f;
  float pointSize = 1.0f;
  float sampleCoverageValue = 1.0f;
  bool sampleCoverageInvert = false;
  std::uint32_t sampleMaskWord = 0xFFFFFFFFu;  // the first word of the sample mask
  float minSampleShading = 0.0f;

  // Depth and stencil.
  std::uint32_t depthFunction = 0x0201;  // GL_LESS
  bool depthMask = true;
  std::array<float, 2> depthRange{0.0f, 1.0f};
  StencilFaceState stencilFront;
  StencilFaceState stencilBack;

  bool Switch(GlSwitch s) const { return switches[static_cast<int>(s)]; }
  void SetSwitch(GlSwitch s, bool on) { switches[static_cast<int>(s)] = on; }
  // Blending on or off, and the colour mask, for every draw buffer at once (as glEnable(GL_BLEND)
  // and glColorMask set them).
  void SetBlend(bool on);
  void SetColorMask(bool r, bool g, bool b, bool a);
};

// The number of texture units of the current context the check covers (at most
// kCheckedTextureUnits): what HostGlState::checkedUnits holds for it.
int CheckedTextureUnits();

// Reads the state of the current context. Leaves the context exactly as it found it (the active
// texture unit is switched to read each unit's binding and switched back).
HostGlState CaptureHostGlState();

// Sets the current context to the given state. The host uses it to put its own state back after a
// plugin changed it, so that one faulty call is not blamed for the next ones, and to leave its
// state dirty on purpose.
void ApplyHostGlState(const HostGlState& state);

// One readable line per item that differs, e.g. "draw framebuffer 3 -> 0" or "blend function
// source rgb GL_ONE -> GL_SRC_ALPHA". Per-draw-buffer items that changed alike on every draw
// buffer make one line; otherwise the line names the draw buffer. Empty when equal.
std::vector<std::string> DescribeHostGlStateChanges(const HostGlState& before,
                                                    const HostGlState& after);

// Reads and clears every pending GL error; the names of the errors found ("GL_INVALID_ENUM"), in
// the order GL reports them. Empty when none was pending.
std::vector<std::string> TakeGlErrors();

// "GL_INVALID_OPERATION" for 0x0502, "GL error 0x1234" for codes it does not know.
std::string GlErrorName(std::uint32_t error);

// The name of a GL constant that state values take ("GL_ONE_MINUS_SRC_ALPHA", "GL_CW",
// "GL_NEVER"), or its value in hexadecimal ("0x8E4F") when it is not one of those.
std::string GlEnumName(std::uint32_t value);

}  // namespace host_emulator
