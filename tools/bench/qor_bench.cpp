// qor_bench: how long a frame of the built plugin takes, measured the way a host sees it.
//
// The command loads the plugin module through the headless host (only plugMain is reached, as in
// a VJ application), creates one instance per output size and runs frames from a moving,
// partly transparent input picture into the host's output framebuffer, with the host clock
// advancing by 1/60 s per frame. Every frame is bounded by glFinish on both sides, so a frame's
// time is the whole GPU work it caused, not just the time to queue it. For scale, the host then
// draws the same input into the same output itself with one textured quad (what a host does with
// no effect at all), and the ratio of the two is reported.
//
// The first frames of an instance build its targets and let the temporal passes warm up; they are
// run before the measurement and not counted.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/emberlattix/command_line.h"
#include "tools/emberlattix/plugin_location.h"
#include "tools/headless/gl_context.h"
#include "tools/headless/host_gl_objects.h"
#include "tools/headless/plugin_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes a run from the command line to a printed table. One GL context, one loaded plugin and one
// passthrough program serve all output sizes, while input pictures, output target and plugin
// instance are made anew for each size. Each size runs the plugin's frames first, then the host's
// own quad over the same pictures and target, and both lists of times are reduced to mean, median
// and worst. A size that fails prints its reason in its row and turns the exit status to 1, but
// the remaining sizes still run.
struct Options {
  std::string pluginPath;
  std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}};
  int frames = 60;
  int warmupFrames = 8;
  bool powerOfTwoInput = false;
  // Applied in list order, so of two entries with the same name the later one is set last.
  std::vector<std::pair<std::string, float>> parameters;
};

// Built on the first call and kept for the process, so the returned reference stays valid. Parsing
// and the usage text both read this list and therefore agree.
const std::vector<qor::cli::OptionSpec>& Specs() {
  static const std::vector<qor::cli::OptionSpec> specs = {
      {"plugin", "PATH", "plugin module to load (default: the one built beside this command)"},
      {"size", "WxH", "output size; repeat for several (default: 1280x720 and 1920x1080)"},
      {"frames", "N", "measured frames per size (default 60)"},
      {"warmup", "N", "frames run before measuring, not counted (default 8)"},
      {"param", "NAME=VALUE", "set a parameter by name before the frames; repeatable"},
      {"pot-input", "", "allocate the input texture at power-of-two sizes, as older hosts do"},
      {"help", "", "show this text"},
  };
  return specs;
}

// Reads a number, one character and a number. "1920x1080" gives all three; "1920x" gives two and
// "1920 x 1080" has a space where the x belongs, so both are refused, as is "0x720" for its zero
// width. On failure *size keeps its old value.
bool ParseSize(const std::string& text, std::pair<int, int>* size) {
  int w = 0, h = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) != 3 || (x != 'x' && x != 'X') || w <= 0 ||
      h <= 0)
    return false;
  *size = {w, h};
  return true;
}

// Accepts a whole decimal number from minimum to 100000. "60" passes, while "60s" leaves text
// behind and an empty string moves end nowhere, so both fail. The upper limit also catches
// strtol's saturated result on overflow and keeps the narrowing to int in range. On failure *value
// is unchanged.
bool ParseCount(const std::string& text, int minimum, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < minimum || v > 100000) return false;
  *value = static_cast<int>(v);
  return true;
}

