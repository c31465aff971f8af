// The host's GL state check must notice every kind of state a plugin can leave changed, name it
// readably, and be able to put the host's state back. Each case below starts from a host-like state
// (draw and read framebuffers bound to two different objects, a viewport, default bindings),
// runs one deliberately misbehaving GL sequence and looks at what the check reports.
#include "tools/headless/gl_state.h"

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tools/headless/host_gl_objects.h"

namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// GL objects a misbehaving sequence can bind.
struct Objects {
  GLuint framebuffer = 0;  // complete, different from the host's two
  GLuint texture = 0;
  GLuint renderbuffer = 0;
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLuint buffer = 0;
  GLuint sampler = 0;
};

GLuint LinkTrivialProgram() {
  const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint program = glCreateProgram();
  for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);  // stays alive while attached
  }
  glLinkProgram(program);
  return program;
}

struct Misbehaviour {
  const char* name;
  std::function<void(const Objects&)> run;
  const char* expected;  // the start of the line the check must report
};

class GlStateCheck : public qortest::GlTest, public ::testing::WithParamInterface<Misbehaviour> {
 protected:
  void SetUp() override {
    qortest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(output_.Create(32, 16, qorhost::TexelFormat::kRgba8, &error)) << error;
    glGenTextures(1, &objects_.texture);
    glBindTexture(GL_TEXTURE_2D, objects_.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &objects_.framebuffer);
    glGenRenderbuffers(1, &objects_.renderbuffer);
    objects_.program = LinkTrivialProgram();
    glGenVertexArrays(1, &objects_.vertexArray);
    glGenBuffers(1, &objects_.buffer);
    glGenSamplers(1, &objects_.sampler);
    ASSERT_NE(objects_.program, 0u);

    host_ = qorhost::CaptureHostGlState();
    host_.drawFramebuffer = output_.Framebuffer();
    host_.readFramebuffer = output_.ReadFramebuffer();
    host_.viewport = {0, 0, 32, 16};
    qorhost::ApplyHostGlState(host_);
  }

  void TearDown() override {
    qorhost::HostGlState defaults;
    defaults.checkedUnits = host_.checkedUnits;
    qorhost::ApplyHostGlState(defaults);
    glDeleteFramebuffers(1, &objects_.framebuffer);
    glDeleteTextures(1, &objects_.texture);
    glDeleteRenderbuffers(1, &objects_.renderbuffer);
    glDeleteProgram(objects_.program);
    glDeleteVertexArrays(1, &objects_.vertexArray);
    glDeleteBuffers(1, &objects_.buffer);
    glDeleteSamplers(1, &objects_.sampler);
    output_.Release();
    qortest::GlTest::TearDown();
  }

  qorhost::OutputTarget output_;
  Objects objects_;
  qorhost::HostGlState host_;
};

TEST_P(GlStateCheck, ReportsExactlyTheChangedItemAndRestoresIt) {
  const qorhost::HostGlState before = qorhost::CaptureHostGlState();
  ASSERT_TRUE(qortest::SameHostGlState(host_, before)) << "the host state did not apply";

  GetParam().run(objects_);
  ASSERT_TRUE(qorhost::TakeGlErrors().empty()) << "the misbehaving sequence itself was invalid GL";
  const qorhost::HostGlState after = qorhost::CaptureHostGlState();

  const auto changes = qorhost::DescribeHostGlStateChanges(before, after);
  ASSERT_THAT(changes, SizeIs(1)) << ::testing::PrintToString(changes);
  EXPECT_THAT(changes[0], ::testing::StartsWith(GetParam().expected));

  qorhost::ApplyHostGlState(before);
  EXPECT_TRUE(qortest::SameHostGlState(before, qorhost::CaptureHostGlState()));
}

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
    {"TextureOnUnit0", [](const Objects& o) { glBindTexture(GL_TEXTURE_2D, o.texture); },
     "unit 0 texture 2D"},
    {"TextureOnUnit15RestoringTheUnit",
     [](const Objects& o) {
       glActiveTexture(GL_TEXTURE15);
       glBindTexture(GL_TEXTURE_2D, o.texture);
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
};

INSTANTIATE_TEST_SUITE_P(Misbehaviours, GlStateCheck, ::testing::ValuesIn(kMisbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlStateCheck, CapturingChangesNothingItselfEvenOnAnotherUnit) {
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, objects_.texture);
  const qorhost::HostGlState first = qorhost::CaptureHostGlState();
  EXPECT_EQ(first.activeTextureUnit, 5u);
  EXPECT_EQ(first.texture2D[5], objects_.texture);
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE5) << "capturing left another unit active";
  EXPECT_TRUE(qortest::SameHostGlState(first, qorhost::CaptureHostGlState()));
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(GlStateCheck, SeesTheHostsTwoFramebuffersApart) {
  const qorhost::HostGlState s = qorhost::CaptureHostGlState();
  EXPECT_EQ(s.drawFramebuffer, output_.Framebuffer());
  EXPECT_EQ(s.readFramebuffer, output_.ReadFramebuffer());
  EXPECT_NE(s.drawFramebuffer, s.readFramebuffer);
  EXPECT_EQ(s.checkedUnits, qorhost::kCheckedTextureUnits);
}

TEST_F(GlStateCheck, SeveralChangesAreAllReported) {
  const qorhost::HostGlState before = qorhost::CaptureHostGlState();
  glUseProgram(objects_.program);
  glViewport(0, 0, 1, 1);
  glBindVertexArray(objects_.vertexArray);
  const auto changes = qorhost::DescribeHostGlStateChanges(before, qorhost::CaptureHostGlState());
  EXPECT_THAT(changes, SizeIs(3)) << ::testing::PrintToString(changes);
  qorhost::ApplyHostGlState(before);
}

TEST_F(GlStateCheck, PendingErrorsAreTakenByNameAndCleared) {
  glEnable(0x7FFF);  // not a capability
  EXPECT_THAT(qorhost::TakeGlErrors(), ::testing::ElementsAre("GL_INVALID_ENUM"));
  EXPECT_TRUE(qorhost::TakeGlErrors().empty());
  // GL may keep one flag per kind or (like Mesa) only the first error; the first is always there.
  glViewport(0, 0, -1, -1);  // negative size
  glEnable(0x7FFF);
  const auto errors = qorhost::TakeGlErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "GL_INVALID_VALUE");
  EXPECT_TRUE(qorhost::TakeGlErrors().empty());
  EXPECT_EQ(qorhost::GlErrorName(0x1234), "GL error 0x1234");
}

}  // namespace
