// fx_glsl_bench: what the framework's GLSL costs on the GL of this machine, program by program.
//
// For every program the framework builds (the flame's main and STATE programs, and each pass
// program) it reports how long building it takes (compile, link and the first draw, since some
// drivers, llvmpipe among them, finish compiling only when a program first draws), and how long
// one draw takes at the
// size the pipeline draws it (main at the output size, STATE at half of it, the analysis passes
// on the 480-wide field grid). Draws are bounded by glFinish on both sides and the median of the
// measured draws is reported. Inputs are synthetic (a soft bright disc on transparent black, a
// heat buffer with a hot region), the parameters at the flame's defaults.
//
//   fx_glsl_bench [WIDTH HEIGHT [DRAWS]]     default 960 540 20
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/gl/render_target.h"
#include "base/gl/scoped_bindings.h"
#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "embedded/flame.h"
#include "fx/fx_assembly.h"
#include "fx/pass_program_table.h"
#include "tests/fx/effect_programs.h"
#include "tests/support/gl_readback.h"
#include "tools/host_emulator/gl_context.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs texel once per pixel with a pointer to that pixel's four floats, row by row. The caller
// owns the returned texture; main deletes the four it makes after the last measurement.
GLuint Texture(int w, int h, const std::function<void(int, int, float*)>& texel) {
  std::vector<float> data(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) texel(x, y, &data[(static_cast<size_t>(y) * w + x) * 4]);
  return qortest::MakeFloatTexture(w, h, data, GL_RGBA16F);
}

// Name and size are filled in at once, while the times stay 0 and ok stays false until a program
// has been built and drawn. That is how main tells a failed row from a measured one.
struct Result {
  std::string name;
  int width = 0, height = 0;
  double buildMs = 0, drawMs = 0;
  bool ok = false;
};

