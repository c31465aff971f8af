// The host's GL state check must notice every kind of state a plugin can leave changed, name it
// readably, and be able to put the host's state back. Each case below starts from a host-like state
// (draw and read framebuffers bound to two different objects, a viewport, default bindings),
// runs one deliberately misbehaving GL sequence and looks at what the check reports.
#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/host_emulator/dirty_host_states.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// GL objects a misbehaving sequence can bind: the host's own objects of a dirty host (program,
// vertex array, textures, sampler, buffer) and a framebuffer and renderbuffer besides.
struct Objects : host_emulator::LeftoverObjects {
  GLuint framebuffer = 0;  // different from the host's two
  GLuint renderbuffer = 0;
  // One texture is enough for the sequences: the first of the leftover ones.
  GLuint texture() const { return textures[0]; }
};

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores. The sequence must leave exactly one item of state
// changed and raise no GL error.
struct Misbehaviour {
  const char* name;
  std::function<void(const Objects&)> run;
  const char* expected;  // the start of the line the check must report
};

// The TEST_F cases further down use this fixture without a parameter, so SetUp and TearDown must
// not call GetParam; only the TEST_P case may.
class GlStateCheck : public qortest::GlTest, public ::testing::WithParamInterface<Misbehaviour> {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    // A failed ASSERT in the base returns only from the base's own SetUp. Without this check the
    // GL calls below would run although its preparation had failed.
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(output_.Create(32, 16, host_emulator::TexelFormat::kRgba8, &error)) << error;
    ASSERT_TRUE(objects_.Create(&error)) << error;
    // This only reserves a name; the framebuffer object comes into being when a sequence first
    // binds it.
    glGenFramebuffers(1, &objects_.framebuffer);
    glGenRenderbuffers(1, &objects_.renderbuffer);

    // Starts from what the context really reports and then replaces only the items a host sets, so
    // the remaining values are ones this driver can give back unchanged. It comes after the
    // objects are made, because their framebuffer names are needed here.
    host_ = host_emulator::CaptureHostGlState();
    host_.drawFramebuffer = output_.Framebuffer();
    host_.readFramebuffer = output_.ReadFramebuffer();
    // The same size as the output target created above.
    host_.viewport = {0, 0, 32, 16};
    // Makes the context match host_; the parameterised test checks that this worked before it
    // relies on it.
    host_emulator::ApplyHostGlState(host_);
  }

  void TearDown() override {
    // The state is replaced before anything is deleted, so that the test's objects are not deleted
    // while a sequence's bindings still stand. The number of texture units comes from host_, so it
    // agrees with what was captured.
    host_emulator::HostGlState defaults;
    defaults.checkedUnits = host_.checkedUnits;
    host_emulator::ApplyHostGlState(defaults);
    glDeleteFramebuffers(1, &objects_.framebuffer);
    glDeleteRenderbuffers(1, &objects_.renderbuffer);
    objects_.Release();
    output_.Release();
    // The base goes last, the reverse of SetUp, because the deletions above still need a current
    // GL context.
    qortest::GlTest::TearDown();
  }

  host_emulator::OutputTarget output_;
  Objects objects_;
  host_emulator::HostGlState host_;
};

TEST_P(GlStateCheck, ReportsExactlyTheChangedItemAndRestoresIt) {
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  // If the state read back already differed from the one applied, the report below could not be
  // blamed on the sequence alone.
  ASSERT_TRUE(qortest::SameHostGlState(host_, before)) << "the host state did not apply";

  GetParam().run(objects_);
  // A GL call that raises an error normally changes nothing, so a mistake in the table would
  // otherwise look like a change the check had missed. Taking the errors also clears them.
  ASSERT_TRUE(host_emulator::TakeGlErrors().empty())
      << "the misbehaving sequence itself was invalid GL";
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();

  const auto changes = host_emulator::DescribeHostGlStateChanges(before, after);
  // Exactly one line: none means the change was missed, and more than one means that the sequence
  // or the check touched something else.
  ASSERT_THAT(changes, SizeIs(1)) << ::testing::PrintToString(changes);
  // Only the start is compared, since object names are given out by the driver and cannot be
  // written in the table.
  EXPECT_THAT(changes[0], ::testing::StartsWith(GetParam().expected));

  // Restoring is tested as well: after this call a new capture must equal the one taken before the
  // sequence.
  host_emulator::ApplyHostGlState(before);
  EXPECT_TRUE(qortest::SameHostGlState(before, host_emulator::CaptureHostGlState()));
}

