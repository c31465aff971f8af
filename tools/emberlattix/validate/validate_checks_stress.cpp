// Checks that push: two threads using the plugin at once, each with its own shared context, and
// random calls of every code from a seed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "tools/emberlattix/media/output_validity.h"
#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_harness.h"
#include "tools/host_emulator/gl_state.h"
#include "tools/host_emulator/wild_host.h"

namespace qor::cli::validate {
namespace {

// A fault seen many times in a loop is reported once, with how often.
class Tally {
 public:
  void Add(const std::string& key, const std::string& first) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_) {
      if (e.key == key) {
        ++e.count;
        return;
      }
    }
    entries_.push_back({key, first, 1});
  }
  void ReportTo(Report& report, const std::string& outOf) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_)
      report.Finding(e.first +
                     (e.count > 1 ? " (" + std::to_string(e.count) + " times " + outOf + ")" : ""));
  }

 private:
  struct Entry {
    std::string key, first;
    int count;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The display text the plugin answers for a parameter, up to its 16 characters.
std::string DisplayText(host_emulator::PluginHost& host, ffgl::InstanceHandle instance,
                        std::uint32_t index) {
  const auto r = host.Call(ffgl::kGetParameterDisplay, index, instance);
  if (r.answer == 0 || r.answer == ffgl::kFail || r.answer == ~0ull) return "(none)";
  const char* text = ffgl::PointerFromValue<const char>(r.answer);
  return std::string(text, strnlen(text, 16));
}

}  // namespace

// ---- threads --------------------------------------------------------------------------------

