// ShaderProgram: sharing through the program cache, diagnostics, failure rules and uniforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/gl/shader_program.h"
#include "base/gl/shader_program_inspection.h"
#include "tests/support/float_draw.h"
#include "tests/support/gl_assertions.h"
#include "tests/support/gl_test.h"
#include "tests/support/host_output.h"
#include "tests/support/test_shaders.h"

namespace {

using ffglex::ProgramCacheEntryCount;
using ffglex::ProgramCacheHolderCountOf;
using ffglex::ShaderProgram;
using qortest::CurrentTestName;
using qortest::DrawToFloatTarget;
using qortest::FragmentShader;
using qortest::PassVertexShader;

// Every pixel of a draw must be this colour.
void ExpectAllPixels(const std::vector<float>& pixels, float r, float g, float b, float a) {
  // A fatal assertion in this helper ends only the helper, so the calling test goes on. Stopping
  // at the first wrong component keeps the output short, and i / 4 turns the component index into
  // a pixel number. ASSERT_FLOAT_EQ allows a few units in the last place.
  ASSERT_FALSE(pixels.empty());
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_FLOAT_EQ(pixels[i + 0], r) << "pixel " << i / 4;
    ASSERT_FLOAT_EQ(pixels[i + 1], g) << "pixel " << i / 4;
    ASSERT_FLOAT_EQ(pixels[i + 2], b) << "pixel " << i / 4;
    ASSERT_FLOAT_EQ(pixels[i + 3], a) << "pixel " << i / 4;
  }
}

// The four components are exact in binary and all different, so rounding plays no part and swapped
// channels would show.
std::string ConstantFragment(const std::string& tag) {
  return FragmentShader(tag, "", "vec4(0.25, 0.5, 0.75, 1.0)");
}

// Counts line breaks; a single diagnostic line is its text plus exactly one break at the end.
int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ShaderProgram, IdenticalTextsInOneContextShareOneProgram) {
  QOR_REQUIRE_GL();
  const std::string vertex = PassVertexShader(CurrentTestName());
  const std::string fragment = ConstantFragment(CurrentTestName());
  // Other programs may already be in the cache, so the tests compare with the count at their start
  // and do not expect fixed totals.
  const size_t entriesBefore = ProgramCacheEntryCount();

  qortest::HostOutput host;
  host.Bind();
  const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
  ShaderProgram a, b;
  ASSERT_TRUE(a.Compile(vertex, fragment));
  // The first compile builds the program and adds an entry; this one must find that entry and only
  // add a holder. The state comparison around both covers building as well as sharing.
  ASSERT_TRUE(b.Compile(vertex, fragment));
  const host_emulator::HostGlState after = host_emulator::CaptureHostGlState();
  EXPECT_TRUE(qortest::SameHostGlState(before, after));
  host.Release();

  // Kept because the getter gives 0 once the instance is released, while GL is asked about the
  // program until the end of the test.
  const GLuint name = a.GetProgramName();
  ASSERT_NE(name, 0u);
  EXPECT_EQ(b.GetProgramName(), name);
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore + 1);
  EXPECT_EQ(ProgramCacheHolderCountOf(a), 2);
  EXPECT_EQ(ProgramCacheHolderCountOf(b), 2);

  // Takes the holder count from 2 to 1. The program must survive for the other instance, and the
  // draw below shows that it is still usable.
  a.Release();
  EXPECT_FALSE(a.IsReady());
  EXPECT_EQ(a.GetProgramName(), 0u);
  EXPECT_TRUE(b.IsReady());
  EXPECT_EQ(glIsProgram(name), GL_TRUE);
  EXPECT_EQ(ProgramCacheHolderCountOf(b), 1);
  ExpectAllPixels(DrawToFloatTarget(b), 0.25f, 0.5f, 0.75f, 1.0f);

  // The last holder is gone, so both the GL program and its cache entry must disappear.
  b.Release();
  EXPECT_EQ(glIsProgram(name), GL_FALSE);
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderProgram, DifferentTextsGetDifferentPrograms) {
  QOR_REQUIRE_GL();
  const std::string vertex = PassVertexShader(CurrentTestName());
  ShaderProgram a, b;
  ASSERT_TRUE(a.Compile(vertex, FragmentShader(CurrentTestName(), "", "vec4(1.0)")));
  // The vertex text is the same for both, so the fragment text alone has to keep the entries
  // apart.
  ASSERT_TRUE(b.Compile(vertex, FragmentShader(CurrentTestName(), "", "vec4(0.5)")));
  EXPECT_NE(a.GetProgramName(), b.GetProgramName());
  EXPECT_EQ(ProgramCacheHolderCountOf(a), 1);
  ExpectAllPixels(DrawToFloatTarget(a), 1, 1, 1, 1);
  ExpectAllPixels(DrawToFloatTarget(b), 0.5f, 0.5f, 0.5f, 0.5f);
  a.Release();
  b.Release();
}

