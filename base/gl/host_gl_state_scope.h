// The host's GL state around one host call that draws or frees GL objects.
//
// The plugin draws inside the host's own context, and hosts do not hand it a clean state: a
// compositor leaves blending on, an interface its scissor box, a video uploader a pixel-unpack
// buffer, and few reset their program, vertex array or texture unit first. Each host call that
// touches GL (creation, frame, teardown) therefore opens one HostGlStateScope: it reads what the
// host has for every item the plugin changes or depends on, sets what the plugin's draws need,
// and at the end gives every item back exactly as it found it. The passes then assume that state
// and never ask GL for the host's values again.
//
// What the draws need: no blending, scissor, face culling, depth or stencil test, logic op,
// polygon smoothing, sRGB conversion, rasterizer discard, clip planes or multisample coverage
// tricks; all four colour channels written; polygons filled; no pixel pack or unpack buffer (a
// bound unpack buffer turns the null data of a texture allocation into an offset into it); no
// sampler object overriding a texture's own filtering. The scissor box is read and given back
// too: the plugin clears its part of the host's framebuffer with a scissor box of its own (the
// test on for that clear only). Everything else the draws are blind to (blend and depth
// functions, stencil operations, line width, provoking vertex, primitive restart: the plugin
// draws filled triangles with glDrawArrays and no flat varying that differs within a triangle) is
// left alone and therefore never read.
//
// Everything is read before anything is set, so a driver that runs GL on a thread of its own
// waits for it once per call rather than once per query.
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

namespace ffglex {

// The texture units the plugin binds textures on, one bit per unit: the passes use units 0 to 7,
// the main program 0 to 12, 14 (its content tiles) and 15. Only these units are read and given
// back; a unit outside them would keep the plugin's texture after the call (tests bind host
// textures on every unit).
inline constexpr std::uint32_t kPluginTextureUnits = 0x1FFFu | (1u << 14) | (1u << 15);

constexpr bool IsPluginTextureUnit(unsigned unit) {
  return unit < 32 && ((kPluginTextureUnits >> unit) & 1u) != 0;
}

// Draw buffers the plugin writes at once (the physics pass writes two targets in one draw):
// blending and the colour mask are per draw buffer, and only these are read and set, so the
// host's settings of the others are never touched.
inline constexpr int kPluginDrawBuffers = 2;

// The switches the plugin needs off, in the order HostGlStateScope::Found::switches holds them.
enum class HostSwitch : std::uint8_t {
  kScissorTest,
  kCullFace,
  kDepthTest,
  kStencilTest,
  kFramebufferSrgb,
  kRasterizerDiscard,
  kColorLogicOp,
  kPolygonSmooth,
  kSampleAlphaToCoverage,
  kSampleAlphaToOne,
  kSampleCoverage,
  kSampleMask,
  kClipDistance0,  // kClipDistance0 + i for GL_CLIP_DISTANCE0 + i, i < kClipDistances
};
inline constexpr int kClipDistances = 8;  // every GL 4.1 context has at least these
inline constexpr int kHostSwitches = static_cast<int>(HostSwitch::kClipDistance0) + kClipDistances;

class HostGlStateScope {
 public:
  // What the host had when the scope opened.
  struct Found {
    GLuint drawFramebuffer = 0;
    GLuint readFramebuffer = 0;
    std::array<GLint, 4> viewport{};
    std::array<GLint, 4> scissorBox{};
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint arrayBuffer = 0;
    GLuint pixelPackBuffer = 0;
    GLuint pixelUnpackBuffer = 0;
    GLenum activeTexture = GL_TEXTURE0;
    std::array<GLuint, 32> texture2D{};  // on the plugin's units only
    std::array<GLuint, 32> sampler{};    // on the plugin's units only
    std::uint32_t switches = 0;          // bit HostSwitch: on
    std::uint32_t blend = 0;             // bit i: blending on for draw buffer i
    std::array<std::uint8_t, kPluginDrawBuffers> colourMask{};  // bits r, g, b, a: written
    GLint polygonMode = GL_FILL;

    bool On(HostSwitch s) const { return ((switches >> static_cast<int>(s)) & 1u) != 0; }
  };

  // Reads the host's state and sets what the plugin needs. Needs the host's context current and
  // the GL entry points loaded.
  HostGlStateScope();
  // Gives back everything as it was found.
  ~HostGlStateScope();
  HostGlStateScope(const HostGlStateScope&) = delete;
  HostGlStateScope& operator=(const HostGlStateScope&) = delete;

  const Found& Host() const { return found_; }

  // The scope open on the calling thread, or null (an instance driven directly, not through
  // plugMain, as tests of the framework do). A frame reads the host's framebuffers and viewport
  // from it instead of asking GL again.
  static const HostGlStateScope* Current();

 private:
  void Read();
  void SetPluginState() const;
  void GiveBack() const;

  Found found_;
  const HostGlStateScope* outer_;
};

}  // namespace ffglex
