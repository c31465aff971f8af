/*
 * Drives a plugin through one scripted host session and records what it answers as lines of text
 * and frames of floats, then turns that record into text and back. The plugin is loaded first,
 * identity and parameters are read, the GL textures and target are made, and an instance is
 * created, changed, rendered, resized and destroyed. The script uses fixed inputs, times and
 * sizes, so two runs can be compared line by line. A refusal by the plugin becomes a fact, while a
 * missing plugin or GL object makes the run itself fail. The text form is written and read by the
 * last two functions, which must change together.
 */
#include "tests/windows/dll_probe.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "tools/host_emulator/host_gl_objects.h"
#include "tools/host_emulator/plugin_host.h"

namespace qortest {
namespace {

// Small sizes keep llvmpipe fast; the input is padded like a host's allocation.
constexpr int kInputWidth = 40, kInputHeight = 24;
constexpr int kInputHardwareWidth = 64, kInputHardwareHeight = 32;
constexpr int kOutputWidth = 48, kOutputHeight = 27;
// Both the size and the shape change, from 16:9 to 4:3, so a renderer that keeps its old
// dimensions gives different pixels.
constexpr int kResizedWidth = 40, kResizedHeight = 30;
constexpr int kFrames = 6;
// Must stay below kFrames, or the resize never happens. With 4 of 6, frames 0 to 3 use the first
// size and frames 4 and 5 the second.
constexpr int kResizeBeforeFrame = 4;

// Nine significant digits tell any two different finite floats apart, so a difference in the last
// bit shows up as different text.
std::string Float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// The cast matches %llX on both platforms, where std::uint64_t can be a different integer type.
std::string Hex(std::uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

// A picture with what the effect keys on: a bright opaque ring, a bar like a line of keyed text,
// a half-transparent patch and soft edges, on transparent black; premultiplied bytes. shift moves
// the shapes to the right, so that consecutive inputs show motion.
std::vector<std::uint8_t> InputPicture(float shift) {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(kInputWidth) * kInputHeight * 4);
  for (int y = 0; y < kInputHeight; ++y) {
    for (int x = 0; x < kInputWidth; ++x) {
      const float px = x + 0.5f - shift, py = y + 0.5f;
      const float ring = std::hypot(px - 14.0f, py - 13.0f);
      // Alpha is 1 up to 2 texels either side of radius 7 and reaches 0 at 3 texels. At distance
      // 9.5 from the centre it is 3 - 2.5 = 0.5.
      float a = std::clamp(3.0f - std::fabs(ring - 7.0f), 0.0f, 1.0f);  // 2-texel soft ring
      float r = 1.0f, g = 0.9f, b = 0.6f;
      if (px > 24.0f && px < 36.0f && py > 4.0f && py < 8.0f) {  // the bar
        a = 1.0f;
        r = 0.95f, g = 0.95f, b = 1.0f;
      }
      // Fills texels that are still empty, so the patch cannot overwrite the ring or the bar if
      // their places are changed.
      if (a == 0.0f && px > 26.0f && px < 34.0f && py > 14.0f && py < 20.0f) {  // translucent
        a = 0.5f;
        r = 0.2f, g = 0.6f, b = 0.9f;
      }
      auto* p = &rgba[(static_cast<size_t>(y) * kInputWidth + x) * 4];
      // Colour is multiplied by alpha before rounding, so no channel exceeds alpha. In the patch,
      // blue becomes 255 * 0.9 * 0.5 = 114.75, stored as 115, and alpha 127.5 is stored as 128.
      p[0] = static_cast<std::uint8_t>(std::lround(255.0f * r * a));
      p[1] = static_cast<std::uint8_t>(std::lround(255.0f * g * a));
      p[2] = static_cast<std::uint8_t>(std::lround(255.0f * b * a));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  }
  return rgba;
}

// Changes the environment of the whole process, and the variable stays set after the session ends.
void SetClockVariable() {
#if defined(_WIN32)
  _putenv_s(kProbeClockVariable, "1");
#else
  setenv(kProbeClockVariable, "1", 1);
#endif
}

void AddIdentity(const host_emulator::PluginIdentity& id, std::vector<std::string>* facts) {
  facts->push_back("identity api=" + std::to_string(id.apiMajor) + "." +
                   std::to_string(id.apiMinor));
  facts->push_back("identity id=" + id.uniqueId);
  facts->push_back("identity name=" + id.name);
  facts->push_back("identity type=" + std::to_string(id.pluginType));
  facts->push_back("identity extended=" + std::to_string(id.hasExtendedInfo) + " version=" +
                   std::to_string(id.versionMajor) + "." + std::to_string(id.versionMinor));
  facts->push_back("identity description=" + id.description);
  facts->push_back("identity about=" + id.about);
  facts->push_back("identity hostTime=" + std::to_string(id.supportsHostTime) + " inputs=" +
                   std::to_string(id.minimumInputs) + ".." + std::to_string(id.maximumInputs));
}

void AddParameters(const std::vector<host_emulator::ParameterInfo>& parameters,
                   std::vector<std::string>* facts) {
  facts->push_back("params count=" + std::to_string(parameters.size()));
  for (const auto& p : parameters) {
    std::string line = "param " + std::to_string(p.index) + " name=" + p.name +
                       " display=" + p.displayName + " type=" + std::to_string(p.type) +
                       " default=" + Float(p.defaultValue) + " text=" + p.defaultText +
                       " range=" + Float(p.minimum) + ".." + Float(p.maximum) +
                       " visible=" + std::to_string(p.visible) + " group=" + p.group;
    // A label without a matching value prints NAN instead of reading past the end of optionValues.
    for (size_t k = 0; k < p.optionLabels.size(); ++k)
      line += " option[" + std::to_string(k) + "]=" + p.optionLabels[k] + ":" +
              Float(k < p.optionValues.size() ? p.optionValues[k] : NAN);
    facts->push_back(line);
  }
}

}  // namespace

// Returns true even when the plugin refuses to make an instance, because that is recorded as a
// fact. After the plugin has loaded, failures still run through the cleanup at the end instead of
// returning early.
bool RunProbe(const std::string& pluginPath, ProbeReport* report, std::string* error) {
  std::string ignored;
  // Callers may pass null; from here on error can be handed on and written without a check.
  if (!error) error = &ignored;
  *report = {};
  auto& facts = report->facts;
  SetClockVariable();

  auto host = host_emulator::PluginHost::Load(pluginPath, error);
  if (!host) return false;

  host_emulator::PluginIdentity identity;
  facts.push_back(std::string("identity read=") +
                  (host->ReadIdentity(&identity) ? "ok" : "failed"));
  // Runs even after a failed read, so the identity always takes up the same eight lines.
  AddIdentity(identity, &facts);

  std::vector<host_emulator::ParameterInfo> prototypeParameters;
  facts.push_back(std::string("prototype params read=") +
                  (host->ReadParameters(&prototypeParameters) ? "ok" : "failed"));
  AddParameters(prototypeParameters, &facts);

  host_emulator::InputTexture inputs[2];
  host_emulator::OutputTarget output;
  bool ok = true;
  for (int k = 0; k < 2 && ok; ++k) {
    const auto picture = InputPicture(k * 3.0f);
    ok = inputs[k].CreateFromBytes(kInputWidth, kInputHeight, kInputHardwareWidth,
                                   kInputHardwareHeight, picture.data(), error);
  }
  // Once a step has failed, the short circuit skips this call, so the message of the first failure
  // stays in error.
  ok =
      ok && output.Create(kOutputWidth, kOutputHeight, host_emulator::TexelFormat::kRgba32F, error);

  // Zero stands for no instance, both when the GL objects failed and when the plugin refused. Only
  // the second case adds a create fact.
  const ffgl::InstanceHandle instance = ok ? host->CreateInstance(kOutputWidth, kOutputHeight) : 0;
  if (ok) {
    facts.push_back(std::string("create ") + (instance ? "ok" : "failed: " + host->LastError()));
  }
  if (instance) {
    // The list is read again through the instance, so its values can be compared as well as those
    // of the prototype.
    std::vector<host_emulator::ParameterInfo> parameters;
    facts.push_back(std::string("instance params read=") +
                    (host->ReadParameters(&parameters, instance) ? "ok" : "failed"));
    AddParameters(parameters, &facts);

    // A few changes a VJ makes; names that the current effect lacks are reported as absent.
    const std::pair<const char*, float> changes[] = {
        {"Glow", 0.8f}, {"Mix", 0.9f}, {"Flame_Hue", 0.1f}, {"Motion_Mode", 1.0f}};
    for (const auto& [name, value] : changes) {
      const auto index = host->FindParameter(name, instance);
      if (!index) {
        facts.push_back(std::string("set ") + name + " absent");
        continue;
      }
      const bool set = host->SetParameter(instance, *index, value);
      // The value is read back after the set, so the fact shows what the plugin kept, not just
      // what it was sent.
      float back = NAN;
      const bool read = host->GetParameter(instance, *index, &back);
      facts.push_back(std::string("set ") + name + "=" + Float(value) + " " +
                      (set ? "ok" : "failed") + " read=" + (read ? Float(back) : "failed"));
    }

    for (int k = 0; k < kFrames; ++k) {
      if (k == kResizeBeforeFrame) {
        // The target is rebuilt at the new size before the plugin is told. If that fails, the loop
        // ends but the instance is still destroyed below.
        output.Release();
        if (!output.Create(kResizedWidth, kResizedHeight, host_emulator::TexelFormat::kRgba32F,
                           error)) {
          ok = false;
          break;
        }
        facts.push_back(std::string("resize ") +
                        (host->Resize(instance, kResizedWidth, kResizedHeight) ? "ok" : "failed"));
      }
      // Time and beat depend on k alone, not on a real clock. Frame 3 gets 10.0 + 3/60 = 10.05
      // seconds and a beat value of 0.375.
      const bool timeSet = host->SetTime(instance, 10.0 + k / 60.0);
      const bool beatSet = host->SetBeat(instance, 128.0f, 0.125f * k);
      // The host's picture underneath, which the effect must replace or compose over.
      output.Clear(0.0f, 0.0f, 0.0f, 0.0f);
      // Frames 0 and 1 see the first picture, later ones the picture shifted by 3 texels, so the
      // motion appears at frame 2, before the resize.
      const bool rendered = host->ProcessFrame(instance, inputs[k >= 2 ? 1 : 0], output);
      ProbeFrame frame;
      frame.index = k;
      frame.answer = host->LastFrameAnswer();
      frame.width = output.Width();
      frame.height = output.Height();
      // A frame with another answer keeps empty pixels but is still stored, so frame numbers stay
      // aligned between the two runs.
      if (frame.answer == ffgl::kSuccess) frame.rgba = output.ReadFloats();
      facts.push_back("frame " + std::to_string(k) + " time=" + (timeSet ? "ok" : "failed") +
                      " beat=" + (beatSet ? "ok" : "failed") + " answer=" + Hex(frame.answer) +
                      " checked=" + (rendered ? "ok" : "failed"));
      report->frames.push_back(std::move(frame));
    }
    facts.push_back(std::string("destroy ") + (host->DestroyInstance(instance) ? "ok" : "failed"));
  }
  // Taken after the destroy call, so its state changes are included, and before host.reset(),
  // after which there is no host to ask.
  report->stateReports = host->StateReports();
  for (auto& input : inputs) input.Release();
  output.Release();
  host.reset();  // deinitialise and unload
  return ok;
}

std::string SerializeProbeReport(const ProbeReport& report) {
  std::ostringstream out;
  for (const auto& f : report.facts) out << "fact " << f << '\n';
  for (const auto& s : report.stateReports) out << "state " << s << '\n';
  for (const auto& frame : report.frames) {
    out << "frame " << frame.index << ' ' << frame.answer << ' ' << frame.width << ' '
        << frame.height << ' ' << frame.rgba.size() << '\n';
    char word[16];
    for (size_t i = 0; i < frame.rgba.size(); ++i) {
      std::uint32_t bits;
      // Copying the bits keeps negative zero, NaN payloads and denormals exact; 1.0f is written as
      // 3F800000.
      std::memcpy(&bits, &frame.rgba[i], sizeof bits);
      std::snprintf(word, sizeof word, "%08X", static_cast<unsigned>(bits));
      // Ends the line after each 16th value and after the last, so 24 values give lines of 16 and
      // 8.
      out << word << ((i + 1) % 16 == 0 || i + 1 == frame.rgba.size() ? '\n' : ' ');
    }
  }
  out << "end\n";
  return out.str();
}

// Both report and error must be valid pointers. On false the report may hold the part read so far
// and must not be used.
bool ParseProbeReport(const std::string& text, ProbeReport* report, std::string* error) {
  *report = {};
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("fact ", 0) == 0) {
      report->facts.push_back(line.substr(5));
    } else if (line.rfind("state ", 0) == 0) {
      report->stateReports.push_back(line.substr(6));
    } else if (line.rfind("frame ", 0) == 0) {
      ProbeFrame frame;
      size_t count = 0;
      std::istringstream header(line.substr(6));
      header >> frame.index >> frame.answer >> frame.width >> frame.height >> count;
      // Extraction fails if any of the five fields is missing or malformed, so one test covers the
      // whole header.
      if (!header) {
        *error = "bad frame header: " + line;
        return false;
      }
      frame.rgba.resize(count);
      for (size_t i = 0; i < count; ++i) {
        std::string word;
        // Reading by word crosses line ends. The length test also catches a value cut in the
        // middle, such as 3F80.
        if (!(in >> word) || word.size() != 8) {
          *error = "frame " + std::to_string(frame.index) + " has too few values";
          return false;
        }
        const auto bits = static_cast<std::uint32_t>(std::strtoul(word.c_str(), nullptr, 16));
        std::memcpy(&frame.rgba[i], &bits, sizeof bits);
      }
      // The last value leaves its line end unread. A frame without values has nothing left over,
      // and reading here would swallow the next record.
      if (count > 0) std::getline(in, line);  // rest of the last value line
      report->frames.push_back(std::move(frame));
    } else if (line == "end") {
      ended = true;
      break;
    } else if (!line.empty()) {
      *error = "unexpected line: " + line;
      return false;
    }
  }
  // Without the end line, a report cut neatly between two records would look complete.
  if (!ended) *error = "the report is cut short (no end line)";
  return ended;
}

}  // namespace qortest
