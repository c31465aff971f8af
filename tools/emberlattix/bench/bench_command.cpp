// "emberlattix bench": how long a frame of the built plugin takes, measured the way a host sees
// it, and where inside the frame the time goes.
//
// The command loads the plugin module through the host emulator (only plugMain is reached, as in
// a VJ application) with the plugin's pass timer switched on (FX_PASS_TIMES, read by the module
// when it is loaded), creates one instance per output size and runs frames from a moving, partly
// transparent input picture into the host's output framebuffer, the host clock advancing 1/60 s
// per frame. Every frame is bounded by glFinish on both sides, so its time is the whole GPU work
// it caused. With --input the frames come from one of the render command's inputs instead (a
// built-in picture, a PNG file, a folder or a video, fitted to the size as render fits them); a
// picture that changes is uploaded before its frame's clock starts. The pass timer prints the
// average of each of its eight segments every 30 frames on the host's log function; the bench
// gives the plugin a log function of its own, measures in blocks of 30 frames, aligned with that
// print, and takes the lines the plugin logged during each block. For scale the host then draws
// the same input into the same output itself with one textured quad (what a host does with no
// effect at all).
//
// First, at the first size, it times what a host waits for when it adds the effect: a new
// instance and its first frame, for the first instance of the process (every program compiled)
// and for a second one (the programs come from the process's cache).
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/emberlattix/bench/bench_report.h"
#include "tools/emberlattix/cli/command_line.h"
#include "tools/emberlattix/cli/console.h"
#include "tools/emberlattix/cli/parameter_assignment.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/emberlattix/media/render_settings.h"
#include "tools/emberlattix/module/plugin_location.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"
#include "tools/host_emulator/plugin_log.h"

namespace qor::cli {
namespace {

using Clock = std::chrono::steady_clock;
// Messages (errors, warnings) are named by the whole command, as every subcommand's are; the
// progress lines are the command's own running commentary.
constexpr const char* kPrefix = "emberlattix bench: ";
constexpr const char* kProgress = "bench: ";
constexpr int kPrintInterval = 30;  // frames per line of the plugin's pass-time print
constexpr int kInputPictures = 4;

struct BenchOptions {
  std::string plugin;
  std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}};
  int frames = kPrintInterval;
  int warmup = 8;
  bool json = false;
  bool powerOfTwoInput = false;
  std::vector<std::string> assignments;
  // --input: empty for the moving figure, else what the render command's --input takes.
  std::string input;
  InputKind inputKind = InputKind::kDemo;
  std::string ffmpeg;  // for a video input
};

// Counts of frames are kept below this; more would take hours on a software renderer.
constexpr long long kMaxCount = 100000;

void DeclareBenchOptions(Grammar& g, BenchOptions* o) {
  g.Sizes("size",
          "output size; repeat for several (default 1280x720 and 1920x1080; up to 7680x4320 and "
          "beyond)",
          kMaxSide, &o->sizes);
  g.Whole("frames", "N", "measured frames per size, in blocks of 30 (default 30)", {1, kMaxCount},
          &o->frames);
  g.Whole("warmup", "N", "frames run before measuring, not counted (default 8, or a few more)",
          {0, kMaxCount}, &o->warmup);
  g.Texts("set", "NAME=VALUE",
          "set a parameter by name or display name; an option by its label (repeatable)",
          &o->assignments);
  g.Flag("json", "write the results as JSON on standard output", &o->json);
  g.Path("input", "NAME|PATH",
         "what the frames show: demo, bar (a white bar on a transparent frame), opaque (an opaque "
         "frame), a PNG file, a folder of PNG files or a video (default: a moving figure)",
         &o->input, "demo, bar, opaque, or a file or folder name");
  g.Flag("pot-input", "allocate the input texture at power-of-two sizes, as older hosts do",
         &o->powerOfTwoInput);
  g.Text("plugin", "PATH", "plugin module to load (default: the one built beside this command)",
         &o->plugin);
}