// False has two meanings, told apart by *error: a message for a bad command line, an empty string
// for a request for help. The caller picks the stream and exit code from that, so each real
// failure must leave a message. On false, *options may be partly filled.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qor::cli::CommandLine line;
  if (!line.Parse(args, Specs(), error)) return false;
  if (line.Has("help")) {
    *error = "";
    return false;
  }
  options->pluginPath =
      line.Value("plugin").value_or(qor::cli::DefaultPluginPath(argc > 0 ? argv[0] : ""));
  const auto sizes = line.Values("size");
  if (!sizes.empty()) {
    // The first --size replaces the defaults instead of adding to them: "--size 640x360" alone
    // measures one size, not three.
    options->sizes.clear();
    for (const auto& s : sizes) {
      std::pair<int, int> size;
      if (!ParseSize(s, &size)) {
        *error = "--size wants WxH, e.g. 1920x1080, not \"" + s + "\"";
        return false;
      }
      options->sizes.push_back(size);
    }
  }
  // An absent option leaves v empty, which skips the parser and keeps the default.
  if (auto v = line.Value("frames"); v && !ParseCount(*v, 1, &options->frames)) {
    *error = "--frames wants a count of at least 1";
    return false;
  }
  if (auto v = line.Value("warmup"); v && !ParseCount(*v, 0, &options->warmupFrames)) {
    *error = "--warmup wants a count";
    return false;
  }
  for (const auto& p : line.Values("param")) {
    const auto eq = p.find('=');
    char* end = nullptr;
    // Without '=' strtof is not called and end stays null; the test below checks eq first, so it
    // never reads through that null. "Glow=0.5" splits at index 4 into "Glow" and 0.5, while
    // "Glow=", "=1" and "Glow=0.5x" are refused.
    const float value = eq == std::string::npos ? 0.0f : std::strtof(p.c_str() + eq + 1, &end);
    if (eq == std::string::npos || eq == 0 || end == p.c_str() + eq + 1 || *end != '\0') {
      *error = "--param wants NAME=VALUE, not \"" + p + "\"";
      return false;
    }
    options->parameters.emplace_back(p.substr(0, eq), value);
  }
  options->powerOfTwoInput = line.Has("pot-input");
  return true;
}

// A performer-like input: an opaque, soft-edged figure of varied colour on a transparent ground,
// at a horizontal position that moves from picture to picture, premultiplied RGBA8.
std::vector<std::uint8_t> Figure(int width, int height, float shift) {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  // The centre moves with shift: at width 1280, shifts 0, 0.25, 0.5 and 0.75 put it at 448, 544,
  // 640 and 736 pixels.
  const float cx = (0.35f + 0.3f * shift) * width, cy = 0.45f * height;
  // The soft edge grows with the picture, 8.2 pixels at height 720; the added 1 keeps the division
  // by edge below away from zero in tiny pictures.
  const float rx = 0.12f * width, ry = 0.35f * height, edge = 0.01f * height + 1.0f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      // Approximate distance to the ellipse's outline in pixels, negative inside. Scaling by the
      // smaller radius makes it exact along that axis and too short along the longer one.
      const float d = (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
      // Coverage is 0.5 on the outline and reaches 1 or 0 half an edge width inside or outside,
      // about 4.1 pixels at height 720.
      const float a = std::clamp(0.5f - d / edge, 0.0f, 1.0f);
      const float r = 0.5f + 0.5f * std::sin(0.05f * x), g = 0.5f + 0.4f * std::cos(0.07f * y),
                  b = 0.6f;
      std::uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Colour is multiplied by coverage, so no channel exceeds alpha. r, g and b stay within 0 to
      // 1, so the rounded value fits a byte without wrapping.
      p[0] = static_cast<std::uint8_t>(std::lround(255.0f * r * a));
      p[1] = static_cast<std::uint8_t>(std::lround(255.0f * g * a));
      p[2] = static_cast<std::uint8_t>(std::lround(255.0f * b * a));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  }
  return rgba;
}

// The host's own drawing of an input into its output: one textured quad, no effect.
class Passthrough {
 public:
  // Needs a current context. Shader compile status is not read: a shader that fails to compile
  // makes the link fail, and that is what gets reported.
  bool Create(std::string* error) {
    const char* vs =
        "#version 410 core\n"
        "layout(location = 0) in vec2 pos;\n"
        "out vec2 uv;\n"
        "uniform vec2 maxUV;\n"
        "void main() { uv = (pos * 0.5 + 0.5) * maxUV; gl_Position = vec4(pos, 0.0, 1.0); }\n";
    const char* fs =
        "#version 410 core\n"
        "in vec2 uv;\n"
        "out vec4 color;\n"
        "uniform sampler2D tex;\n"
        "void main() { color = texture(tex, uv); }\n";
    program_ = glCreateProgram();
    for (auto [stage, text] :
         {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
      const GLuint shader = glCreateShader(stage);
      glShaderSource(shader, 1, &text, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      // An attached shader is only marked for deletion here; GL frees it when the program goes.
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
      *error = "the host's passthrough program does not link";
      return false;
    }
    // Strip order: bottom left, bottom right, top left, top right, giving two triangles that cover
    // the whole viewport.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &buffer_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Records the bound buffer in the vertex array, so the buffer must be bound here and may be
    // unbound afterwards. The null pointer means offset 0 into it.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
  }
  // Sets all the state it depends on, since the plugin ran before it, and puts its bindings back
  // to 0 at the end.
  void Draw(const qorhost::InputTexture& input, const qorhost::OutputTarget& output) const {
    const ffgl::TextureRecord r = input.Record();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output.Framebuffer());
    glViewport(0, 0, output.Width(), output.Height());
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "tex"), 0);
    // Limits sampling to the part of the texture that holds the picture: 1280x720 stored in
    // 2048x1024 gives 0.625 and about 0.703. Without it the unused margin would be drawn too.
    glUniform2f(glGetUniformLocation(program_, "maxUV"),
                static_cast<float>(r.width) / static_cast<float>(r.hardwareWidth),
                static_cast<float>(r.height) / static_cast<float>(r.hardwareHeight));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.handle);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  }
  // Needs the context still current. Zeroed names make a second call, or one without a Create
  // before it, do nothing.
  void Release() {
    if (buffer_) glDeleteBuffers(1, &buffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (program_) glDeleteProgram(program_);
    buffer_ = vertexArray_ = program_ = 0;
  }

 private:
  GLuint program_ = 0, vertexArray_ = 0, buffer_ = 0;
};

