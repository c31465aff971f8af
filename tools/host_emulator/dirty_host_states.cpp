/*
 * Builds the GL objects a host would leave bound and a table of functions that each turn a clean
 * state snapshot into one kind of dirty state. The row functions only edit the HostGlState they
 * are given and make no GL calls; whoever holds the snapshot has to apply it.
 * LeftoverObjects::Create must therefore have succeeded before a row that uses the objects runs,
 * and the objects must outlive the session. ComparePictures then counts the pixels in which two
 * sessions' frames differ, so that a dirty session can be measured against a clean one.
 */
#include "tools/host_emulator/dirty_host_states.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>

namespace host_emulator {
namespace {

// Returns 0 when linking fails. Compile errors are not checked separately, because a shader that
// did not compile also makes the link fail. All vertices land on one point, so a draw that uses
// this program by mistake fills nothing.
GLuint LinkProgram() {
  const char* vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fragment = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const GLuint program = glCreateProgram();
  for (auto [stage, text] :
       {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);  // lives on while attached
  }
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Saves the bindings LeftoverObjects::Create changes and puts them back.
class CreationBindings {
 public:
  // Saves the 2D texture of the active unit only, so that unit must stay active until the
  // destructor has run.
  CreationBindings() {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &buffer_);
  }
  ~CreationBindings() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(buffer_));
  }

 private:
  GLint texture_ = 0, buffer_ = 0;
};

// With GL's default add equation the output is summed with what is already there: 100 over 50
// gives 150. The factors are stored per draw buffer, so each one is set.
void BlendOneOne(HostGlState& s, const LeftoverObjects&) {
  s.SetBlend(true);
  for (DrawBufferState& d : s.drawBuffers) {
    d.blendSourceRgb = d.blendDestinationRgb = GL_ONE;
    d.blendSourceAlpha = d.blendDestinationAlpha = GL_ONE;
  }
}

// Keeps the left third of the viewport at full height; a 1920 pixel wide frame gets a box 640
// wide.
void ScissorThird(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kScissorTest, true);
  s.scissorBox = {s.viewport[0], s.viewport[1], s.viewport[2] / 3, s.viewport[3]};
}

// Clockwise triangles count as front faces here and are dropped, while counter-clockwise ones
// survive.
void CullFrontClockwise(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kCullFace, true);
  s.cullFaceMode = GL_FRONT;
  s.frontFace = GL_CW;
}

void NoAlphaWrites(HostGlState& s, const LeftoverObjects&) {
  s.SetColorMask(true, true, true, false);
}

// While these are bound, GL takes the pointer given to a texture upload or a pixel read as an
// offset into the buffer, not as client memory.
void PixelBuffers(HostGlState& s, const LeftoverObjects& o) {
  s.pixelPackBuffer = o.buffer;
  s.pixelUnpackBuffer = o.buffer;
}

// With unit 3 active, a plugin that binds a texture without choosing a unit first changes unit 3,
// not unit 0.
void OwnBindings(HostGlState& s, const LeftoverObjects& o) {
  s.program = o.program;
  s.vertexArray = o.vertexArray;
  s.activeTextureUnit = 3;
  s.texture2D[0] = o.textures[0];
  s.texture2D[3] = o.textures[1];
}

// Only the edges of triangles are drawn, so a full-screen quad loses its inside.
void PolygonLines(HostGlState& s, const LeftoverObjects&) { s.polygonMode = GL_LINE; }

// Rejects each fragment, but only where the framebuffer has a depth buffer; the stencil row
// depends on a stencil buffer in the same way.
void DepthNever(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kDepthTest, true);
  s.depthFunction = GL_NEVER;
}

void StencilNever(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kStencilTest, true);
  s.stencilFront.function = GL_NEVER;
  s.stencilBack.function = GL_NEVER;
}

// Changes only writes to attachments with an sRGB format.
void SrgbWrites(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kFramebufferSrgb, true);
}

// Primitives are dropped before rasterization, and glClear is ignored as well.
void RasterizerDiscard(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kRasterizerDiscard, true);
}

// Textures alternate, the first on even units and the second on odd ones. A bound sampler
// overrides the filter and wrap settings of the texture itself.
void UnitsEverywhere(HostGlState& s, const LeftoverObjects& o) {
  for (int unit = 0; unit < s.checkedUnits; ++unit) {
    s.texture2D[unit] = o.textures[unit % 2];
    s.sampler[unit] = o.sampler;
  }
}