bool ParseBenchOptions(const Invocation& invocation, BenchOptions* o, std::string* error) {
  Grammar grammar;
  DeclareBenchOptions(grammar, o);
  if (!grammar.Parse(invocation.args, error)) return false;
  if (o->plugin.empty()) o->plugin = DefaultPluginPath(invocation.programPath);
  // Whole blocks of the pass timer's print.
  o->frames = (o->frames + kPrintInterval - 1) / kPrintInterval * kPrintInterval;
  return true;
}

// What a named input needs before any GL work: that it exists, and ffmpeg for a video. False and
// a message otherwise.
bool CheckBenchInput(BenchOptions* o, std::string* error) {
  if (o->input.empty()) return true;
  if (!IdentifyInput(o->input, &o->inputKind, error)) return false;
  if (o->inputKind == InputKind::kVideo) {
    o->ffmpeg = FindProgramOnPath("ffmpeg");
    if (o->ffmpeg.empty()) {
      *error = "reading the video " + o->input +
               " needs ffmpeg, which is not installed (not found on the PATH)";
      return false;
    }
  }
  return true;
}

// A performer-like input: an opaque, soft-edged figure of varied colour on a transparent ground,
// at a horizontal position that moves from picture to picture, premultiplied RGBA8.
std::vector<std::uint8_t> Figure(int width, int height, float shift) {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  const float cx = (0.35f + 0.3f * shift) * width, cy = 0.45f * height;
  const float rx = 0.12f * width, ry = 0.35f * height, edge = 0.01f * height + 1.0f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      const float d = (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
      const float a = std::clamp(0.5f - d / edge, 0.0f, 1.0f);
      const float r = 0.5f + 0.5f * std::sin(0.05f * x), g = 0.5f + 0.4f * std::cos(0.07f * y),
                  b = 0.6f;
      std::uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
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
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) {
      *error = "the host's passthrough program does not link";
      return false;
    }
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &buffer_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    texLocation_ = glGetUniformLocation(program_, "tex");
    maxUVLocation_ = glGetUniformLocation(program_, "maxUV");
    return true;
  }
  void Draw(const host_emulator::InputTexture& input,
            const host_emulator::OutputTarget& output) const {
    const ffgl::TextureRecord r = input.Record();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output.Framebuffer());
    glViewport(0, 0, output.Width(), output.Height());
    glUseProgram(program_);
    glUniform1i(texLocation_, 0);
    glUniform2f(maxUVLocation_, static_cast<float>(r.width) / static_cast<float>(r.hardwareWidth),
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
  void Release() {
    if (buffer_) glDeleteBuffers(1, &buffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (program_) glDeleteProgram(program_);
    buffer_ = vertexArray_ = program_ = 0;
  }

 private:
  GLuint program_ = 0, vertexArray_ = 0, buffer_ = 0;
  GLint texLocation_ = -1, maxUVLocation_ = -1;
};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Everything one run shares: the host, the settings and the count of frames the plugin has drawn
// in this process (its pass timer prints after every 30th).
struct Session {
  host_emulator::PluginHost& host;
  const BenchOptions& options;
  std::ostream& err;
  std::vector<ParameterAssignment> assignments;
  std::vector<host_emulator::ParameterInfo> parameters;
  long framesDrawn = 0;
  double hostTime = 0.0;
  std::vector<std::string> strayLines;  // what the plugin logged besides the print
};

// The pass-time lines the plugin logged since the last call, parsed; its other lines are kept
// for the end of the run.
std::vector<std::array<double, kBenchSegmentCount>> TakeLoggedPassTimes(Session& s) {
  std::vector<std::string> lines;
  for (auto& line : host_emulator::TakePluginLogLines()) lines.push_back(std::move(line.text));
  return TakePassTimesLines(lines, &s.strayLines);
}

// The host's side of one output size: input pictures and the output target. The moving figure is
// uploaded once as kInputPictures textures handed over in turn; a named input comes from its frame
// source, one picture per 1/60 s, uploaded into one texture whenever it changes.
struct SizeObjects {
  std::vector<host_emulator::InputTexture> inputs;
  host_emulator::OutputTarget output;
  std::unique_ptr<FrameSource> source;
  image::HostPicture picture;
  int width = 0, height = 0, hardwareWidth = 0, hardwareHeight = 0;

  ~SizeObjects() {
    for (auto& in : inputs) in.Release();
    output.Release();
    if (source) {
      std::string ignored;
      source->Close(&ignored);
    }
  }
  bool Create(const BenchOptions& o, int w, int h, std::string* error) {
    width = w;
    height = h;
    hardwareWidth = o.powerOfTwoInput ? host_emulator::NextPowerOfTwo(w) : w;
    hardwareHeight = o.powerOfTwoInput ? host_emulator::NextPowerOfTwo(h) : h;
    if (!o.input.empty()) {
      RenderSettings settings;
      settings.width = w;
      settings.height = h;
      settings.fps = 60;  // the bench's host clock
      settings.input = o.input;
      settings.demoText = kDemoText;
      settings.inputEnd = InputEnd::kLoop;
      source = OpenFrameSource(settings, o.inputKind, o.ffmpeg, false, error);
      if (!source) return false;
      inputs.resize(1);
    } else {
      inputs.resize(kInputPictures);
      for (int i = 0; i < kInputPictures; ++i) {
        const auto figure = Figure(w, h, static_cast<float>(i) / kInputPictures);
        if (!inputs[static_cast<std::size_t>(i)].CreateFromBytes(
                w, h, hardwareWidth, hardwareHeight, figure.data(), error)) {
          *error = "input texture: " + *error;
          return false;
        }
      }
    }
    if (!output.Create(w, h, host_emulator::TexelFormat::kRgba8, error)) {
      *error = "output target: " + *error;
      return false;
    }
    return true;
  }
  // The input of the process's frame `frame`, uploaded if it changed; null and a message when the
  // input fails.
  const host_emulator::InputTexture* Input(long frame, std::string* error) {
    if (!source) return &inputs[static_cast<std::size_t>(frame % kInputPictures)];
    bool changed = false;
    const int index = static_cast<int>(frame % 100000000);
    const FrameSource::Status status =
        source->Next(index, static_cast<double>(index) / 60.0, &picture, &changed, error);
    if (status != FrameSource::Status::kFrame) {
      if (status == FrameSource::Status::kEnd) *error = "the input ended";
      return nullptr;
    }
    host_emulator::InputTexture& texture = inputs.front();
    if (changed || !texture.IsReady()) {
      if (!texture.CreateFromBytes(width, height, hardwareWidth, hardwareHeight,
                                   picture.pixels.data(), error)) {
        *error = "input texture: " + *error;
        return nullptr;
      }
    }
    return &texture;
  }
};

// An instance with the run's settings; 0 and a message on failure.
ffgl::InstanceHandle NewInstance(Session& s, int width, int height, std::string* error) {
  const ffgl::InstanceHandle instance = s.host.CreateInstance(width, height);
  if (instance == 0) {
    *error = "the plugin made no instance of " + std::to_string(width) + "x" +
             std::to_string(height) + ": " + s.host.LastError();
    return 0;
  }
  std::vector<std::string> warnings;
  if (!ApplyAssignments(s.host, instance, s.assignments, s.parameters, &warnings, error)) {
    s.host.DestroyInstance(instance);
    return 0;
  }
  return instance;
}

// One frame of the plugin, bounded by glFinish; its time in ms, or a negative value on failure.
double TimedFrame(Session& s, ffgl::InstanceHandle instance, SizeObjects& objects,
                  std::string* error) {
  s.hostTime += 1.0 / 60.0;
  s.host.SetTime(instance, s.hostTime);
  const host_emulator::InputTexture* input = objects.Input(s.framesDrawn, error);
  if (input == nullptr) return -1.0;
  glFinish();
  const auto start = Clock::now();
  const bool ok = s.host.ProcessFrame(instance, *input, objects.output);
  glFinish();
  const double ms = Milliseconds(start, Clock::now());
  if (!ok) {
    *error = "frame failed: " + s.host.LastError();
    return -1.0;
  }
  ++s.framesDrawn;
  return ms;
}

// Creation plus first frame of a new instance, in ms; negative on failure. The instance is kept
// in *instance.
double TimedNewInstance(Session& s, int width, int height, SizeObjects& objects,
                        ffgl::InstanceHandle* instance, std::string* error) {
  glFinish();
  const auto start = Clock::now();
  *instance = NewInstance(s, width, height, error);
  if (*instance == 0) return -1.0;
  if (TimedFrame(s, *instance, objects, error) < 0) return -1.0;
  return Milliseconds(start, Clock::now());
}

BenchSize MeasureSize(Session& s, int width, int height, const Passthrough& passthrough) {
  BenchSize result;
  result.width = width;
  result.height = height;
  const BenchOptions& o = s.options;
  const std::string label = std::to_string(width) + "x" + std::to_string(height);
  SizeObjects objects;
  if (!objects.Create(o, width, height, &result.error)) return result;
  const ffgl::InstanceHandle instance = NewInstance(s, width, height, &result.error);
  if (instance == 0) return result;
  struct Destroy {
    Session& s;
    ffgl::InstanceHandle instance;
    ~Destroy() { s.host.DestroyInstance(instance); }
  } destroy{s, instance};

  // Warm-up: the targets are made and the temporal passes settle. It also brings the process's
  // frame count to a multiple of 30, so that every measured block ends with one printed line.
  const long aligned =
      (s.framesDrawn + o.warmup + kPrintInterval - 1) / kPrintInterval * kPrintInterval;
  const long warmup = aligned - s.framesDrawn;
  s.err << kProgress << label << ": " << warmup << " warm-up frames\n" << std::flush;
  for (long f = 0; f < warmup; ++f) {
    const bool drawn = TimedFrame(s, instance, objects, &result.error) >= 0;
    TakeLoggedPassTimes(s);  // the warm-up's own print lines are not wanted
    if (!drawn) return result;
  }

  std::vector<double> pluginMs;
  std::array<double, kBenchSegmentCount> segmentSums{};
  int printedLines = 0;
  const auto started = Clock::now();
  for (int done = 0; done < o.frames; done += kPrintInterval) {
    bool failed = false;
    for (int f = 0; f < kPrintInterval && !failed; ++f) {
      const double ms = TimedFrame(s, instance, objects, &result.error);
      if (ms < 0) {
        failed = true;
      } else {
        pluginMs.push_back(ms);
      }
    }
    for (const auto& line : TakeLoggedPassTimes(s)) {
      for (int k = 0; k < kBenchSegmentCount; ++k)
        segmentSums[static_cast<std::size_t>(k)] += line[static_cast<std::size_t>(k)];
      ++printedLines;
    }
    if (failed) return result;
    const double seconds = Milliseconds(started, Clock::now()) / 1000.0;
    s.err << kProgress << label << ": frame " << done + kPrintInterval << "/" << o.frames << "  "
          << static_cast<int>(std::lround(seconds)) << " s\n"
          << std::flush;
  }
  if (printedLines > 0) {
    for (double& v : segmentSums) v /= printedLines;
    result.segmentsMs = segmentSums;
  }

  std::vector<double> passMs;
  for (int f = 0; f < o.frames; ++f) {
    const host_emulator::InputTexture* input = objects.Input(s.framesDrawn + f, &result.error);
    if (input == nullptr) return result;
    glFinish();
    const auto start = Clock::now();
    passthrough.Draw(*input, objects.output);
    glFinish();
    passMs.push_back(Milliseconds(start, Clock::now()));
  }
  result.plugin = FrameTimes::Of(pluginMs);
  result.passthrough = FrameTimes::Of(passMs);
  result.ok = true;
  return result;
}

}  // namespace