// The rows hold functions and run none of them here, so no GL call is made before a context
// exists. Where one call sets several values, the others are passed as they already are: the first
// blend function row gives GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO against GL_ONE, GL_ZERO, GL_ONE,
// GL_ZERO, so just the source rgb factor changes. A new row has to keep to this, or the test finds
// more than one line.
const Misbehaviour kMisbehaviours[] = {
    {"DrawFramebuffer",
     [](const Objects& o) { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, o.framebuffer); },
     "draw framebuffer"},
    {"DrawFramebufferToDefault", [](const Objects&) { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); },
     "draw framebuffer"},
    {"ReadFramebufferOnly",
     [](const Objects& o) { glBindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer); },
     "read framebuffer"},
    // Restoring only the draw binding, to both targets: the read binding is what goes wrong.
    {"RestoresDrawBindingToBoth",
     [](const Objects&) {
       GLint draw = 0;
       glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
       // GL_FRAMEBUFFER sets both bindings. The draw binding receives the name it already had, so
       // only the read binding moves; this shows because the host's two framebuffers are different
       // objects.
       glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(draw));
     },
     "read framebuffer"},
    {"Renderbuffer", [](const Objects& o) { glBindRenderbuffer(GL_RENDERBUFFER, o.renderbuffer); },
     "renderbuffer"},
    {"Viewport", [](const Objects&) { glViewport(0, 0, 480, 16); },
     "viewport (0, 0, 32, 16) -> (0, 0, 480, 16)"},
    {"ViewportOffset", [](const Objects&) { glViewport(1, 0, 32, 16); }, "viewport"},
    {"Program", [](const Objects& o) { glUseProgram(o.program); }, "program"},
    {"ActiveUnit", [](const Objects&) { glActiveTexture(GL_TEXTURE3); },
     "active texture unit 0 -> 3"},
    {"TextureOnUnit0", [](const Objects& o) { glBindTexture(GL_TEXTURE_2D, o.texture()); },
     "unit 0 texture 2D"},
    {"TextureOnUnit15RestoringTheUnit",
     [](const Objects& o) {
       glActiveTexture(GL_TEXTURE15);
       glBindTexture(GL_TEXTURE_2D, o.texture());
       // Going back to unit 0 leaves the texture as the only change; otherwise the active unit
       // would be reported as a second one.
       glActiveTexture(GL_TEXTURE0);
     },
     "unit 15 texture 2D"},
    {"Sampler", [](const Objects& o) { glBindSampler(4, o.sampler); }, "unit 4 sampler"},
    {"VertexArray", [](const Objects& o) { glBindVertexArray(o.vertexArray); }, "vertex array"},
    {"ArrayBuffer", [](const Objects& o) { glBindBuffer(GL_ARRAY_BUFFER, o.buffer); },
     "array buffer"},
    {"UniformBuffer", [](const Objects& o) { glBindBuffer(GL_UNIFORM_BUFFER, o.buffer); },
     "uniform buffer"},
    {"PixelUnpackBuffer", [](const Objects& o) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, o.buffer); },
     "pixel unpack buffer"},
    {"PixelPackBuffer", [](const Objects& o) { glBindBuffer(GL_PIXEL_PACK_BUFFER, o.buffer); },
     "pixel pack buffer"},
    {"UnpackAlignment", [](const Objects&) { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
     "unpack alignment 4 -> 1"},
    {"Blending", [](const Objects&) { glEnable(GL_BLEND); }, "blending off -> on"},
    {"DepthTest", [](const Objects&) { glEnable(GL_DEPTH_TEST); }, "depth test"},
    {"ScissorTest", [](const Objects&) { glEnable(GL_SCISSOR_TEST); }, "scissor test"},
    {"StencilTest", [](const Objects&) { glEnable(GL_STENCIL_TEST); }, "stencil test"},
    {"FaceCulling", [](const Objects&) { glEnable(GL_CULL_FACE); }, "face culling"},
    {"RasterizerDiscard", [](const Objects&) { glEnable(GL_RASTERIZER_DISCARD); },
     "rasterizer discard"},
    {"ColourMask", [](const Objects&) { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); },
     "colour write mask rgba -> rgb-"},
    // Per draw buffer: a change to one buffer names it.
    {"BlendingOnOneDrawBuffer", [](const Objects&) { glEnablei(GL_BLEND, 1); },
     "blending (draw buffer 1) off -> on"},
    {"ColourMaskOfOneDrawBuffer",
     [](const Objects&) { glColorMaski(2, GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); },
     "colour write mask (draw buffer 2) rgba -> -gba"},
    {"BlendFunction",
     [](const Objects&) { glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO); },
     "blend function source rgb GL_ONE -> GL_SRC_ALPHA"},
    {"BlendFunctionOfAlphaOnly",
     [](const Objects&) { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE); },
     "blend function destination alpha GL_ZERO -> GL_ONE"},
    {"BlendEquation", [](const Objects&) { glBlendEquationSeparate(GL_MAX, GL_FUNC_ADD); },
     "blend equation rgb GL_FUNC_ADD -> GL_MAX"},
    {"BlendColour", [](const Objects&) { glBlendColor(0.5f, 0.0f, 0.0f, 1.0f); },
     "blend colour (0, 0, 0, 0) -> (0.5, 0, 0, 1)"},
    {"ClearColour", [](const Objects&) { glClearColor(0.0f, 0.0f, 0.0f, 1.0f); },
     "clear colour (0, 0, 0, 0) -> (0, 0, 0, 1)"},
    {"LogicOp", [](const Objects&) { glLogicOp(GL_XOR); }, "logic op GL_COPY -> GL_XOR"},
    {"LogicOpSwitch", [](const Objects&) { glEnable(GL_COLOR_LOGIC_OP); },
     "colour logic op off -> on"},
    {"ScissorBox", [](const Objects&) { glScissor(1, 2, 3, 4); }, "scissor box"},
    {"CullFaceMode", [](const Objects&) { glCullFace(GL_FRONT); },
     "cull face mode GL_BACK -> GL_FRONT"},
    {"FrontFace", [](const Objects&) { glFrontFace(GL_CW); }, "front face GL_CCW -> GL_CW"},
    {"PolygonMode", [](const Objects&) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
     "polygon mode GL_FILL -> GL_LINE"},
    {"PolygonOffset", [](const Objects&) { glPolygonOffset(1.0f, 0.0f); },
     "polygon offset factor 0 -> 1"},
    {"PolygonOffsetSwitch", [](const Objects&) { glEnable(GL_POLYGON_OFFSET_FILL); },
     "polygon offset (fill) off -> on"},
    {"ProvokingVertex", [](const Objects&) { glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); },
     "provoking vertex GL_LAST_VERTEX_CONVENTION -> GL_FIRST_VERTEX_CONVENTION"},
    {"PrimitiveRestart", [](const Objects&) { glEnable(GL_PRIMITIVE_RESTART); },
     "primitive restart off -> on"},
    {"PrimitiveRestartIndex", [](const Objects&) { glPrimitiveRestartIndex(65535); },
     "primitive restart index 0 -> 65535"},
    {"PointSize", [](const Objects&) { glPointSize(3.0f); }, "point size 1 -> 3"},
    {"ProgramPointSize", [](const Objects&) { glEnable(GL_PROGRAM_POINT_SIZE); },
     "program point size off -> on"},
    {"ClipPlane", [](const Objects&) { glEnable(GL_CLIP_DISTANCE5); }, "clip distance 5 off -> on"},
    {"DepthClamp", [](const Objects&) { glEnable(GL_DEPTH_CLAMP); }, "depth clamp off -> on"},
    {"SrgbWrites", [](const Objects&) { glEnable(GL_FRAMEBUFFER_SRGB); }, "sRGB writes off -> on"},
    {"Dither", [](const Objects&) { glDisable(GL_DITHER); }, "dithering on -> off"},
    {"Multisampling", [](const Objects&) { glDisable(GL_MULTISAMPLE); }, "multisampling on -> off"},
    {"AlphaToCoverage", [](const Objects&) { glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE); },
     "alpha to coverage off -> on"},
    {"SampleCoverage", [](const Objects&) { glSampleCoverage(0.5f, GL_FALSE); },
     "sample coverage value 1 -> 0.5"},
    {"SampleMask", [](const Objects&) { glSampleMaski(0, 0x3); }, "sample mask 0xFFFFFFFF -> 0x3"},
    {"MinSampleShading", [](const Objects&) { glMinSampleShading(0.5f); },
     "minimum sample shading 0 -> 0.5"},
    {"DepthFunction", [](const Objects&) { glDepthFunc(GL_NEVER); },
     "depth function GL_LESS -> GL_NEVER"},
    {"DepthWrites", [](const Objects&) { glDepthMask(GL_FALSE); }, "depth writes on -> off"},
    {"DepthRange", [](const Objects&) { glDepthRange(0.25, 1.0); },
     "depth range (0, 1) -> (0.25, 1)"},
    {"StencilFunctionOfBackFaces",
     [](const Objects&) {
       // The value mask as it is: GL reads back all ones as the stencil bits or as 0x7FFFFFFF.
       GLint mask = 0;
       glGetIntegerv(GL_STENCIL_BACK_VALUE_MASK, &mask);
       // This call sets function, reference value and mask together. The reference stays 0 and the
       // mask is the one just read, so the function is the only item that changes.
       glStencilFuncSeparate(GL_BACK, GL_EQUAL, 0, static_cast<GLuint>(mask));
     },
     "stencil back function GL_ALWAYS -> GL_EQUAL"},
    {"StencilOperation",
     [](const Objects&) { glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR); },
     "stencil front depth-pass operation GL_KEEP -> GL_INCR"},
    {"StencilWriteMask", [](const Objects&) { glStencilMaskSeparate(GL_FRONT, 0x0F); },
     "stencil front write mask "},
    {"PackRowLength", [](const Objects&) { glPixelStorei(GL_PACK_ROW_LENGTH, 9); },
     "pack row length 0 -> 9"},
    {"UnpackSkipRows", [](const Objects&) { glPixelStorei(GL_UNPACK_SKIP_ROWS, 2); },
     "unpack skip rows 0 -> 2"},
    {"UnpackImageHeight", [](const Objects&) { glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 5); },
     "unpack image height 0 -> 5"},
    {"CopyReadBuffer", [](const Objects& o) { glBindBuffer(GL_COPY_READ_BUFFER, o.buffer); },
     "copy read buffer"},
    {"CopyWriteBuffer", [](const Objects& o) { glBindBuffer(GL_COPY_WRITE_BUFFER, o.buffer); },
     "copy write buffer"},
};