// An enabled logic op also switches blending off, so in the combined row it takes precedence over
// the blend settings.
void LogicXor(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kColorLogicOp, true);
  s.logicOp = GL_XOR;
}

// Relies on the clip distance switches being numbered consecutively from kClipDistance0.
void ClipPlanes(HostGlState& s, const LeftoverObjects&) {
  for (int i = 0; i < kCheckedClipDistances; ++i)
    s.switches[static_cast<int>(GlSwitch::kClipDistance0) + i] = true;
}

// An RGBA8 upload with these values starts (3 * 7 + 2) * 4 = 92 bytes into its source and advances
// 28 bytes a row, whatever the image's width.
void PixelStore(HostGlState& s, const LeftoverObjects&) {
  for (PixelStoreState* p : {&s.pack, &s.unpack}) {
    p->alignment = 1;
    p->rowLength = 7;
    p->skipPixels = 2;
    p->skipRows = 3;
    p->imageHeight = 5;
  }
}

// Coverage 0 and an empty mask leave no sample to write, which shows only in multisampled
// framebuffers.
void MultisampleCoverage(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kSampleAlphaToCoverage, true);
  s.SetSwitch(GlSwitch::kSampleAlphaToOne, true);
  s.SetSwitch(GlSwitch::kSampleCoverage, true);
  s.sampleCoverageValue = 0.0f;
  s.SetSwitch(GlSwitch::kSampleMask, true);
  s.sampleMaskWord = 0;
}

void OtherBuffers(HostGlState& s, const LeftoverObjects& o) {
  s.arrayBuffer = o.buffer;
  s.uniformBuffer = o.buffer;
  s.copyReadBuffer = o.buffer;
  s.copyWriteBuffer = o.buffer;
}

// What a 3D engine leaves besides its tests: none of it may matter to a plugin's full-screen draws.
void EngineLeftovers(HostGlState& s, const LeftoverObjects&) {
  s.SetSwitch(GlSwitch::kDepthClamp, true);
  s.SetSwitch(GlSwitch::kPolygonOffsetFill, true);
  s.polygonOffsetFactor = 2.0f;
  s.polygonOffsetUnits = 4.0f;
  s.SetSwitch(GlSwitch::kPrimitiveRestart, true);
  s.primitiveRestartIndex = 0xFFFF;
  s.SetSwitch(GlSwitch::kProgramPointSize, true);
  s.SetSwitch(GlSwitch::kDither, false);
  s.SetSwitch(GlSwitch::kTextureCubeMapSeamless, true);
  s.provokingVertex = GL_FIRST_VERTEX_CONVENTION;
  s.pointSize = 4.0f;
  s.depthMask = false;
  s.depthRange = {0.25f, 0.75f};
  s.blendColor = {0.25f, 0.5f, 0.75f, 1.0f};
  s.clearColor = {1.0f, 0.0f, 1.0f, 1.0f};
  for (StencilFaceState* f : {&s.stencilFront, &s.stencilBack}) {
    f->fail = GL_ZERO;
    f->depthPass = GL_INVERT;
    f->writeMask = 0x0F;
  }
}

// Declared early because the table needs its address while its body walks the table.
void AllAtOnce(HostGlState& s, const LeftoverObjects& o);