namespace {

// Both threads wait here until the other is ready, so their loops really overlap.
class Meeting {
 public:
  explicit Meeting(int parties) : parties_(parties) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      cv_.notify_all();
    } else {
      cv_.wait(lock, [&] { return round_ != round; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int parties_, arrived_ = 0, round_ = 0;
};

// What one thread uses: its own context in the main context's share group, its own host object on
// the same loaded module (a host drives one plugin from several threads the same way), a stage.
struct ThreadSide {
  std::string who;
  float value = 0;   // the value this thread gives the shown parameter
  std::string text;  // and the display text the plugin gave it for that value when alone
  std::unique_ptr<host_emulator::GlContext> context;
  std::unique_ptr<host_emulator::PluginHost> host;
  std::unique_ptr<Stage> stage;
  std::atomic<int> rounds{0};  // of the first phase, done so far
};

}  // namespace

void CheckThreads(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  const auto parameters = rig->Parameters();
  auto& host = rig->Host();

  // A parameter whose display text tells two values apart, and the text each value gets.
  const host_emulator::ParameterInfo* shown = nullptr;
  ThreadSide render, other;
  render.who = "render thread";
  other.who = "creating thread";
  {
    const ffgl::InstanceHandle probe = rig->Create(kStageWidth, kStageHeight, "a first instance");
    if (probe == 0) return;
    for (const auto& p : parameters) {
      if (p.type != ffgl::kParamStandard || !(p.maximum > p.minimum)) continue;
      const float a = p.minimum + 0.25f * (p.maximum - p.minimum);
      const float b = p.minimum + 0.75f * (p.maximum - p.minimum);
      host.SetParameter(probe, p.index, a);
      const std::string ta = DisplayText(host, probe, p.index);
      host.SetParameter(probe, p.index, b);
      const std::string tb = DisplayText(host, probe, p.index);
      if (ta != tb && ta != "(none)" && tb != "(none)") {
        shown = &p;
        render.value = a;
        render.text = ta;
        other.value = b;
        other.text = tb;
        break;
      }
    }
    rig->Destroy(probe, "the first instance");
    rig->ReportStateChanges("before the threads");
  }

  Tally tally;
  host_emulator::GlContext& shared = rig->Context();
  host_emulator::GlContext::ClearCurrent();
  Meeting meeting(2);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0}, cycles{0}, rounds{0};
  const int cyclesWanted = 4 + 2 * settings.level;

  auto open = [&](ThreadSide& side, int width, int height) {
    std::string error;
    side.context = host_emulator::GlContext::CreateShared(shared, &error);
    if (side.context) {
      host_emulator::HostOptions options;
      options.initialise = false;
      side.host = host_emulator::PluginHost::Load(settings.plugin, &error, options);
    }
    if (side.host) {
      side.stage = std::make_unique<Stage>();
      if (!side.stage->Create(width, height, &error)) side.host.reset();
    }
    if (!side.host) report.Finding(side.who + ": " + error);
    return side.host != nullptr;
  };
  auto stateChanges = [&](ThreadSide& side) {
    for (const auto& r : side.host->StateReports())
      tally.Add(side.who + r, side.who + ": the host's GL state changed: " + r);
    side.host->ClearStateReports();
  };
  auto close = [&](ThreadSide& side) {
    if (side.stage) side.stage->Release();
    side.stage.reset();
    side.host.reset();
    side.context.reset();
  };
  // Set, read back and display the shown parameter, straight through plugMain (these calls do
  // no GL; the GL state is compared around the whole loop).
  auto texts = [&](ThreadSide& side, ffgl::InstanceHandle instance, int count) {
    if (!shown) return false;
    const host_emulator::PluginModule& module = side.host->Module();
    ffgl::SetParameterRecord set{shown->index, 0, ffgl::AnswerFromFloat(side.value)};
    const std::string about =
        " parameter " + std::to_string(shown->index) + " (" + shown->name + ")";
    for (int i = 0; i < count; ++i) {
      if (module.Call(ffgl::kSetParameter, &set, instance) != ffgl::kSuccess)
        tally.Add(side.who + "set", side.who + ": " + CodeText(ffgl::kSetParameter) + " of" +
                                        about +
                                        " on its live instance answered failure while "
                                        "the other thread used the plugin");
      const ffgl::Answer got = module.Call(ffgl::kGetParameter, shown->index, instance);
      if (got == ffgl::kFail || ffgl::FloatFromAnswer(got) != side.value)
        tally.Add(side.who + "get", side.who + ": " + CodeText(ffgl::kGetParameter) + " of" +
                                        about + " on its live instance answered " + HexText(got) +
                                        " where it is " + ValueText(side.value) +
                                        " while the other thread used the plugin");
      const ffgl::Answer display = module.Call(ffgl::kGetParameterDisplay, shown->index, instance);
      std::string text = "(none)";
      if (display != 0 && display != ffgl::kFail && display != ~0ull) {
        const char* t = ffgl::PointerFromValue<const char>(display);
        text.assign(t, strnlen(t, 16));
      }
      if (text != side.text)
        tally.Add(side.who + "display",
                  side.who + ": the display text (code 7) of" + about + " read " + Quote(text) +
                      " where it is " + Quote(side.text) +
                      ": the other thread's text at the same time (a display buffer shared "
                      "between threads)");
      rounds.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
  };
  // The first phase: both threads go on for a while after the later of them has begun, so that
  // the loops overlap however late a thread is woken and however busy the machine is (two
  // threads only race where they run on two cores at once).
  std::atomic<int> started{0};
  const auto overlap = std::chrono::milliseconds(1000 + 500 * settings.level);
  auto overlapping = [&](ThreadSide& side, ffgl::InstanceHandle instance) {
    ++started;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<std::chrono::steady_clock::time_point> bothSince;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (!bothSince && started.load() == 2) bothSince = now;
      if ((bothSince && now - *bothSince >= overlap) || now >= limit) break;
      if (!texts(side, instance, 500)) break;
      side.rounds += 500;
    }
  };
  auto frame = [&](ThreadSide& side, ffgl::InstanceHandle instance, const std::string& where) {
    side.stage->Output().Clear(0, 0, 0, 0);
    if (!side.host->ProcessFrame(instance, side.stage->Input(), side.stage->Output()) &&
        side.host->LastFrameAnswer() != ffgl::kSuccess)
      tally.Add(side.who + "frame",
                side.who + ": " + CodeText(ffgl::kProcessOpenGL) + " answered " +
                    HexText(side.host->LastFrameAnswer()) +
                    " for a valid input while the other thread used the plugin");
    const OutputVerdict verdict =
        JudgeOutput(side.stage->Output().ReadFloats(), side.stage->Width(), side.stage->Height());
    if (!verdict.Valid())
      tally.Add(side.who + "pixels",
                side.who + ", " + where +
                    ": the output is not valid premultiplied colour: " + verdict.Describe());
    stateChanges(side);
  };

  // The render thread: its instance draws; between frames it reads its parameter back, and every
  // few frames it replaces its instance with a new one, as a host loading another clip does.
  std::thread renderThread([&] {
    if (!open(render, kStageWidth, kStageHeight)) {
      stop = true;
      ++started;
      meeting.Arrive();
      meeting.Arrive();
      return;
    }
    report.Step("render thread: creating its instance");
    ffgl::InstanceHandle instance = render.host->CreateInstance(kStageWidth, kStageHeight);
    if (instance == 0) {
      report.Finding("render thread: no instance: " + render.host->LastError());
      ++started;
    } else {
      frame(render, instance, "first frame");
    }
    meeting.Arrive();  // both ready: values and texts at once
    if (instance != 0) {
      const host_emulator::HostGlState before = host_emulator::CaptureHostGlState();
      overlapping(render, instance);
      for (const auto& change :
           host_emulator::DescribeHostGlStateChanges(before, host_emulator::CaptureHostGlState()))
        tally.Add("render loop state",
                  "render thread: parameter calls changed the host's GL "
                  "state: " +
                      change);
    }
    meeting.Arrive();  // then instances made and destroyed while this one draws
    while (!stop && instance != 0) {
      const int n = ++frames;
      report.Step("render thread: frame " + std::to_string(n));
      frame(render, instance, "frame " + std::to_string(n));
      texts(render, instance, 200);
      if (n % 4 == 0) {
        report.Step("render thread: replacing its instance");
        const ffgl::InstanceHandle next = render.host->CreateInstance(kStageWidth, kStageHeight);
        render.host->DestroyInstance(instance);
        stateChanges(render);
        instance = next;
        if (instance == 0)
          report.Finding("render thread: no new instance: " + render.host->LastError());
      }
    }
    if (instance != 0) render.host->DestroyInstance(instance);
    stateChanges(render);
    close(render);
  });

  std::thread otherThread([&] {
    if (!open(other, 48, 27)) {
      stop = true;
      ++started;
      meeting.Arrive();
      meeting.Arrive();
      return;
    }
    report.Step("creating thread: creating its first instance");
    const ffgl::InstanceHandle first = other.host->CreateInstance(48, 27);
    if (first == 0) {
      report.Finding("creating thread: no instance: " + other.host->LastError());
      ++started;
    }
    meeting.Arrive();
    if (first != 0) overlapping(other, first);
    meeting.Arrive();
    // Always one instance alive besides the newest, destroyed oldest first, so the plugin's list
    // of instances changes on both ends while the render thread looks its own up.
    std::vector<ffgl::InstanceHandle> alive;
    if (first != 0) alive.push_back(first);
    for (int n = 1; n <= cyclesWanted && !stop; ++n) {
      const std::string at = "creating thread, instance " + std::to_string(n);
      report.Progress("instance " + std::to_string(n) + " of " + std::to_string(cyclesWanted) +
                      ", " + std::to_string(frames.load()) + " frames on the other thread");
      report.Step(at + ": creating");
      const ffgl::InstanceHandle made = other.host->CreateInstance(48, 27);
      if (made == 0) {
        tally.Add("create", "creating thread: no instance: " + other.host->LastError());
        continue;
      }
      alive.push_back(made);
      texts(other, made, 200);
      report.Step(at + ": drawing");
      frame(other, made, "instance " + std::to_string(n));
      if (alive.size() > 2) {
        report.Step(at + ": destroying the oldest");
        other.host->DestroyInstance(alive.front());
        alive.erase(alive.begin());
      }
      stateChanges(other);
      ++cycles;
    }
    stop = true;
    for (auto instance : alive) other.host->DestroyInstance(instance);
    stateChanges(other);
    close(other);
  });
  renderThread.join();
  otherThread.join();
  rig->Context().MakeCurrent();
  tally.ReportTo(report, "while the threads ran");
  report.Note(std::to_string(rounds.load()) + " parameter rounds (set, read, display) on two " +
              "threads at once; then a render thread drew " + std::to_string(frames.load()) +
              " frames while another made, drew and destroyed " + std::to_string(cycles.load()) +
              " instances" + (shown ? "" : "; no parameter with display texts to compare"));
}

// ---- fuzz -----------------------------------------------------------------------------------

namespace {

class FuzzJudge : public host_emulator::WildCallObserver {
 public:
  FuzzJudge(Rig& rig, const Stage& stage, std::uint64_t seed, int calls)
      : rig_(rig), report_(rig.Findings()), stage_(stage), seed_(seed), calls_(calls) {}