// Uses each row's name in place of an index, so a failure reads
// "Misbehaviours/GlStateCheck.ReportsExactlyTheChangedItemAndRestoresIt/Viewport".
INSTANTIATE_TEST_SUITE_P(Misbehaviours, GlStateCheck, ::testing::ValuesIn(kMisbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlStateCheck, CapturingChangesNothingItselfEvenOnAnotherUnit) {
  // GL reports the 2D texture binding of the active unit only, so a capture has to switch units to
  // read them all. Starting on unit 5 shows whether it switches back; on unit 0 a capture that
  // simply ended there would go unnoticed.
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, objects_.texture());
  const host_emulator::HostGlState first = host_emulator::CaptureHostGlState();
  EXPECT_EQ(first.activeTextureUnit, 5u);
  EXPECT_EQ(first.texture2D[5], objects_.texture());
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  // GL answers with the enum GL_TEXTURE5, while the captured state holds the plain index 5. Asking
  // GL directly keeps this check independent of the capture code.
  EXPECT_EQ(unit, GL_TEXTURE5) << "capturing left another unit active";
  EXPECT_TRUE(qortest::SameHostGlState(first, host_emulator::CaptureHostGlState()));
  // Unbinds while unit 5 is still active; with these two lines swapped, unit 0 would be cleared
  // and the texture would stay bound on unit 5.
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(GlStateCheck, SeesTheHostsTwoFramebuffersApart) {
  const host_emulator::HostGlState s = host_emulator::CaptureHostGlState();
  EXPECT_EQ(s.drawFramebuffer, output_.Framebuffer());
  EXPECT_EQ(s.readFramebuffer, output_.ReadFramebuffer());
  // The sequences that move only one framebuffer binding depend on this: with a single object in
  // both places, copying one binding to the other would change nothing.
  EXPECT_NE(s.drawFramebuffer, s.readFramebuffer);
  EXPECT_EQ(s.checkedUnits, host_emulator::kCheckedTextureUnits);
}

TEST_F(GlStateCheck, SeveralChangesAreAllReported) {
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  glUseProgram(objects_.program);
  glViewport(0, 0, 1, 1);
  glBindVertexArray(objects_.vertexArray);
  const auto changes =
      host_emulator::DescribeHostGlStateChanges(before, host_emulator::CaptureHostGlState());
  // Three calls on three separate items must give three lines. EXPECT, not ASSERT, so the state is
  // put back below even when the count is wrong.
  EXPECT_THAT(changes, SizeIs(3)) << ::testing::PrintToString(changes);
  host_emulator::ApplyHostGlState(before);
}

TEST_F(GlStateCheck, PendingErrorsAreTakenByNameAndCleared) {
  glEnable(0x7FFF);  // not a capability
  EXPECT_THAT(host_emulator::TakeGlErrors(), ::testing::ElementsAre("GL_INVALID_ENUM"));
  // The second call finds nothing, which shows that the first one removed the error as well as
  // naming it.
  EXPECT_TRUE(host_emulator::TakeGlErrors().empty());
  // GL may keep one flag per kind or (like Mesa) only the first error; the first is always there.
  glViewport(0, 0, -1, -1);  // negative size
  // Raises a second error of another kind. Whether it is kept depends on the driver, so the checks
  // below look at the first entry and do not count them.
  glEnable(0x7FFF);
  const auto errors = host_emulator::TakeGlErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "GL_INVALID_VALUE");
  EXPECT_TRUE(host_emulator::TakeGlErrors().empty());
  // A code without a known name is given as a hexadecimal number, so it still appears in a report.
  EXPECT_EQ(host_emulator::GlErrorName(0x1234), "GL error 0x1234");
}

}  // namespace