const std::vector<DirtyHostState>& Rows() {
  static const std::vector<DirtyHostState> rows = {
      {"BlendOneOne", "blending on, (ONE, ONE)", &BlendOneOne},
      {"ScissorThird", "scissor test on, box a third of the frame", &ScissorThird},
      {"CullFrontClockwise", "face culling on, front faces, clockwise winding",
       &CullFrontClockwise},
      {"NoAlphaWrites", "colour mask without alpha", &NoAlphaWrites},
      {"PixelBuffers", "a pixel-unpack and pixel-pack buffer bound", &PixelBuffers},
      {"OwnBindings", "its program, vertex array, active unit 3 and textures on units 0 and 3",
       &OwnBindings},
      {"PolygonLines", "polygon mode lines", &PolygonLines},
      {"DepthNever", "depth test on, function NEVER", &DepthNever},
      {"StencilNever", "stencil test on, function NEVER", &StencilNever},
      {"SrgbWrites", "sRGB writes on", &SrgbWrites},
      {"RasterizerDiscard", "rasterizer discard on", &RasterizerDiscard},
      {"UnitsEverywhere", "its textures and a nearest-filtering, repeating sampler on every unit",
       &UnitsEverywhere},
      {"LogicXor", "colour logic op XOR", &LogicXor},
      {"ClipPlanes", "clip planes 0 to 7 on", &ClipPlanes},
      {"PixelStore", "pack and unpack row length, skips, image height and alignment set",
       &PixelStore},
      {"MultisampleCoverage",
       "alpha to coverage, alpha to one, sample coverage 0 and sample mask 0",
       &MultisampleCoverage},
      {"OtherBuffers", "array, uniform, copy-read and copy-write buffers bound", &OtherBuffers},
      {"EngineLeftovers",
       "a 3D engine's leftovers (depth clamp, polygon offset, primitive restart, ...)",
       &EngineLeftovers},
      {"AllAtOnce", "all of the above at once", &AllAtOnce},
  };
  return rows;
}

// Skips its own row, which would otherwise recurse without end. The rows run in table order, so
// where two set the same field the later one wins, and a new row joins in by itself.
void AllAtOnce(HostGlState& s, const LeftoverObjects& o) {
  for (const DirtyHostState& row : Rows())
    if (row.dress != &AllAtOnce) row.dress(s, o);
}

}  // namespace

bool LeftoverObjects::Create(std::string* error) {
  // Frees the objects of an earlier Create. It comes before the bindings are saved, because
  // deleting a bound object unbinds it and a name saved earlier could no longer be bound.
  Release();
  // Its destructor restores the bindings on the failure return too.
  CreationBindings keep;
  program = LinkProgram();
  glGenVertexArrays(1, &vertexArray);
  glGenTextures(2, textures);
  for (GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glGenBuffers(1, &buffer);
  // This target is used for no drawing or upload, so the host's array and pixel buffer bindings
  // stay untouched.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  glBufferData(GL_COPY_WRITE_BUFFER, 64, nullptr, GL_STREAM_DRAW);
  if (program == 0 || vertexArray == 0 || textures[0] == 0 || textures[1] == 0 || sampler == 0 ||
      buffer == 0) {
    if (error) *error = "GL refused the host's own program, vertex array, textures or buffers";
    Release();
    return false;
  }
  return true;
}

void LeftoverObjects::Release() {
  if (program != 0) glDeleteProgram(program);
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  for (GLuint& texture : textures)
    if (texture != 0) glDeleteTextures(1, &texture);
  if (sampler != 0) glDeleteSamplers(1, &sampler);
  if (buffer != 0) glDeleteBuffers(1, &buffer);
  // Zeroed names make a second Release harmless and let Create start from nothing.
  program = vertexArray = sampler = buffer = 0;
  textures[0] = textures[1] = 0;
}

const std::vector<DirtyHostState>& DirtyHostStates() { return Rows(); }

PictureDifference ComparePictures(const SessionPictures& a, const SessionPictures& b,
                                  int tolerance) {
  PictureDifference d;
  const std::size_t frames = std::min(a.size(), b.size());
  for (std::size_t f = 0; f < frames; ++f) {
    // Rounds down to whole pixels: 10 bytes are compared as 8, that is two pixels. Sizes that
    // differ are cut to the shorter frame.
    const std::size_t bytes = std::min(a[f].size(), b[f].size()) / 4 * 4;
    for (std::size_t i = 0; i < bytes; i += 4) {
      ++d.pixels;
      bool differs = false;
      // Stops at the first channel over the limit, so a pixel counts once. With a tolerance of 12,
      // a difference of 12 passes and 13 counts.
      for (std::size_t c = 0; c < 4 && !differs; ++c)
        differs = std::abs(int{a[f][i + c]} - int{b[f][i + c]}) > tolerance;
      if (!differs) continue;
      ++d.differing;
      // 0 means none found yet, so a difference in the very first frame is stored as 1.
      if (d.firstFrame == 0) d.firstFrame = static_cast<int>(f) + 1;
    }
  }
  return d;
}

}  // namespace host_emulator