  void BeforeCall(const host_emulator::WildCall& call) override { report_.Step(Where(call)); }
  void AfterCall(const host_emulator::WildCall& call) override {
    const std::string where = Where(call);
    rig_.Host().ClearStateReports();  // the call's own result says it
    if (!call.result.StateKept()) {
      std::string changes;
      for (const auto& c : call.result.stateChanges) changes += (changes.empty() ? "" : "; ") + c;
      report_.Finding(where + ": the host's GL state changed: " + changes);
    }
    for (const auto& o : call.overruns) report_.Finding(where + ": the plugin " + o);
    if (call.result.answer == ~0ull)
      report_.Finding(where + ": answered 64-bit all ones; failure is 0xFFFFFFFF, zero-extended");
    if (call.drewFrame) {
      ++frames_;
      const OutputVerdict verdict =
          JudgeOutput(stage_.Output().ReadFloats(), stage_.Width(), stage_.Height());
      if (!verdict.Valid())
        report_.Finding(where +
                        ": the output is not valid premultiplied colour: " + verdict.Describe());
    }
    if (call.number >= 0 && (call.number + 1) % 100 == 0)
      report_.Progress("call " + std::to_string(call.number + 1) + " of " + std::to_string(calls_));
  }
  bool KeepGoing() const override { return !rig_.TooMany(); }
  int Frames() const { return frames_; }

