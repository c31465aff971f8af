// Every program text the shader-plugin base generates passes the reference GLSL compiler as
// "#version 410 core": the three vertex texts, and the fragment programs of an effect, a mixer
// and a source with every kind of parameter and every snippet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/effect.h"
#include "effects/flame/vell_emberlattix.h"

namespace {

namespace fs = std::filesystem;
using namespace ffglqs;

// Runs glslangValidator on the text for the stage; the log on failure. Each text gets a file of
// its own named after the test, as CTest runs test cases in parallel processes.
bool Validate(const std::string& text, const char* stage, std::string* log) {
  static int counter = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() / "qor_base_glsl_validation";
  fs::create_directories(dir);
  const std::string stem = std::string(info->test_suite_name()) + "." + info->name() + "." +
                           std::to_string(counter++) + "." + stage;
  const fs::path source = dir / (stem + ".glsl");
  const fs::path output = dir / (stem + ".log");
  std::ofstream(source, std::ios::binary) << text;
  const std::string command = std::string("\"") + QOR_GLSLANG_VALIDATOR + "\" -S " + stage + " \"" +
                              source.string() + "\" > \"" + output.string() + "\" 2>&1";
  const bool ok = std::system(command.c_str()) == 0;
  std::stringstream ss;
  ss << std::ifstream(output).rdbuf();
  *log = ss.str() + "\n--- program ---\n" + text;
  fs::remove(source);
  fs::remove(output);
  return ok;
}

class GlslValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QOR_GLSLANG_VALIDATOR).empty())
      GTEST_SKIP() << "glslangValidator not found (Debian package glslang-tools)";
  }
  static void ExpectValid(const std::string& text, const char* stage) {
    std::string log;
    EXPECT_TRUE(Validate(text, stage, &log)) << log;
  }
};

// Declares one parameter of every kind and includes every snippet.
template <typename Base>
class EveryKind : public Base {
 public:
  EveryKind() {
    this->DeclareParam(std::make_shared<Param>("Level", 0.5f));
    this->DeclareRangeParam(
        std::make_shared<ParamRange>("Scale", 1.5f, ParamRange::Range{0.0f, 2.0f}));
    this->DeclareRangeParam(std::make_shared<ParamRange>("Steps", 3, ParamRange::Range{0, 8}));
    this->DeclareRgbColorParams("Tint");
    this->DeclareHsbaColorParams("Glow");
    this->DeclareParam(std::make_shared<ParamBool>("Flag", true));
    this->DeclareParam(std::make_shared<ParamEvent>("Flash"));
    this->DeclareParam(std::make_shared<ParamTrigger>("Kick"));
    this->DeclareOptionParam(std::make_shared<ParamOption>(
        "Mode", std::vector<ParamOption::Option>{{"A", 0.0f}, {"B", 1.0f}}, 0));
    this->DeclareParam(std::make_shared<ParamText>("Caption", "x"));
    this->DeclareParam(std::make_shared<ParamFile>("Clip", std::vector<std::string>{"png"}, ""));
    this->DeclareFFTParam(std::make_shared<ParamFFT>("Spectrum", 16));
    for (int snippet = 0; snippet <= 2; ++snippet) this->IncludeSnippet(snippet);
  }
};

// A body that reads every standard uniform, every parameter uniform and one function of each
// snippet, so that nothing the base declares can be silently dropped or mistyped.
std::string BodyUsingEverything(const std::string& inputs) {
  return "void main()\n{\n"
         "  vec4 c = " +
         inputs +
         ";\n"
         "  float t = time + deltaTime + float(frame) + bpm + phase + resolution.x;\n"
         "  float p = Level + Scale + Steps + Caption + Clip + Mode;\n"
         "  vec3 tint = Tint;\n"
         "  vec4 glow = Glow;\n"
         "  bool any = Flag || Flash || Kick;\n"
         "  float r = random() + random(uvec2(3u, 4u)) + random3(uvec3(1u)).x;\n"
         "  float m = map(0.5, 0.0, 2.0) + map(5.0, 0.0, 10.0, 100.0, 200.0);\n"
         "  float n = simplex3d(vec3(t)) + fractal_noise(vec3(p), vec4(1.0)) + "
         "random3(vec3(r)).y;\n"
         "  fragColor = c * (any ? 1.0 : 0.5) + vec4(tint, 1.0) * glow * (m + n);\n"
         "}\n";
}

TEST_F(GlslValidation, VertexTexts) {
  ExpectValid(Effect().GetVertexSource(), "vert");
  ExpectValid(Mixer().GetVertexSource(), "vert");
  ExpectValid(Source().GetVertexSource(), "vert");
}

TEST_F(GlslValidation, EffectProgram) {
  EveryKind<Effect> e;
  ExpectValid(e.BuildFragmentSource(BodyUsingEverything("texture(inputTexture, i_uv)")), "frag");
}

TEST_F(GlslValidation, MixerProgram) {
  EveryKind<Mixer> m;
  ExpectValid(m.BuildFragmentSource(BodyUsingEverything(
                  "mix(texture(textureDest, i_uv_dest), texture(textureSrc, i_uv_src), mixVal)")),
              "frag");
}

TEST_F(GlslValidation, SourceProgram) {
  EveryKind<Source> s;
  ExpectValid(s.BuildFragmentSource(BodyUsingEverything("vec4(i_uv, 0.0, 1.0)")), "frag");
}

TEST_F(GlslValidation, NoParametersNoSnippets) {
  Effect e;
  ExpectValid(e.BuildFragmentSource("void main() { fragColor = texture(inputTexture, i_uv); }"),
              "frag");
}

TEST_F(GlslValidation, ShippedEffectProgram) {
  Vell_Emberlattix flame;
  ExpectValid(flame.BuildFragmentSource(flame.GetFragmentSource()), "frag");
}

// The validator must reject a broken program, or the tests above prove nothing.
TEST_F(GlslValidation, ValidatorRejectsAnUndeclaredName) {
  Effect e;
  std::string log;
  EXPECT_FALSE(Validate(e.BuildFragmentSource("void main() { fragColor = vec4(NotDeclared); }"),
                        "frag", &log));
}

}  // namespace