struct Timing {
  double mean = 0, median = 0, worst = 0;
};

// Takes a copy, so sorting leaves the caller's frame order alone. An empty list gives zeros and
// avoids dividing by zero. For an even count the median is the upper of the middle two: 4, 1, 3, 2
// gives mean 2.5, median 3 and worst 4.
Timing Summarise(std::vector<double> ms) {
  Timing t;
  if (ms.empty()) return t;
  for (double v : ms) t.mean += v;
  t.mean /= static_cast<double>(ms.size());
  std::sort(ms.begin(), ms.end());
  t.median = ms[ms.size() / 2];
  t.worst = ms.back();
  return t;
}

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The timings count only when ok is true; otherwise error says what stopped the size.
struct SizeResult {
  bool ok = false;
  std::string error;
  Timing plugin, passthrough;
};

// Frames take the pictures in turn, and the count also divides the shift, so the figure steps to
// 0.75 and then jumps back to 0.
constexpr int kInputPictures = 4;

// Measures one size from setup to cleanup. Each return below goes through the release lambda, and
// a created instance is destroyed before the passthrough frames; a new early exit must keep to
// both.
SizeResult RunSize(qorhost::PluginHost& host, const Options& options, int width, int height,
                   const Passthrough& passthrough) {
  SizeResult result;
  const int hw = options.powerOfTwoInput ? qorhost::NextPowerOfTwo(width) : width;
  const int hh = options.powerOfTwoInput ? qorhost::NextPowerOfTwo(height) : height;
  std::vector<qorhost::InputTexture> inputs(kInputPictures);
  qorhost::OutputTarget output;
  auto release = [&] {
    for (auto& in : inputs) in.Release();
    output.Release();
  };
  std::string error;
  for (int i = 0; i < kInputPictures; ++i) {
    // Pictures are drawn and uploaded here, ahead of the frame loops, so neither cost enters a
    // measured time.
    const auto picture = Figure(width, height, static_cast<float>(i) / kInputPictures);
    if (!inputs[i].CreateFromBytes(width, height, hw, hh, picture.data(), &error)) {
      result.error = "input texture: " + error;
      release();
      return result;
    }
  }
  if (!output.Create(width, height, qorhost::TexelFormat::kRgba8, &error)) {
    result.error = "output target: " + error;
    release();
    return result;
  }
  const ffgl::InstanceHandle instance = host.CreateInstance(width, height);
  if (instance == 0) {
    result.error = "the plugin refused to create an instance: " + host.LastError();
    release();
    return result;
  }
  // A refused parameter clears this flag instead of returning: both frame loops are then skipped,
  // but control still reaches DestroyInstance and release. The remaining parameters are still
  // tried, so the last failure's message is the one kept.
  bool ok = true;
  for (const auto& [name, value] : options.parameters) {
    if (!host.SetParameter(instance, name, value)) {
      result.error = "parameter " + name + ": " + host.LastError();
      ok = false;
    }
  }
  std::vector<double> pluginMs;
  double hostTime = 0.0;
  for (int f = 0; ok && f < options.warmupFrames + options.frames; ++f) {
    hostTime += 1.0 / 60.0;
    host.SetTime(instance, hostTime);
    const auto& input = inputs[static_cast<size_t>(f) % kInputPictures];
    // Waits for earlier GL work, which would otherwise be charged to this frame.
    glFinish();
    const auto start = Clock::now();
    if (!host.ProcessFrame(instance, input, output)) {
      result.error = "frame " + std::to_string(f + 1) + ": " + host.LastError();
      ok = false;
      break;
    }
    glFinish();
    // Warm-up frames take the same path and only their times are dropped: with the defaults 68
    // frames run and indices 8 to 67 are kept.
    if (f >= options.warmupFrames) pluginMs.push_back(Milliseconds(start, Clock::now()));
  }
  host.DestroyInstance(instance);

  std::vector<double> passMs;
  // Same frame count, warm-up and picture order as the plugin's loop, so that the two means can be
  // compared. It does not run once the plugin has failed.
  for (int f = 0; ok && f < options.warmupFrames + options.frames; ++f) {
    const auto& input = inputs[static_cast<size_t>(f) % kInputPictures];
    glFinish();
    const auto start = Clock::now();
    passthrough.Draw(input, output);
    glFinish();
    if (f >= options.warmupFrames) passMs.push_back(Milliseconds(start, Clock::now()));
  }
  release();
  result.ok = ok;
  // After a failed frame this may cover a partial list; the caller checks ok before it prints any
  // times.
  result.plugin = Summarise(pluginMs);
  result.passthrough = Summarise(passMs);
  return result;
}

}  // namespace