std::string BenchUsage() {
  Grammar grammar;
  BenchOptions options;
  DeclareBenchOptions(grammar, &options);
  return grammar.Usage();
}

int RunBench(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  BenchOptions o;
  std::string error;
  if (!ParseBenchOptions(invocation, &o, &error)) {
    err << kPrefix << error << "\n";
    return kExitUsage;
  }
  if (!CheckBenchInput(&o, &error)) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  {
    std::error_code ec;
    if (!std::filesystem::exists(o.plugin, ec)) {
      err << kPrefix << "no plugin at " << o.plugin
          << " (build it first, or name one with --plugin PATH)\n";
      return kExitFailure;
    }
  }
  // Read by the module when it is loaded: the pass timer, and the effect's time following the
  // host clock so that every run renders the same fire.
  if (!SetEnvironmentDefault("FX_PASS_TIMES", "1"))
    err << kPrefix << "warning: cannot set FX_PASS_TIMES; no segment times\n";
  if (!SetEnvironmentDefault("FX_DEMO_CLOCK", "1"))
    err << kPrefix << "warning: cannot set FX_DEMO_CLOCK; the effect follows the wall clock\n";

  auto context = host_emulator::GlContext::Create(&error);
  if (!context) {
    err << kPrefix << "no GL context: " << error << "\n";
    return kExitFailure;
  }
  // No GL state check around the calls: it would be timed with the frames. The plugin's lines
  // are kept for the bench to read (its pass times) rather than written out as they come.
  host_emulator::HostOptions hostOptions;
  hostOptions.checkGlState = false;
  hostOptions.log = &host_emulator::KeepPluginLogLine;
  auto host = host_emulator::PluginHost::Load(o.plugin, &error, hostOptions);
  if (!host) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }
  Session s{*host, o, err, {}, {}, 0, 0.0, {}};
  if (!host->ReadParameters(&s.parameters)) {
    err << kPrefix << host->LastError() << "\n";
    return kExitFailure;
  }
  BenchRun run;
  run.plugin = o.plugin;
  run.gl = context->Description();
  run.frames = o.frames;
  run.warmup = o.warmup;
  run.input = o.input.empty() ? "a moving figure" : DescribeInput(o.input, o.inputKind);
  for (const auto& setting : o.assignments) {
    ParameterAssignment a;
    if (!ResolveAssignment(setting, s.parameters, &a, &error)) {
      err << kPrefix << error << "\n";
      return kExitUsage;
    }
    s.assignments.push_back(a);
    run.settings.push_back(DescribeAssignment(a, s.parameters));
  }
  Passthrough passthrough;
  if (!passthrough.Create(&error)) {
    err << kPrefix << error << "\n";
    return kExitFailure;
  }

  int status = kExitOk;
  // A new instance and its first frame, twice, at the first size. The first instance stays until
  // the end, so that every later instance takes the programs from the cache, as in a host that
  // keeps the effect in a deck.
  ffgl::InstanceHandle first = 0, second = 0;
  {
    const auto [w, h] = o.sizes.front();
    err << kProgress << "new instance + first frame at " << w << "x" << h << ", twice\n"
        << std::flush;
    SizeObjects objects;
    double a = -1, b = -1;
    if (objects.Create(o, w, h, &error)) {
      a = TimedNewInstance(s, w, h, objects, &first, &error);
      if (a >= 0) b = TimedNewInstance(s, w, h, objects, &second, &error);
    }
    TakeLoggedPassTimes(s);
    if (a < 0 || b < 0) {
      err << kPrefix << error << "\n";
      status = kExitFailure;
    } else {
      run.firstInstanceMs = a;
      run.secondInstanceMs = b;
    }
    if (second != 0) host->DestroyInstance(second);
  }

  for (const auto& [w, h] : o.sizes) {
    if (status != kExitOk) break;
    BenchSize size = MeasureSize(s, w, h, passthrough);
    if (!size.ok) {
      err << kPrefix << w << "x" << h << ": " << size.error << "\n";
      status = kExitFailure;
    } else if (!size.segmentsMs) {
      err << kPrefix << "warning: the plugin printed no pass times (was it loaded before?)\n";
    }
    run.sizes.push_back(std::move(size));
  }
  TakeLoggedPassTimes(s);
  for (const std::string& line : s.strayLines) err << "[plugin log] " << line << "\n";
  passthrough.Release();
  host->DestroyAllInstances();
  out << (o.json ? FormatBenchJson(run) : FormatBenchText(run)) << std::flush;
  return status;
}

}  // namespace qor::cli
