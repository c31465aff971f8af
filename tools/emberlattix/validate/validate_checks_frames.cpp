// Checks that draw: every parameter at every kind of value, the host's GL state through a whole
// session, and the host clock and tempo abused.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_harness.h"
#include "tools/host_emulator/ffgl_names.h"

namespace qor::cli::validate {
namespace {

// Drives one instance per session through parameter values, host calls and clock settings, and
// draws frames between them to see whether the picture and the host's GL state survive. Each check
// opens a Rig, creates its textures and an instance, names every step before the call it stands
// for, and has the state compared right after. Values and scenarios are built as tables first,
// then played in order against the same instance, so what one step leaves in the plugin carries
// into the next. The level sets how many random values, rounds and ticks are used, and the loops
// stop early once the rig reports too many findings.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A random engine per check, from the run's seed and the check's name, so that one check's
// values do not depend on which other checks ran.
std::mt19937_64 Engine(const CheckSettings& settings, const char* check) {
  // The constant keeps a seed of 0 from starting the hash at 0. Every character of the name is
  // then mixed in, in order, so the same seed and name repeat the same values from one run to the
  // next.
  std::uint64_t h = settings.seed ^ 0x9E3779B97F4A7C15ull;
  for (const char* c = check; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 0x100000001B3ull;
  return std::mt19937_64(h);
}

// One value to send. Where `valid` is false the plugin may refuse the value, clamp it or store it;
// it only has to read back something finite and keep drawing.
struct ValueCase {
  float value;
  std::string kind;  // "minimum", "beyond the maximum", ...
  bool valid;        // finite and one a host may send: it is stored and reads back as sent
};

// Leaves out texts, which travel as pointers, and buffer parameters, which take no single float.
bool IsFloatType(std::uint32_t type) {
  return !ffgl::IsTextType(type) && type != ffgl::kParamBuffer;
}

// Builds the values for one parameter: the edges of its type first, then `level` random ones, then
// NaN and both infinities for every type. A plain range at level 5 gives 9 + 5 + 3 = 17 cases. The
// random ones draw from `rng`, so the order of the parameters is part of what makes a run
// repeatable.
std::vector<ValueCase> ValueCases(const host_emulator::ParameterInfo& p, int level,
                                  std::mt19937_64& rng) {
  std::vector<ValueCase> cases;
  const float lo = p.minimum, hi = p.maximum;
  // At least 1, so that the values outside the range lie outside it even when the range is tiny or
  // empty. For 0..1 they are -1 and 2, for 0..255 they are -255 and 510, and for a range that is
  // only 3 they are 2 and 4.
  const float span = std::max(hi - lo, 1.0f);
  auto uniform = [&](float a, float b) {
    return a + (b - a) * std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
  };
  if (p.type == ffgl::kParamOption) {
    // A choice is set by the value the plugin gave for it, which need not be its position in the
    // list.
    for (std::size_t i = 0; i < p.optionValues.size(); ++i)
      cases.push_back({p.optionValues[i], "choice " + std::to_string(i), true});
    // The number of choices used as a value: with three choices valued 0, 1 and 2 this sends 3.
    const float n = static_cast<float>(p.optionValues.size());
    cases.push_back({n, "one past the last choice", false});
    cases.push_back({-1.0f, "below the first choice", false});
    cases.push_back({1e9f, "huge", false});
    // The test for an empty list also guards the remainder below against a division by zero.
    for (int i = 0; i < level && !p.optionValues.empty(); ++i)
      cases.push_back({p.optionValues[rng() % p.optionValues.size()], "a random choice", true});
  } else if (p.type == ffgl::kParamBoolean || p.type == ffgl::kParamEvent) {
    cases.push_back({0.0f, "off", true});
    cases.push_back({1.0f, "on", true});
    cases.push_back({0.5f, "half", false});
    cases.push_back({2.0f, "beyond on", false});
    cases.push_back({-1.0f, "below off", false});
  } else {
    // Integer parameters get whole numbers in the cases marked valid, since a fraction could not
    // be expected to read back as sent.
    const bool integer = p.type == ffgl::kParamInteger;
    cases.push_back({lo, "the minimum", true});
    cases.push_back({hi, "the maximum", true});
    cases.push_back({p.defaultValue, "the default", true});
    // For an integer range of 0..5 the middle is 2.5, which std::round takes away from zero to 3.
    cases.push_back({integer ? std::round((lo + hi) / 2) : (lo + hi) / 2, "the middle", true});
    cases.push_back({lo - span, "below the minimum", false});
    cases.push_back({hi + span, "above the maximum", false});
    cases.push_back({1e9f, "huge", false});
    cases.push_back({-1e9f, "hugely negative", false});
    // Below the smallest normal float, about 1.2e-38. It is not held to read back exactly, because
    // a plugin or the processor may flush it to zero.
    cases.push_back({1e-40f, "denormal", false});
    for (int i = 0; i < level; ++i) {
      const float v = uniform(lo, hi);
      cases.push_back({integer ? std::round(v) : v, "a random value in range", true});
    }
  }
  cases.push_back({kNaN, "NaN", false});
  cases.push_back({kInf, "+Inf", false});
  cases.push_back({-kInf, "-Inf", false});
  return cases;
}

// Values a parameter of this kind reads back the same.
bool ReadsBackAsSet(const host_emulator::ParameterInfo& p, float set, float got) {
  // A whole number may come back up to half a step away: 3 is accepted as 3.4 but not as 3.6.
  if (p.type == ffgl::kParamInteger) return std::fabs(got - set) <= 0.5f;
  // Absolute near zero and relative for larger values: 0.5 may differ by 1e-6, 200 by 2e-4. This
  // leaves room for a plugin that scales the value into a range of its own and back.
  return std::fabs(got - set) <= 1e-6f * std::max(1.0f, std::fabs(set));
}

// The parameter calls on one instance, each naming its step first and comparing the host state
// afterwards. Set, SetText and Get return the raw answer for the caller to judge, while Display
// judges its own. It holds references to the rig, which has to outlive it.
class ParameterSession {
 public:
  ParameterSession(Rig& rig, ffgl::InstanceHandle instance)
      : rig_(rig), report_(rig.Findings()), host_(rig.Host()), instance_(instance) {}

  // Code 8 with a float; the answer.
  ffgl::Answer Set(std::uint32_t index, float value, const std::string& where) {
    report_.Step(where + ": " + CodeText(ffgl::kSetParameter));
    ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromFloat(value)};
    const auto r = host_.Call(ffgl::kSetParameter, &record, instance_);
    rig_.ReportStateChanges(where + ", " + CodeText(ffgl::kSetParameter));
    return r.answer;
  }
  // The plugin receives a pointer into the caller's string, so `text` has to live until the call
  // returns.
  ffgl::Answer SetText(std::uint32_t index, const std::string& text, const std::string& where) {
    report_.Step(where + ": " + CodeText(ffgl::kSetParameter));
    ffgl::SetParameterRecord record{index, 0, ffgl::AnswerFromPointer(text.c_str())};
    const auto r = host_.Call(ffgl::kSetParameter, &record, instance_);
    rig_.ReportStateChanges(where + ", " + CodeText(ffgl::kSetParameter));
    return r.answer;
  }
  // The answer is raw: the bits of a float or a pointer to text, depending on the type of the
  // parameter, which the caller has to know.
  ffgl::Answer Get(std::uint32_t index, const std::string& where) {
    report_.Step(where + ": " + CodeText(ffgl::kGetParameter));
    const auto r = host_.Call(ffgl::kGetParameter, index, instance_);
    rig_.ReportStateChanges(where + ", " + CodeText(ffgl::kGetParameter));
    return r.answer;
  }
  // Code 7: FFGL display texts are 16 characters; a host that reads the answer as a C string
  // needs the zero right after them at the latest.
  void Display(std::uint32_t index, const std::string& where) {
    report_.Step(where + ": " + CodeText(ffgl::kGetParameterDisplay));
    const auto r = host_.Call(ffgl::kGetParameterDisplay, index, instance_);
    rig_.ReportStateChanges(where + ", " + CodeText(ffgl::kGetParameterDisplay));
    if (r.answer == 0 || r.answer == ffgl::kFail)
      return;  // no display text: the host shows the value
    // All ones is neither of the accepted "no text" answers and must be caught before the value is
    // followed as a pointer.
    if (r.answer == ~0ull) {
      report_.Finding(where + ": " + CodeText(ffgl::kGetParameterDisplay) +
                      " answered 64-bit all ones where a text pointer is expected");
      return;
    }
    std::string partial;
    if (!TerminatedText(ffgl::PointerFromValue<const char>(r.answer), 17, &partial))
      report_.Finding(where + ": the display text (code 7) " + Quote(partial) +
                      " has no terminating zero after its 16 characters; a host reads on past it");
  }

 private:
  Rig& rig_;
  Report& report_;
  host_emulator::PluginHost& host_;
  ffgl::InstanceHandle instance_;
};

}  // namespace

// ---- parameters -----------------------------------------------------------------------------

void CheckParameters(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  const auto parameters = rig->Parameters();
  Stage stage;
  std::string error;
  if (!stage.Create(kStageWidth, kStageHeight, &error)) {
    report.Finding("the host's own textures: " + error);
    return;
  }
  const ffgl::InstanceHandle instance = rig->Create(stage.Width(), stage.Height(), "the instance");
  if (instance == 0) return;
  ParameterSession session(*rig, instance);
  auto rng = Engine(settings, "parameters");
  // Drawn before any value is set, so that even the first value refused below has a frame before
  // it with the same settings.
  rig->Frame(instance, stage, "a first frame with the defaults");
  int values = 0, frames = 0;

  for (const auto& p : parameters) {
    if (rig->TooMany()) break;
    const std::string name = "parameter " + std::to_string(p.index) + " (" + p.name + ")";
    report.Progress(name);
    if (ffgl::IsTextType(p.type)) {
      // An empty text, the default, 300 characters, characters of two and three UTF-8 bytes, and a
      // line break. The UTF-8 literal is split in two because the letter e is a hex digit and
      // would otherwise be read as part of the escape before it.
      const std::string texts[] = {"", p.defaultText, std::string(300, 'x'),
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e \xE2\x9C\x93",
                                   "two\nlines"};
      for (const auto& text : texts) {
        // The label shows at most 24 characters, so that the text of 300 does not fill the report.
        const std::string where = name + " = " + Quote(text.substr(0, 24));
        const ffgl::Answer set = session.SetText(p.index, text, where);
        if (set != ffgl::kSuccess)
          report.Finding(where + ": " + CodeText(ffgl::kSetParameter) + " answered " +
                         HexText(set) + " for a text");
        const ffgl::Answer got = session.Get(p.index, where);
        if (got == 0 || got == ffgl::kFail) {
          report.Finding(where + ": its text cannot be read back (code 9 answered " + HexText(got) +
                         ")");
        } else {
          const auto back = TerminatedText(ffgl::PointerFromValue<const char>(got), 65536);
          // The content has to match only if the plugin accepted the text; after a refusal it may
          // still hold the one before. An unterminated text is a finding either way.
          if (!back || (set == ffgl::kSuccess && *back != text))
            report.Finding(where + ": reads back " +
                           (back ? Quote(*back) : "an unterminated text"));
        }
        session.Display(p.index, where);
        rig->Frame(instance, stage, where);
        ++values;
        ++frames;
      }
      // Restored so that the next parameter is tested against default values, not against the last
      // text tried here.
      session.SetText(p.index, p.defaultText, name + " back to its default");
      continue;
    }
    if (!IsFloatType(p.type)) continue;

    // The value in force at the last frame, which tells below whether a refused value changed
    // anything.
    float current = ffgl::FloatFromAnswer(session.Get(p.index, name));
    for (const auto& c : ValueCases(p, settings.level, rng)) {
      if (rig->TooMany()) break;
      const std::string where = name + " = " + ValueText(c.value) + " (" + c.kind + ")";
      const ffgl::Answer set = session.Set(p.index, c.value, where);
      if (c.valid && set != ffgl::kSuccess)
        report.Finding(where + ": " + CodeText(ffgl::kSetParameter) + " answered " + HexText(set) +
                       " for a value in its range");
      // Read back whatever the plugin answered: a refused NaN that was stored all the same shows
      // here, as does a huge value that overflowed to infinity.
      const float got = ffgl::FloatFromAnswer(session.Get(p.index, where));
      if (!std::isfinite(got)) {
        report.Finding(where + ": reads back " + ValueText(got) +
                       " (code 9); a host shows and saves that value");
      } else if (c.valid && set == ffgl::kSuccess && !ReadsBackAsSet(p, c.value, got)) {
        report.Finding(where + ": reads back " + ValueText(got) + " (code 9)");
      }
      session.Display(p.index, where);
      ++values;
      // A value refused without a change draws what the frame before drew.
      const bool unchanged = set != ffgl::kSuccess && got == current;
      // Updated before the jump below, so that it follows the plugin's value even when no frame is
      // drawn.
      current = got;
      if (unchanged) continue;
      rig->Frame(instance, stage, where);
      ++frames;
    }
    session.Set(p.index, p.defaultValue, name + " back to its default");
  }

  // Random settings of every parameter at once, as a host's randomise button makes them.
  const int settingsCount = 2 * settings.level;
  for (int s = 0; s < settingsCount && !rig->TooMany(); ++s) {
    const std::string where = "random setting " + std::to_string(s + 1) + " of all parameters";
    // Collects "name=value" pairs for the step and the frame labels, so that a failing combination
    // can be set again by hand.
    std::string values;
    for (const auto& p : parameters) {
      if (!IsFloatType(p.type)) continue;
      float v;
      // An option without listed values has nothing to pick from and falls through to the plain
      // range below.
      if (p.type == ffgl::kParamOption && !p.optionValues.empty()) {
        v = p.optionValues[rng() % p.optionValues.size()];
      } else if (p.type == ffgl::kParamBoolean || p.type == ffgl::kParamEvent) {
        v = static_cast<float>(rng() % 2);
      } else {
        v = std::uniform_real_distribution<float>(p.minimum, p.maximum)(rng);
        // Rounding after the draw stays inside a range with whole ends, but gives the ends half
        // the share: from 0..3, 0 and 3 come up half as often as 1 and 2.
        if (p.type == ffgl::kParamInteger) v = std::round(v);
      }
      session.Set(p.index, v, where);
      values += (values.empty() ? "" : ", ") + p.name + "=" + ValueText(v);
    }
    report.Step(where + ": " + values);
    for (int f = 0; f < 2; ++f) {
      // One failed frame ends this setting, since its second frame would use the same values.
      if (!rig->Frame(instance, stage, where + " {" + values + "}")) break;
      ++frames;
    }
  }
  rig->Destroy(instance, "the instance");
  report.Note(std::to_string(parameters.size()) + " parameters, " + std::to_string(values) +
              " values, " + std::to_string(settingsCount) + " random settings, " +
              std::to_string(frames) + " frames");
}

// ---- gl-state -------------------------------------------------------------------------------

void CheckGlState(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  const auto parameters = rig->Parameters();
  auto& host = rig->Host();
  Stage stage, other;
  std::string error;
  // Two stages of different size, so that frames after the resize are drawn into a target that
  // really has the new size.
  if (!stage.Create(kStageWidth, kStageHeight, &error) || !other.Create(96, 54, &error)) {
    report.Finding("the host's own textures: " + error);
    return;
  }
  int calls = 0;
  // Every call goes through the host's state check; the step names it for a crash.
  auto call = [&](std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance,
                  const std::string& what) {
    const std::string where = CodeText(code) + (what.empty() ? "" : " " + what);
    report.Step(where);
    ++calls;
    const auto r = host.Call(code, value, instance);
    rig->ReportStateChanges(where);
    return r.answer;
  };
  auto ptr = [](const auto* record) { return ffgl::AnswerFromPointer(record); };

  // Integer division: 1 round at levels 1 and 2, 2 from level 3 to 5, and 4 at level 10. A second
  // round shows state left over from the release of the first.
  const int rounds = 1 + settings.level / 3;
  for (int round = 1; round <= rounds && !rig->TooMany(); ++round) {
    const std::string r = "round " + std::to_string(round) + ": ";
    report.Progress(r + "creation");
    // Kept for the whole round, because the resize back to the first size uses it again.
    ffgl::ViewportRecord viewport = stage.Output().Viewport();
    const ffgl::Answer made = call(ffgl::kInstantiateGL, ptr(&viewport), 0, r + "at 64x36");
    if (made == 0 || made == ffgl::kFail) {
      report.Finding(r + CodeText(ffgl::kInstantiateGL) + " answered " + HexText(made));
      return;
    }
    const ffgl::InstanceHandle instance = made;
    call(ffgl::kConnect, 0, instance, r);
    ffgl::HostInfoRecord hostInfo{"emberlattix validate", "1.0"};
    call(ffgl::kSetHostInfo, ptr(&hostInfo), instance, r);
    call(ffgl::kSetSampleRate, 48000, instance, r);
    ffgl::BeatRecord beat{128.0f, 0.25f};
    call(ffgl::kSetBeatInfo, ptr(&beat), instance, r);
    double time = 0.5;
    call(ffgl::kSetTime, ptr(&time), instance, r);
    call(ffgl::kGetInputStatus, 0, instance, r);
    call(ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation, instance, r);
    report.Progress(r + "parameters");
    // Every parameter is set to its default, so that the calls are all made while the picture
    // stays the plugin's ordinary one.
    for (const auto& p : parameters) {
      const std::string at = r + "parameter " + std::to_string(p.index);
      if (ffgl::IsTextType(p.type)) {
        ffgl::SetParameterRecord set{p.index, 0, ptr(p.defaultText.c_str())};
        call(ffgl::kSetParameter, ptr(&set), instance, at);
      } else {
        ffgl::SetParameterRecord set{p.index, 0, ffgl::AnswerFromFloat(p.defaultValue)};
        call(ffgl::kSetParameter, ptr(&set), instance, at);
      }
      call(ffgl::kGetParameter, p.index, instance, at);
      call(ffgl::kGetParameterDisplay, p.index, instance, at);
      // The plugin is told of 63 of the 64 zeroed bytes, so the last one stays a zero as long as
      // it keeps to the size.
      std::array<char, 64> text{};
      ffgl::TextQueryRecord query{p.index, 0, text.data(), 63, 0};
      call(ffgl::kGetParamDisplayName, ptr(&query), instance, at);
      call(ffgl::kGetParamVisibility, p.index, instance, at);
      call(ffgl::kGetNumElements, p.index, instance, at);
      // The element calls below use position 0, which exists only if the option has at least one
      // choice.
      if (p.type == ffgl::kParamOption && !p.optionValues.empty()) {
        ffgl::ElementAddress address{p.index, 0};
        call(ffgl::kGetElementName, ptr(&address), instance, at);
        call(ffgl::kGetElementValue, ptr(&address), instance, at);
        // Writes the value the choice already has, so the list of choices is the same afterwards.
        ffgl::ElementValueRecord element{p.index, 0, p.optionValues[0]};
        call(ffgl::kSetElementValue, ptr(&element), instance, at);
      }
    }
    ffgl::ParamEventListRecord events{0, 0, nullptr};
    call(ffgl::kGetParamEvents, ptr(&events), instance, r);

    report.Progress(r + "frames");
    for (int f = 0; f < 3; ++f) rig->Frame(instance, stage, r + "frame " + std::to_string(f + 1));
    // The plugin hears of the new size before the first frame drawn at it, and again before the
    // return to the first stage.
    ffgl::ViewportRecord resized = other.Output().Viewport();
    call(ffgl::kResize, ptr(&resized), instance, r + "to 96x54");
    for (int f = 0; f < 3; ++f)
      rig->Frame(instance, other, r + "after resizing, frame " + std::to_string(f + 1));
    call(ffgl::kResize, ptr(&viewport), instance, r + "back to 64x36");
    for (int f = 0; f < 2; ++f)
      rig->Frame(instance, stage, r + "resized back, frame " + std::to_string(f + 1));
    call(ffgl::kDisconnect, 0, instance, r);
    // A disconnected input does not stop the host from asking for a frame, so one is drawn in that
    // state before the release.
    rig->Frame(instance, stage, r + "a frame after disconnecting");
    report.Progress(r + "release");
    rig->Destroy(instance, r + "release");
  }
  // No instance is alive here, since each round releases its own, and the plugin is left
  // initialised.
  call(ffgl::kDeinitialise, 0, 0, "");
  call(ffgl::kInitialise, 0, 0, "");
  report.Note(std::to_string(rounds) + " sessions, " + std::to_string(calls) +
              " calls besides the frames, state checked after each");
}

// ---- clock ----------------------------------------------------------------------------------

void CheckClock(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  auto& host = rig->Host();
  Stage stage;
  std::string error;
  if (!stage.Create(kStageWidth, kStageHeight, &error)) {
    report.Finding("the host's own textures: " + error);
    return;
  }
  const ffgl::InstanceHandle instance = rig->Create(stage.Width(), stage.Height(), "the instance");
  if (instance == 0) return;

  // One step of a scenario. An empty field means that the call is not made, so the plugin goes on
  // with the time or tempo it was given last.
  struct Tick {
    std::optional<double> time;
    std::optional<std::pair<float, float>> beat;  // tempo, bar phase
  };
  const double dNaN = std::numeric_limits<double>::quiet_NaN();
  const double dInf = std::numeric_limits<double>::infinity();
  // Number of steps for the clock that stands still or creeps: 8 at level 5, 13 at level 10.
  const int still = 3 + settings.level;
  std::vector<std::pair<std::string, std::vector<Tick>>> scenarios;
  {
    std::vector<Tick> t;
    // From the second step on the time since the last frame is 0, which breaks a plugin that
    // divides by it.
    for (int i = 0; i < still; ++i) t.push_back({5.0, {}});
    scenarios.emplace_back("host time standing still at 5 s", t);
  }
  // Each step gives a negative time since the last frame, and the last one returns to 0, as when a
  // host restarts its clock.
  scenarios.push_back({"host time going backwards",
                       {{10.0, {}}, {9.0, {}}, {8.5, {}}, {4.0, {}}, {0.5, {}}, {0.0, {}}}});
  scenarios.push_back({"negative host time", {{-1.0, {}}, {-3600.0, {}}, {-1e9, {}}}});
  scenarios.push_back(
      {"host time NaN and infinite", {{dNaN, {}}, {dInf, {}}, {-dInf, {}}, {1.0, {}}}});
  // Large jumps alternate with steps of one frame. Near 1e9 neighbouring floats lie 64 apart, so a
  // plugin that keeps the time as a float loses the 1/60 s step, while a double still holds it.
  scenarios.push_back({"host time jumping hours and years ahead",
                       {{1.0, {}},
                        {3601.0, {}},
                        {3601.0 + 1.0 / 60, {}},
                        {3 * 86400.0, {}},
                        {1e9, {}},
                        {1e9 + 1.0 / 60, {}},
                        {1e15, {}}}});
  {
    std::vector<Tick> t;
    // The steps are smaller than a float can resolve near 100, about 7.6e-6, so a time kept as a
    // float stands still although the host's double moves.
    for (int i = 0; i < still; ++i) t.push_back({100.0 + i * 1e-7, {}});
    scenarios.emplace_back("host time advancing by 0.1 microseconds", t);
  }
  scenarios.push_back(
      {"tempo 0", {{101.0, std::pair{0.0f, 0.5f}}, {101.1, std::pair{0.0f, 0.6f}}}});
  scenarios.push_back(
      {"negative tempo", {{101.2, std::pair{-120.0f, 0.5f}}, {101.3, std::pair{-1e9f, 0.1f}}}});
  // 3.4e38 lies just below the largest float, so multiplying the tempo by 2 already gives
  // infinity.
  scenarios.push_back(
      {"huge tempo", {{101.4, std::pair{1e6f, 0.5f}}, {101.5, std::pair{3.4e38f, 0.9f}}}});
  scenarios.push_back({"tempo and bar phase NaN and infinite",
                       {{101.6, std::pair{kNaN, kNaN}},
                        {101.7, std::pair{kInf, 0.5f}},
                        {101.8, std::pair{120.0f, -kInf}}}});
  // Below, above and far above the range; at 1e9 a float has no fraction left, so wrapping the
  // phase gives 0.
  scenarios.push_back({"bar phase outside 0..1",
                       {{101.9, std::pair{120.0f, -1.0f}},
                        {102.0, std::pair{120.0f, 2.0f}},
                        {102.1, std::pair{120.0f, 1e9f}}}});
  {
    std::vector<Tick> t;
    // Time advances by 1/60 s and the phase by 1/30 per step: at level 10 the 13 steps end at
    // 200.2 s and phase 0.4. It has to stay the last scenario, as it shows whether the plugin
    // recovers from all those before it.
    for (int i = 0; i < 3 + settings.level; ++i)
      t.push_back({200.0 + i / 60.0, std::pair{120.0f, (i % 30) / 30.0f}});
    scenarios.emplace_back("a sane clock again", t);
  }

  int frames = 0;
  for (const auto& [name, ticks] : scenarios) {
    if (rig->TooMany()) break;
    report.Progress(name);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const Tick& tick = ticks[i];
      std::string where = name + ", step " + std::to_string(i + 1);
      if (tick.time) {
        where += ", time " + ValueText(*tick.time) + " s";
        // A copy, because the call takes the address of the time and the table itself is const.
        double t = *tick.time;
        report.Step(where + ": " + CodeText(ffgl::kSetTime));
        host.Call(ffgl::kSetTime, &t, instance);
        rig->ReportStateChanges(where + ", " + CodeText(ffgl::kSetTime));
      }
      // Sent after the time, so that within one step the tempo and phase belong to the moment just
      // set.
      if (tick.beat) {
        where += ", tempo " + ValueText(tick.beat->first) + ", bar phase " +
                 ValueText(tick.beat->second);
        ffgl::BeatRecord beat{tick.beat->first, tick.beat->second};
        report.Step(where + ": " + CodeText(ffgl::kSetBeatInfo));
        host.Call(ffgl::kSetBeatInfo, &beat, instance);
        rig->ReportStateChanges(where + ", " + CodeText(ffgl::kSetBeatInfo));
      }
      rig->FrameOnly(instance, stage, where);
      ++frames;
    }
  }
  rig->Destroy(instance, "the instance");
  report.Note(std::to_string(scenarios.size()) + " clock and tempo scenarios, " +
              std::to_string(frames) + " frames");
}

}  // namespace qor::cli::validate
