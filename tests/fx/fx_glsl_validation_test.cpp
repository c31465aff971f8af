// Every program text the framework generates passes the reference GLSL compiler as
// "#version 410 core": a lenient driver accepts what a strict one (macOS) rejects.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/snippets.h"
#include "effects/flame/vell_emberlattix.h"
#include "embedded/flame.h"
#include "fx/debris/debris_programs.h"
#include "fx/fx_assembly.h"
#include "fx/pass_program_table.h"
#include "tests/fx/effect_programs.h"
#include "tests/fx/library_tour_effect.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using qor::testing::Concat;
using qor::testing::EffectFragmentProgram;
using qor::testing::FlameParameterNames;
using qor::testing::StandardFxParameterNames;

struct Verdict {
  bool ok = false;
  std::string log;
};

// Writes the text to a file and runs glslangValidator on it for the given stage. Files are named
// after the running test, since CTest runs test cases in parallel processes.
Verdict Validate(const std::string& text, const char* stage, const std::string& label = "") {
  static int counter = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() / "qor_glsl_validation";
  fs::create_directories(dir);
  const std::string stem =
      std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(counter++);
  const fs::path source = dir / (stem + ".glsl");
  const fs::path log = dir / (stem + ".log");
  {
    std::ofstream out(source, std::ios::binary);
    out << text;
  }
  const std::string command = std::string("\"") + QOR_GLSLANG_VALIDATOR + "\" -S " + stage + " \"" +
                              source.string() + "\" > \"" + log.string() + "\" 2>&1";
  const int status = std::system(command.c_str());
  // QOR_GLSL_DUMP_DIR=<folder> keeps every validated text there, to read or diff the programs.
  if (const char* dump = std::getenv("QOR_GLSL_DUMP_DIR"); dump && *dump) {
    fs::create_directories(dump);
    std::string name = label.empty() ? stem : label;
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    fs::copy_file(source, fs::path(dump) / (name + "." + stage + ".glsl"),
                  fs::copy_options::overwrite_existing);
  }
  Verdict v;
  v.ok = status == 0;
  {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    v.log = ss.str();
  }
  fs::remove(source);
  fs::remove(log);
  return v;
}

// Keeps a rejected program where it can be looked at.
std::string KeepForInspection(const std::string& text, const std::string& what) {
  std::string name;
  for (char c : what) name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  const fs::path path = fs::temp_directory_path() / "qor_glsl_validation" / (name + ".glsl");
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path.string();
}

class GlslValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QOR_GLSLANG_VALIDATOR).empty())
      GTEST_SKIP() << "glslangValidator not found (Debian package glslang-tools)";
  }
  static void ExpectValid(const std::string& text, const char* stage, const std::string& what) {
    const Verdict v = Validate(text, stage, what);
    EXPECT_TRUE(v.ok) << what << ":\n"
                      << v.log << "\n(program kept in " << KeepForInspection(text, what) << ")";
  }
};

std::string FlameProgram(const std::string& body) {
  return EffectFragmentProgram(Concat(FlameParameterNames(), StandardFxParameterNames(true, true)),
                               body);
}