// Compiles the program, then draws it `draws` times into a target of the given size.
Result Measure(const std::string& name, const std::string& vertex, const std::string& fragment,
               int width, int height, int draws,
               const std::vector<std::pair<const char*, GLuint>>& textures,
               const std::function<void(ffglex::ShaderProgram&)>& uniforms) {
  Result r{name, width, height};
  ffglex::ShaderProgram program;
  // Work still queued from earlier calls is finished first, so that it is not charged to the
  // compile.
  glFinish();
  const auto t0 = Clock::now();
  if (!program.Compile(vertex, fragment)) return r;
  glFinish();
  const auto compiled = Clock::now();
  ffglex::RenderTarget target;
  ffglex::ScreenQuad quad;
  if (!target.Create(width, height, GL_RGBA16F) || !quad.Create(false)) {
    program.Release();
    return r;
  }
  std::vector<double> times;
  {
    // The inner block ends both binding scopes before the target and the program they refer to are
    // released below.
    ffglex::FramebufferBindingScope framebuffer(target.GetFramebuffer(), true);
    target.SetViewport();
    ffglex::ProgramBindingScope binding(program.GetProgramName());
    // A texture's position in the list is also its unit, and its sampler uniform gets the same
    // number: with flameTextures, inputTexture reads unit 0 and stateTex unit 3. Uniform calls act
    // on the program in use, hence the binding above.
    for (size_t i = 0; i < textures.size(); ++i) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glBindTexture(GL_TEXTURE_2D, textures[i].second);
      program.SetInt(textures[i].first, static_cast<GLint>(i));
    }
    glActiveTexture(GL_TEXTURE0);
    uniforms(program);
    glFinish();
    const auto firstStart = Clock::now();
    quad.Draw();
    glFinish();
    const auto firstEnd = Clock::now();
    for (int i = 0; i < draws + 1; ++i) {  // one more unmeasured draw
      glFinish();
      const auto start = Clock::now();
      quad.Draw();
      glFinish();
      if (i >= 1) times.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    // With 20 times the index is 10, the upper of the two middle values. The list must not be
    // empty, so draws must be at least 1, as main makes sure. drawMs has to be known before
    // buildMs, which subtracts it: a 40 ms compile, a 12 ms first draw and a 2 ms median give 50
    // ms. The max keeps a first draw faster than the median from lowering the build time.
    r.drawMs = times[times.size() / 2];
    // Building: compiling and linking, plus what the first draw took beyond an ordinary one.
    r.buildMs =
        Milliseconds(compiled - t0) + std::max(0.0, Milliseconds(firstEnd - firstStart) - r.drawMs);
    for (size_t i = 0; i < textures.size(); ++i) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  r.ok = true;
  quad.Release();
  target.Release();
  program.Release();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 960, height = 540, draws = 20;
  // A width without a height is ignored and the defaults stand. atoi yields 0 for text that is not
  // a number, which the lower bound turns into 16, so the divisions by width and height below
  // never meet a zero.
  if (argc >= 3) {
    width = std::max(16, std::atoi(argv[1]));
    height = std::max(16, std::atoi(argv[2]));
  }
  if (argc >= 4) draws = std::max(1, std::atoi(argv[3]));
  std::string error;
  auto context = host_emulator::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "fx_glsl_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", context->Description().c_str());

  // The grid keeps the output's proportions at 480 columns: 960 x 540 gives 480 * 540 / 960 = 270
  // rows. Very wide outputs are held at 16 rows.
  const int fieldH = std::max(16, static_cast<int>(std::lround(480.0 * height / width)));
  // Both offsets are divided by the height, so the disc stays round at any aspect. Its alpha is 0
  // from a distance of 0.3 outwards and reaches 1 at 0.25, because (0.3 - 0.25) * 20 = 1. The
  // colour is multiplied by alpha, so the picture is premultiplied.
  const GLuint input = Texture(width, height, [&](int x, int y, float* t) {
    const float dx = (x - width * 0.5f) / height, dy = (y - height * 0.45f) / height;
    const float a = std::clamp((0.3f - std::sqrt(dx * dx + dy * dy)) * 20.0f, 0.0f, 1.0f);
    t[0] = 0.9f * a, t[1] = 0.8f * a, t[2] = 0.7f * a, t[3] = a;
  });
  // This texture is half the output size, so width * 0.25 is its middle column. Red is 1 at the
  // centre and falls to 0 at a third of the output height away.
  const GLuint heat = Texture(width / 2, height / 2, [&](int x, int y, float* t) {
    const float dx = (x - width * 0.25f) / height, dy = (y - height * 0.3f) / height;
    t[0] = std::max(0.0f, 1.0f - 3.0f * std::sqrt(dx * dx + dy * dy)), t[1] = 0.5f, t[2] = 0,
    t[3] = 1;
  });
  // The input's disc again at the grid's scale, so that the mask lies where the subject is, with
  // an edge 0.1 wide instead of 0.05.
  const GLuint field = Texture(480, fieldH, [&](int x, int y, float* t) {
    const float dx = (x - 240.0f) / fieldH, dy = (y - fieldH * 0.45f) / fieldH;
    const float m = std::clamp((0.3f - std::sqrt(dx * dx + dy * dy)) * 10.0f, 0.0f, 1.0f);
    t[0] = m, t[1] = m, t[2] = m, t[3] = 0.5f * m;
  });
  const GLuint phys = Texture(
      480, fieldH, [](int, int, float* t) { t[0] = 0.1f, t[1] = 0, t[2] = 0.005f, t[3] = 0; });

  const auto params = qor::testing::Concat(qor::testing::FlameParameterNames(),
                                           qor::testing::StandardFxParameterNames(true, true));
  auto program = [&](const std::string& body) {
    return qor::testing::EffectFragmentProgram(params, body);
  };
  const std::string flame = qor::embedded::flame;
  auto flameUniforms = [&](int w, int h) {
    return [=](ffglex::ShaderProgram& p) {
      const std::pair<const char*, float> values[] = {
          {"Flame_Hue", 0.0f},    {"Saturations", 1.0f},  {"Contrast", 0.0f},
          {"Glow", 1.0f},         {"Size", 0.955f},       {"Speed", 0.34f},
          {"Decay", 0.0615f},     {"Smoothness", 0.335f}, {"Angle", 0.05f},
          {"Turbulance", 0.486f}, {"Complexity", 0.229f}, {"Small_Detail", 0.857f},
          {"Source", 1.0f},       {"Volume_3D", 0.0f},    {"Mix", 1.0f},
          {"Scope", 1.0f},        {"Inertia", 1.0f},      {"Luma_Key", 0.12f},
          {"Motion", 1.0f}};
      // Studio_3D is not in the list and so keeps the 0 that linking gives a uniform, which the
      // first main run relies on.
      for (const auto& [name, value] : values) p.SetFloat(name, value);
      p.SetVec2("resolution", float(w), float(h));
      p.SetVec2("maxUV", 1.0f, 1.0f);
      p.SetFloat("time", 2.0f);
      p.SetVec2("fieldTexel", 1.0f / 480, 1.0f / fieldH);
      // The heat texture has half the output's size, so one of its texels is 2 / width: 2 / 960 =
      // 1 / 480.
      p.SetVec2("stateTexel", 2.0f / width, 2.0f / height);
      p.SetFloat("stateDt", 1.0f / 60);
    };
  };

  std::vector<Result> results;
  const std::vector<std::pair<const char*, GLuint>> flameTextures = {
      {"inputTexture", input}, {"maskField", field}, {"physField", phys}, {"stateTex", heat}};
  // Both main runs share these switches and hence the same source; they differ in the Studio_3D
  // uniform alone.
  const qor::fx::MainBodySwitches switches{qor::fx::WantsGenericInertia(flame), true, true};
  results.push_back(Measure("flame main (Studio 3D off)", qor::testing::EffectVertexShader(),
                            program(qor::fx::AssembleMainBody(flame, switches)), width, height,
                            draws, flameTextures, flameUniforms(width, height)));
  results.push_back(Measure("flame main (Studio 3D 1)", qor::testing::EffectVertexShader(),
                            program(qor::fx::AssembleMainBody(flame, switches)), width, height,
                            draws, flameTextures, [&](ffglex::ShaderProgram& p) {
                              flameUniforms(width, height)(p);
                              p.SetFloat("Studio_3D", 1.0f);
                            }));
  results.push_back(Measure("flame STATE", qor::testing::EffectVertexShader(),
                            program(qor::fx::AssembleStateBody(flame)), width / 2, height / 2,
                            draws, flameTextures, flameUniforms(width, height)));
  const std::string passVertex(qor::fx::PassVertexShaderText());
  for (qor::fx::PassProgram pass : qor::fx::kAllPassPrograms) {
    // These three are drawn at the output size. A pass added to the table without being named here
    // is measured on the field grid.
    const bool inputSized = pass == qor::fx::PassProgram::kInputStabiliser ||
                            pass == qor::fx::PassProgram::kReveal ||
                            pass == qor::fx::PassProgram::kBlit;
    const int w = inputSized ? width : 480, h = inputSized ? height : fieldH;
    results.push_back(Measure(qor::fx::PassProgramName(pass), passVertex,
                              std::string(qor::fx::PassFragmentText(pass)), w, h, draws,
                              {{"inputTexture", input}, {"fieldTex", field}, {"physTex", phys}},
                              [&](ffglex::ShaderProgram& p) {
                                p.SetVec2("maxUV", 1.0f, 1.0f);
                                p.SetVec2("fieldTexel", 1.0f / 480, 1.0f / fieldH);
                                p.SetVec2("texel", 1.0f / width, 1.0f / height);
                                // One grid texel along x, so a pass that works along dir is
                                // measured in the horizontal direction.
                                p.SetVec2("dir", 1.0f / 480, 0.0f);
                                p.SetFloat("dt", 1.0f / 60);
                                p.SetFloat("warm", 1.0f);
                                p.SetFloat("amin", 0.28f);
                                p.SetFloat("aspYX", float(height) / width);
                              }));
  }
  for (GLuint t : {input, heat, field, phys}) glDeleteTextures(1, &t);

  std::printf("%-28s %11s %12s %10s\n", "program", "size", "build ms", "draw ms");
  bool allOk = true;
  for (const Result& r : results) {
    // A failed program does not hide the rows after it, but it makes the exit status 1.
    if (!r.ok) {
      std::printf("%-28s failed to build or draw\n", r.name.c_str());
      allOk = false;
      continue;
    }
    std::printf("%-28s %5dx%-5d %12.1f %10.3f\n", r.name.c_str(), r.width, r.height, r.buildMs,
                r.drawMs);
  }
  return allOk ? 0 : 1;
}