// Exit status: 0 for success or help, 1 when setup or any size fails, 2 for a bad command line.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(error.empty() ? stdout : stderr, "%s%susage: qor_bench [options]\n%s",
                 error.c_str(), error.empty() ? "" : "\n", qor::cli::OptionsUsage(Specs()).c_str());
    return error.empty() ? 0 : 2;
  }
  // Must exist before the quad's GL objects are made. Declared ahead of the host, it is also
  // destroyed after it.
  auto context = qorhost::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "qor_bench: no GL context: %s\n", error.c_str());
    return 1;
  }
  auto host = qorhost::PluginHost::Load(options.pluginPath, &error);
  if (!host) {
    std::fprintf(stderr, "qor_bench: cannot load %s: %s\n", options.pluginPath.c_str(),
                 error.c_str());
    return 1;
  }
  Passthrough passthrough;
  if (!passthrough.Create(&error)) {
    std::fprintf(stderr, "qor_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("qor_bench: %s\n", options.pluginPath.c_str());
  std::printf("GL: %s\n", context->Description().c_str());
  std::printf(
      "%d measured frames per size after %d warm-up frames, host clock +1/60 s per frame,"
      " every frame bounded by glFinish%s\n",
      options.frames, options.warmupFrames,
      options.powerOfTwoInput ? ", power-of-two input allocation" : "");
  for (const auto& [name, value] : options.parameters)
    std::printf("parameter %s = %g\n", name.c_str(), value);
  std::printf("\n%-11s %30s %30s %7s\n", "", "plugin ms/frame", "passthrough ms/frame", "");
  std::printf("%-11s %10s %9s %9s %10s %9s %9s %7s\n", "size", "mean", "median", "worst", "mean",
              "median", "worst", "ratio");
  int status = 0;
  for (const auto& [w, h] : options.sizes) {
    const SizeResult r = RunSize(*host, options, w, h, passthrough);
    // Two positive ints of up to ten digits, the x and the terminating zero take 22 bytes at most.
    char size[32];
    std::snprintf(size, sizeof(size), "%dx%d", w, h);
    if (!r.ok) {
      std::printf("%-11s failed: %s\n", size, r.error.c_str());
      status = 1;
      continue;
    }
    // The last column is plugin mean over passthrough mean, so 6.00 against 0.20 ms prints 30.0; a
    // zero passthrough mean prints 0.0 instead of dividing.
    std::printf("%-11s %10.2f %9.2f %9.2f %10.2f %9.2f %9.2f %7.1f\n", size, r.plugin.mean,
                r.plugin.median, r.plugin.worst, r.passthrough.mean, r.passthrough.median,
                r.passthrough.worst,
                r.passthrough.mean > 0 ? r.plugin.mean / r.passthrough.mean : 0.0);
  }
  // Explicit because Passthrough has no destructor; it has to happen while the context still
  // exists.
  passthrough.Release();
  host->DestroyAllInstances();
  return status;
}