 private:
  std::string Where(const host_emulator::WildCall& call) const {
    const std::string number =
        call.number >= 0 ? "call " + std::to_string(call.number + 1) : "cleanup";
    return number + " of seed " + std::to_string(seed_) + ", " + call.description;
  }
  Rig& rig_;
  Report& report_;
  const Stage& stage_;
  std::uint64_t seed_;
  int calls_;
  int frames_ = 0;
};

}  // namespace

void CheckFuzz(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  Stage stage, second;
  std::string error;
  if (!stage.Create(kStageWidth, kStageHeight, &error) || !second.Create(40, 30, &error)) {
    report.Finding("the host's own textures: " + error);
    return;
  }
  const int calls = 250 * settings.level;
  // The bytes depend on the seed alone, so the first calls of a run are the same at every level.
  std::mt19937_64 rng(settings.seed);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(calls) * 64);
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t r = rng();
    for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
      bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  report.Step("reading the parameter types");
  host_emulator::WildHost wild(rig->Host(), stage.Output(), {&stage.Input(), &second.Input()});
  FuzzJudge judge(*rig, stage, settings.seed, calls);
  wild.Play(bytes, calls, judge);
  wild.DestroyAll(judge);
  if (report.Findings() > 0)
    report.Note("reproduce with: emberlattix validate PLUGIN --only fuzz --seed " +
                std::to_string(settings.seed));
  report.Note(std::to_string(calls) + " random calls from seed " + std::to_string(settings.seed) +
              ", " + std::to_string(judge.Frames()) + " frames drawn");
}

}  // namespace qor::cli::validate