TEST(ShaderProgram, SameTextsInTwoContextsGiveTwoPrograms) {
  QOR_REQUIRE_GL();
  std::string error;
  // Kept so that this context can be made current again after the second one has taken its place.
  host_emulator::GlContext* first = qortest::SharedGlContext(&error);
  const std::string vertex = PassVertexShader(CurrentTestName());
  const std::string fragment = ConstantFragment(CurrentTestName());
  const size_t entriesBefore = ProgramCacheEntryCount();

  ShaderProgram inFirst, inSecond;
  ASSERT_TRUE(inFirst.Compile(vertex, fragment));
  const GLuint firstName = inFirst.GetProgramName();

  // Create also makes the new context current; the compile below depends on that, as there is no
  // MakeCurrent in between.
  std::unique_ptr<host_emulator::GlContext> second = host_emulator::GlContext::Create(&error);
  ASSERT_NE(second, nullptr) << error;
  ASSERT_TRUE(inSecond.Compile(vertex, fragment));
  // The texts are equal, yet there are two entries with one holder each, so the context is part of
  // what identifies a program.
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore + 2);
  EXPECT_EQ(ProgramCacheHolderCountOf(inFirst), 1);
  EXPECT_EQ(ProgramCacheHolderCountOf(inSecond), 1);
  // The fresh context has built nothing else: its program must be its own.
  EXPECT_EQ(glIsProgram(inSecond.GetProgramName()), GL_TRUE);
  ExpectAllPixels(DrawToFloatTarget(inSecond), 0.25f, 0.5f, 0.75f, 1.0f);

  // Released while the other context is current: the name (which may well equal the first
  // context's) must not be deleted there.
  ASSERT_TRUE(first->MakeCurrent());
  inSecond.Release();
  // The entry goes even though its own context is not current. Only the first context's entry
  // remains.
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore + 1);
  EXPECT_EQ(glIsProgram(firstName), GL_TRUE);
  ExpectAllPixels(DrawToFloatTarget(inFirst), 0.25f, 0.5f, 0.75f, 1.0f);
  inFirst.Release();
  EXPECT_EQ(glIsProgram(firstName), GL_FALSE);
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore);
  // Destroyed while the first context is current and after its program was released. The first
  // context is then made current once more, because it is shared with other tests.
  second.reset();
  ASSERT_TRUE(first->MakeCurrent());
}

// The three texts go to Compile as they are, and a null geometry means that there is no such
// stage. The prefix is what the diagnostic must begin with.
struct StageErrorCase {
  const char* stage;
  const char* vertex;
  const char* geometry;
  const char* fragment;
  const char* prefix;
};

constexpr const char* kGoodVertex =
    "#version 410 core\n"
    "layout(location = 0) in vec4 vPosition;\n"
    "void main() { gl_Position = vPosition; }\n";
constexpr const char* kGoodFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(1.0); }\n";
// Passes each triangle through unchanged, so it compiles and leaves the error to the fragment
// stage in the case that uses it.
constexpr const char* kGoodGeometry =
    "#version 410 core\n"
    "layout(triangles) in;\n"
    "layout(triangle_strip, max_vertices = 3) out;\n"
    "void main() {\n"
    "  for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
    "  EndPrimitive();\n"
    "}\n";