TEST_F(GlslValidation, TourEffectMainBodyForEverySwitchCombination) {
  for (int bits = 0; bits < 8; ++bits) {
    const fx::MainBodySwitches s{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    const std::string program =
        EffectFragmentProgram(Concat({"Tint"}, StandardFxParameterNames(s.motionReveal, s.make3D)),
                              fx::AssembleMainBody(qor::testing::LibraryTourEffectSource(), s));
    ExpectValid(program, "frag", "main body, switches " + std::to_string(bits));
  }
}

TEST_F(GlslValidation, TourEffectPreAndStateBodies) {
  const auto params = Concat({"Tint"}, StandardFxParameterNames(true, false));
  ExpectValid(
      EffectFragmentProgram(params, fx::AssemblePreBody(qor::testing::LibraryTourEffectSource())),
      "frag", "PRE body");
  ExpectValid(
      EffectFragmentProgram(params, fx::AssembleStateBody(qor::testing::LibraryTourEffectSource())),
      "frag", "STATE body");
}

TEST_F(GlslValidation, FlameBodies) {
  const fx::MainBodySwitches s{fx::WantsGenericInertia(embedded::flame), true, true};
  ExpectValid(FlameProgram(fx::AssembleMainBody(embedded::flame, s)), "frag", "flame main");
  // The flame's own bodies as the instance assembles them: main and the lean main.
  const Vell_Emberlattix flame;
  ExpectValid(FlameProgram(flame.GetFragmentSource()), "frag", "flame instance main");
  ASSERT_FALSE(flame.GetLeanSource().empty());
  ExpectValid(FlameProgram(flame.GetLeanSource()), "frag", "flame lean main");
  ExpectValid(FlameProgram(fx::AssembleStateBody(embedded::flame)), "frag", "flame STATE");
  // The flame defines no fxPre, so only an effect that does gets a PRE body; with a stand-in
  // fxPre appended the rest of the flame text still compiles in that body.
  ExpectValid(FlameProgram(fx::AssemblePreBody(std::string(embedded::flame) +
                                               "\nvec4 fxPre(vec2 uv) { return fxState(uv); }\n")),
              "frag", "flame PRE");
}

TEST_F(GlslValidation, VertexStages) {
  ExpectValid(std::string(fx::PassVertexShaderText()), "vert", "pass vertex shader");
  ExpectValid(qor::testing::EffectVertexShader(), "vert", "effect vertex shader");
  // The framework's own, which can draw the main pass tile by tile, and the fragment stage that
  // fills the empty tiles.
  ExpectValid(std::string(fx::EffectVertexText()), "vert", "framework effect vertex shader");
}

TEST_F(GlslValidation, PassPrograms) {
  for (fx::PassProgram p : fx::kAllPassPrograms)
    ExpectValid(std::string(fx::PassFragmentText(p)), "frag", fx::PassProgramName(p));
}

TEST_F(GlslValidation, DebrisPrograms) {
  for (fx::DebrisProgram p : fx::kAllDebrisPrograms) {
    const int shapes = p == fx::DebrisProgram::kRender ? fx::kDebrisShapeCount : 1;
    for (int shape = 0; shape < shapes; ++shape)
      ExpectValid(std::string(fx::DebrisFragmentText(p, shape)), "frag",
                  std::string(fx::DebrisProgramName(p)) + " " + std::to_string(shape));
    // The framework's pass vertex shader is checked with the passes; the render's own here.
    if (fx::DebrisVertexText(p) != fx::PassVertexShaderText())
      ExpectValid(std::string(fx::DebrisVertexText(p)), "vert", fx::DebrisProgramName(p));
  }
}

// Each snippet alone and all together, included by the plugin base into an effect without
// parameters, with a main that calls every function so that overload resolution is checked too.
TEST_F(GlslValidation, Snippets) {
  const auto& table = SnippetTable();
  const std::string uses[] = {
      "void main() { fragColor = vec4(random(uvec2(3u, 4u)), random3(uvec3(1u, 2u, 3u)).x, "
      "random(), 1.0); }\n",
      "void main() { vec2 v = map(vec2(0.5), vec2(0.0), vec2(2.0)) + map(vec2(1.0), vec2(0.0), "
      "vec2(2.0), vec2(1.0), vec2(3.0)); fragColor = vec4(map(0.5, 0.0, 2.0), map(5.0, 0.0, 10.0, "
      "100.0, 200.0), v); }\n",
      "void main() { vec3 m = vec3(i_uv, time); fragColor = vec4(simplex3d(m), "
      "fractal_noise(m, vec4(1.0, 0.5, 0.25, 0.125)), random3(m).x, F3 + G3); }\n",
  };
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(table.count(n), 1u);
    const std::string program = EffectFragmentProgram({}, uses[n], {n});
    EXPECT_NE(program.find(table.at(n)), std::string::npos);
    ExpectValid(program, "frag", "snippet " + std::to_string(n));
  }
  ExpectValid(EffectFragmentProgram({},
                                    "void main() { fragColor = vec4(random3(uvec3(1u)).x, "
                                    "random3(vec3(1.0)).x, map(0.2, 0.0, 1.0), "
                                    "simplex3d(vec3(0.5))); }\n",
                                    {2, 1, 0}),
              "frag", "snippets 0, 1 and 2 together");
}

// The check itself can fail: bodies that break the effect contract are rejected.
TEST_F(GlslValidation, RejectsBodiesThatBreakTheContract) {
  const auto params = Concat({"Tint"}, StandardFxParameterNames(true, true));
  const struct {
    const char* label;
    const char* source;
    const char* named;  // what the compiler's complaint names
  } broken[] = {
      {"second entry point", "void main() { fragColor = vec4(1.0); }\nvoid main() {}\n", "main"},
      {"log of a vec2 has no guarded form",
       "void main() { fragColor = vec4(log(i_uv + 1.0), 0.0, 1.0); }\n", "fxLog"},
      {"redeclared i_uv", "in vec2 i_uv;\nvoid main() { fragColor = vec4(0.0); }\n", "fxUV"},
      {"no entry point", "void mainly() { fragColor = vec4(0.0); }\n", "fxMainQor"},
  };
  for (const auto& b : broken) {
    const Verdict v = Validate(
        EffectFragmentProgram(params, fx::AssembleMainBody(b.source, {true, true, true})), "frag");
    EXPECT_FALSE(v.ok) << b.label;
    EXPECT_NE(v.log.find(b.named), std::string::npos) << b.label << ":\n" << v.log;
  }
}

}  // namespace
}  // namespace qor
