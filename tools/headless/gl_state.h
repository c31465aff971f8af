// The part of a host's OpenGL state that a plugin borrows during a call and must hand back
// unchanged. A VJ host sets its output framebuffer and viewport, calls the plugin, then carries
// on drawing with whatever state it believes it left: a plugin that forgets to unbind a program,
// a texture or its own framebuffer silently breaks the host's next draw. The headless host
// captures this snapshot before every plugMain call and compares it afterwards.
//
// Besides the items every FFGL plugin touches (framebuffers, viewport, program, texture units,
// vertex array and buffers) the snapshot holds the few switches that would corrupt a host's
// drawing or uploads if a plugin left them changed (blending, depth, scissor, colour mask, pixel
// buffer bindings and pixel-store alignment).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qorhost {

// Texture units a plugin may use and that the check covers.
inline constexpr int kCheckedTextureUnits = 16;

struct HostGlState {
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
  std::int32_t packAlignment = 4;
  std::int32_t unpackAlignment = 4;
  bool blend = false;
  bool depthTest = false;
  bool scissorTest = false;
  bool stencilTest = false;
  bool cullFace = false;
  bool rasterizerDiscard = false;
  std::array<bool, 4> colorMask{true, true, true, true};
};

// Reads the state of the current context. Leaves the context exactly as it found it (the active
// texture unit is switched to read each unit's binding and switched back).
HostGlState CaptureHostGlState();

// Sets the current context to the given state. The host uses it to put its own state back after a
// plugin changed it, so that one faulty call is not blamed for the next ones.
void ApplyHostGlState(const HostGlState& state);

// One readable line per item that differs, e.g. "draw framebuffer 3 -> 0". Empty when equal.
std::vector<std::string> DescribeHostGlStateChanges(const HostGlState& before,
                                                    const HostGlState& after);

// Reads and clears every pending GL error; the names of the errors found ("GL_INVALID_ENUM"), in
// the order GL reports them. Empty when none was pending.
std::vector<std::string> TakeGlErrors();

// "GL_INVALID_OPERATION" for 0x0502, "GL error 0x1234" for codes it does not know.
std::string GlErrorName(std::uint32_t error);

}  // namespace qorhost