// Each entry has one syntax error, in the stage it is named after: an operator without its right
// operand, or a missing semicolon. The other stages are valid, so the prefix can only come from
// the broken one.
const StageErrorCase kStageErrors[] = {
    {"vertex", "#version 410 core\nvoid main() { gl_Position = vec4(1.0) +; }\n", nullptr,
     kGoodFragment, "Vertex Shader error: "},
    {"geometry", kGoodVertex,
     "#version 410 core\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
     "void main() { EmitVertex() }\n",
     kGoodFragment, "Geometry Shader error: "},
    {"fragment", kGoodVertex, kGoodGeometry,
     "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n",
     "Fragment Shader error: "},
};

TEST(ShaderProgram, CompileErrorWritesOneLineWithTheStagePrefix) {
  QOR_REQUIRE_GL();
  for (const StageErrorCase& c : kStageErrors) {
    SCOPED_TRACE(c.stage);
    const size_t entriesBefore = ProgramCacheEntryCount();
    ShaderProgram program;
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call alone, so the text examined below is what
    // Compile wrote.
    const bool compiled = program.Compile(c.vertex, c.geometry, c.fragment);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(compiled);
    EXPECT_FALSE(program.IsReady());
    EXPECT_EQ(program.GetProgramName(), 0u);
    // A failed build must not leave an entry that a later compile of the same texts could find.
    EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore);
    // A GL log can itself contain line breaks; the count of 1 means that they must not reach the
    // output.
    EXPECT_EQ(CountLines(output), 1) << output;
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: 0 on a match, npos otherwise.
    EXPECT_EQ(output.rfind(c.prefix, 0), 0u) << output;
    // The 1 stands for the final line break. "Vertex Shader error: " has 21 characters, so output
    // of 22 or fewer would carry no text from GL.
    EXPECT_GT(output.size(), std::string(c.prefix).size() + 1) << "the GL log is missing";
    EXPECT_EQ(output.back(), '\n');
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderProgram, LinkErrorWritesOneFragmentLineAndLeavesTheProgramEmpty) {
  QOR_REQUIRE_GL();
  ShaderProgram program;
  ASSERT_TRUE(
      program.Compile(PassVertexShader(CurrentTestName()), ConstantFragment(CurrentTestName())));
  // Noted before the failing compile, since the instance reports no program afterwards and GL has
  // to be asked about this name.
  const GLuint previous = program.GetProgramName();

  // The stage compiles on its own; only linking finds that the function has no body.
  const std::string fragment =
      "#version 410 core\n"
      "vec4 declaredButNeverDefined(vec2 p);\n"
      "in vec2 uv;\n"
      "out vec4 fragColor;\n"
      "void main() { fragColor = declaredButNeverDefined(uv); }\n";
  ::testing::internal::CaptureStdout();
  const bool compiled = program.Compile(PassVertexShader(CurrentTestName()), fragment);
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(compiled);
  EXPECT_FALSE(program.IsReady());
  EXPECT_EQ(CountLines(output), 1) << output;
  // A link error belongs to no single stage, but it is reported under the fragment prefix.
  EXPECT_EQ(output.rfind("Fragment Shader error: ", 0), 0u) << output;
  EXPECT_GT(output.size(), std::string("Fragment Shader error: ").size() + 1);
  // The program held before the failed compile was released, not leaked.
  EXPECT_EQ(glIsProgram(previous), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// emptyVertex selects which of the two required stages is missing; the other one gets a valid
// text.
struct MissingTextCase {
  const char* what;
  bool emptyVertex;
  const char* text;  // the text given for the missing stage
};

TEST(ShaderProgram, MissingVertexOrFragmentTextFailsWithoutTouchingTheProgram) {
  QOR_REQUIRE_GL();
  const std::string vertex = PassVertexShader(CurrentTestName());
  const std::string fragment = ConstantFragment(CurrentTestName());
  const MissingTextCase cases[] = {
      {"empty vertex", true, ""},
      {"null vertex", true, nullptr},
      {"empty fragment", false, ""},
      {"null fragment", false, nullptr},
  };
  for (const MissingTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderProgram program;
    // The instance holds a working program first, so that the checks can show whether the refused
    // call disturbed it.
    ASSERT_TRUE(program.Compile(vertex, fragment));
    const GLuint name = program.GetProgramName();
    const int holders = ProgramCacheHolderCountOf(program);
    ::testing::internal::CaptureStdout();
    // Uses the overload that takes C strings, because a null text cannot be passed as a
    // std::string. The null in the middle means no geometry stage and is not the fault being
    // tested.
    const bool compiled = c.emptyVertex ? program.Compile(c.text, nullptr, fragment.c_str())
                                        : program.Compile(vertex.c_str(), nullptr, c.text);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(compiled);
    // Nothing is written for a missing text, unlike a compile or link error.
    EXPECT_TRUE(output.empty()) << output;
    // A link error drops the program held before, as the test above shows. A missing text must
    // leave it in place, with the same name and number of holders, and able to draw.
    EXPECT_TRUE(program.IsReady());
    EXPECT_EQ(program.GetProgramName(), name);
    EXPECT_EQ(ProgramCacheHolderCountOf(program), holders);
    ExpectAllPixels(DrawToFloatTarget(program), 0.25f, 0.5f, 0.75f, 1.0f);
    program.Release();
  }
}

TEST(ShaderProgram, UnknownUniformIsMinusOneAndSettingItChangesNothing) {
  QOR_REQUIRE_GL();
  ShaderProgram program;
  ASSERT_TRUE(program.Compile(PassVertexShader(CurrentTestName()),
                              FragmentShader(CurrentTestName(), "uniform vec4 color;", "color")));
  EXPECT_EQ(program.GetUniformLocation("noSuchUniform"), -1);
  EXPECT_EQ(program.GetUniformLocation("noSuchUniform"), -1);  // now from the cache
  EXPECT_EQ(program.GetUniformLocation(nullptr), -1);
  EXPECT_GE(program.GetUniformLocation("color"), 0);

  // The known uniform is set first and the unknown names after it. If one of those calls reached
  // the real uniform, its 9s would replace the colour expected below.
  const auto pixels = DrawToFloatTarget(program, [](ShaderProgram& p) {
    p.SetVec4("color", 0.125f, 0.25f, 0.5f, 1.0f);
    p.SetVec4("noSuchUniform", 9, 9, 9, 9);
    p.SetFloat("noSuchUniform", 9);
    p.SetVec2("noSuchUniform", 9, 9);
    p.SetVec3("noSuchUniform", 9, 9, 9);
    p.SetInt("noSuchUniform", 9);
    p.SetFloat(nullptr, 9);
  });
  ExpectAllPixels(pixels, 0.125f, 0.25f, 0.5f, 1.0f);
  // Without any program bound, an unknown name must not raise a GL error either.
  program.SetFloat("noSuchUniform", 1.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  program.Release();
  EXPECT_EQ(program.GetUniformLocation("color"), -1) << "no program, no location";
}

// expression turns the uniform into the output colour and set is run for the draw, so expected is
// the result of both together.
struct SetterCase {
  const char* what;
  const char* uniforms;
  const char* expression;
  std::function<void(ShaderProgram&)> set;
  float expected[4];
};

TEST(ShaderProgram, SettersReachTheirUniforms) {
  QOR_REQUIRE_GL();
  // The expressions combine components so that a swapped or lost argument shows: for SetVec2, v.y
  // - v.x is -2.25 - 1.5 = -3.75. Negative and large values are usable because the draw goes to a
  // float target.
  const SetterCase cases[] = {
      {"SetFloat",
       "uniform float f;",
       "vec4(f, -f, 2.0 * f, 1.0)",
       [](ShaderProgram& p) { p.SetFloat("f", 0.375f); },
       {0.375f, -0.375f, 0.75f, 1.0f}},
      {"SetVec2",
       "uniform vec2 v;",
       "vec4(v, v.y - v.x, 1.0)",
       [](ShaderProgram& p) { p.SetVec2("v", 1.5f, -2.25f); },
       {1.5f, -2.25f, -3.75f, 1.0f}},
      {"SetVec3",
       "uniform vec3 v;",
       "vec4(v, 7.0)",
       [](ShaderProgram& p) { p.SetVec3("v", 3.0f, 1e5f, -0.0625f); },
       {3.0f, 1e5f, -0.0625f, 7.0f}},
      {"SetVec4",
       "uniform vec4 v;",
       "v",
       [](ShaderProgram& p) { p.SetVec4("v", -1.0f, 0.5f, 123456.0f, 0.001f); },
       {-1.0f, 0.5f, 123456.0f, 0.001f}},
      {"SetInt",
       "uniform int n;",
       "vec4(float(n), float(n * 2), float(-n), 1.0)",
       [](ShaderProgram& p) { p.SetInt("n", 37); },
       {37.0f, 74.0f, -37.0f, 1.0f}},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderProgram program;
    ASSERT_TRUE(program.Compile(PassVertexShader(CurrentTestName()),
                                FragmentShader(CurrentTestName(), c.uniforms, c.expression)));
    ExpectAllPixels(DrawToFloatTarget(program, c.set), c.expected[0], c.expected[1], c.expected[2],
                    c.expected[3]);
    program.Release();
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderProgram, SamplerUnitSetByIntIsTheOneSampled) {
  QOR_REQUIRE_GL();
  ShaderProgram program;
  ASSERT_TRUE(program.Compile(
      PassVertexShader(CurrentTestName()),
      FragmentShader(CurrentTestName(), "uniform sampler2D s;", "texture(s, vec2(0.5))")));
  // Unit 0 and unit 3 hold different colours; the sampler must read unit 3.
  GLuint textures[2];
  glGenTextures(2, textures);
  const float colours[2][4] = {{1, 0, 0, 1}, {0, 0.5f, 1, 0.25f}};
  // Each texture is a single texel, so sampling its centre returns exactly the colour given here.
  for (int i = 0; i < 2; ++i) {
    glActiveTexture(i == 0 ? GL_TEXTURE0 : GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, colours[i]);
    // No mipmaps are uploaded, and with GL's default minifying filter the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  }
  glActiveTexture(GL_TEXTURE0);
  // A sampler uniform takes the unit's index, 3, and not the enum GL_TEXTURE3. Reading unit 0 by
  // mistake would give red.
  ExpectAllPixels(DrawToFloatTarget(program, [](ShaderProgram& p) { p.SetInt("s", 3); }), 0, 0.5f,
                  1, 0.25f);
  // Both units are cleared and unit 0 is left active, so that later tests in this context do not
  // inherit these bindings.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(2, textures);
  program.Release();
}

TEST(ShaderProgram, RecompileForgetsCachedUniformLocations) {
  QOR_REQUIRE_GL();
  ShaderProgram program;
  ASSERT_TRUE(program.Compile(PassVertexShader(CurrentTestName()),
                              FragmentShader(CurrentTestName(), "uniform vec4 color;", "color")));
  // This lookup puts a valid location into the instance's cache. The next program has no such
  // uniform, so an answer other than -1 after the recompile would be the old location.
  ASSERT_GE(program.GetUniformLocation("color"), 0);
  ASSERT_TRUE(program.Compile(PassVertexShader(CurrentTestName()),
                              FragmentShader(CurrentTestName(), "", "vec4(1.0)")));
  EXPECT_EQ(program.GetUniformLocation("color"), -1);
  program.Release();
}

TEST(ShaderProgram, ProgramDeletedBehindTheCacheIsNotHandedOutAgain) {
  QOR_REQUIRE_GL();
  const std::string vertex = PassVertexShader(CurrentTestName());
  const std::string fragment = ConstantFragment(CurrentTestName());
  const size_t entriesBefore = ProgramCacheEntryCount();
  ShaderProgram stale, fresh;
  ASSERT_TRUE(stale.Compile(vertex, fragment));
  // Deletes the program directly in GL, so the cache still has an entry whose name no longer
  // stands for a program.
  glDeleteProgram(stale.GetProgramName());
  ASSERT_EQ(glIsProgram(stale.GetProgramName()), GL_FALSE);

  ASSERT_TRUE(fresh.Compile(vertex, fragment));
  EXPECT_EQ(glIsProgram(fresh.GetProgramName()), GL_TRUE);
  // One holder means that the new instance did not join the stale entry.
  EXPECT_EQ(ProgramCacheHolderCountOf(fresh), 1);
  // The stale entry stays as long as its instance holds it, so the same texts now have two entries
  // in one context.
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore + 2);

  // Dropping the stale entry must not free the new program, even if GL reused the name.
  stale.Release();
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore + 1);
  EXPECT_EQ(glIsProgram(fresh.GetProgramName()), GL_TRUE);
  ExpectAllPixels(DrawToFloatTarget(fresh), 0.25f, 0.5f, 0.75f, 1.0f);
  fresh.Release();
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore);
}

TEST(ShaderProgram, TransformFeedbackVaryingsAllowAProgramWithoutFragmentStage) {
  QOR_REQUIRE_GL();
  // The test's name in a comment makes this text its own, so the cache cannot match it with a
  // program of another test.
  const std::string vertex =
      "#version 410 core\n"
      "// " +
      CurrentTestName() +
      "\n"
      "layout(location = 0) in vec4 vPosition;\n"
      "out vec4 captured;\n"
      "void main() { captured = vPosition * 2.0; gl_Position = vPosition; }\n";
  ShaderProgram withoutVaryings;
  // With neither a fragment text nor varyings the program could produce nothing, and Compile
  // refuses it.
  EXPECT_FALSE(withoutVaryings.Compile(vertex.c_str(), nullptr, nullptr));

  ShaderProgram withVaryings;
  // Must come before Compile, because GL takes the varyings into account only when a program is
  // linked.
  withVaryings.SetTransformFeedbackVaryings({"captured"});
  ASSERT_TRUE(withVaryings.Compile(vertex.c_str(), nullptr, nullptr));
  GLint varyings = 0;
  // Read from the linked program, which shows that the name really reached GL.
  glGetProgramiv(withVaryings.GetProgramName(), GL_TRANSFORM_FEEDBACK_VARYINGS, &varyings);
  EXPECT_EQ(varyings, 1);

  // The varyings are part of what makes two programs the same.
  const std::string fragment = ConstantFragment(CurrentTestName());
  ShaderProgram plain, capturing;
  capturing.SetTransformFeedbackVaryings({"captured"});
  ASSERT_TRUE(plain.Compile(vertex, fragment));
  ASSERT_TRUE(capturing.Compile(vertex, fragment));
  // The texts are identical and only the varyings differ. Sharing one program here would give one
  // instance the wrong capture setup.
  EXPECT_NE(plain.GetProgramName(), capturing.GetProgramName());
  withVaryings.Release();
  plain.Release();
  capturing.Release();
}

// Instances on two host threads, each with its own context, compiling the same texts at the
// same time: every compile succeeds with a program of its own context and the cache ends empty.
TEST(ShaderProgram, ConcurrentCompilesInTwoContextsKeepTheCacheConsistent) {
  QOR_REQUIRE_GL();
  const size_t entriesBefore = ProgramCacheEntryCount();
  const std::string vertex = PassVertexShader(CurrentTestName());
  const std::string fragment = ConstantFragment(CurrentTestName());
  // Both workers count into this. The total is checked on the main thread after the joins, so no
  // assertion runs in a worker.
  std::atomic<int> failures{0};
  auto worker = [&] {
    std::string error;
    // Created inside the worker because a GL context is current per thread; each thread then
    // compiles in its own.
    auto context = host_emulator::GlContext::Create(&error);
    if (!context) {
      ++failures;
      return;
    }
    // Both instances are released at the end of a round, so the next round has to build again.
    // Adding and removing entries can thus overlap with the other thread several times.
    for (int round = 0; round < 4; ++round) {
      ShaderProgram a, b;
      if (!a.Compile(vertex, fragment) || !b.Compile(vertex, fragment)) ++failures;
      // Instances on one thread must share a program, and that program must exist in this thread's
      // context. A name from the other context might not.
      if (a.GetProgramName() != b.GetProgramName() || glIsProgram(a.GetProgramName()) != GL_TRUE)
        ++failures;
      a.Release();
      b.Release();
    }
    // Detaches the context from this thread before it is destroyed at the end of the worker.
    host_emulator::GlContext::ClearCurrent();
  };
  std::thread one(worker), two(worker);
  // The workers use this function's locals by reference, so both must have finished before the
  // results are read and the locals go away.
  one.join();
  two.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ProgramCacheEntryCount(), entriesBefore);
}

}  // namespace
