// Checks of what instances leave behind and make along the way: create/frame/destroy cycles with
// the GL objects and the heap measured, two instances at once, two contexts, one instance drawn
// at two sizes in turn, and storms of resizes.
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "tools/emberlattix/validate/heap_growth.h"
#include "tools/emberlattix/validate/heap_usage.h"
#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_harness.h"
#include "tools/host_emulator/gl_object_census.h"

namespace qor::cli::validate {
namespace {

// Cycles left out of the heap's judgement at the start, while the allocator and the driver still
// settle (a tenth of the cycles, at least ten).
int HeapWarmUpCycles(int cycles) { return std::max(10, cycles / 10); }

// The unit follows the magnitude, so a heap that shrank is scaled like one that grew and keeps its
// minus sign. A unit starts at ten of itself to keep small amounts exact: 10239 prints as "10239
// bytes", 10240 as "10.0 KiB", and MiB begins at 10485760.
std::string Bytes(double bytes) {
  char text[32];
  if (std::fabs(bytes) >= 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
  else if (std::fabs(bytes) >= 10 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
  else
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  return text;
}

// A failure here lies with the host's own textures, so the finding says so instead of pointing at
// the plugin. Callers give up on the stage when this returns false, because no instance could be
// drawn to it.
bool MakeStage(Stage& stage, int width, int height, Report& report) {
  std::string error;
  if (stage.Create(width, height, &error)) return true;
  report.Finding("the host's own textures at " + std::to_string(width) + "x" +
                 std::to_string(height) + ": " + error);
  return false;
}

// One instance made, drawn once and destroyed.
bool Cycle(Rig& rig, const Stage& stage, const std::string& where) {
  // False means that no instance was made, and callers stop on it. What becomes of the frame does
  // not change the result, so a cycle whose frame fails still destroys its instance and counts as
  // done.
  const ffgl::InstanceHandle instance = rig.Create(stage.Width(), stage.Height(), where);
  if (instance == 0) return false;
  rig.Frame(instance, stage, where);
  rig.Destroy(instance, where);
  return true;
}

// Objects alive now beyond a baseline: a finding when any.
void ReportLeftBehind(Report& report, const host_emulator::GlObjectCounts& before,
                      const host_emulator::GlObjectCounts& after, const std::string& what) {
  // Entries are judged one by one and not by their sum, so a fall in one cannot hide a rise in
  // another. Both counts must be taken with the same GL context current and the same instances
  // alive, otherwise the difference says nothing about leftovers.
  const host_emulator::GlObjectCounts growth = after.Minus(before);
  bool grew = false;
  for (auto n : growth.count) grew = grew || n > 0;
  if (grew)
    report.Finding(what + ": GL objects left alive: " + growth.Describe() + " more than before");
}

}  // namespace

// ---- lifetimes ------------------------------------------------------------------------------

void CheckLifetimes(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  Stage stage;
  if (!MakeStage(stage, kStageWidth, kStageHeight, report)) return;
  // Below level 5 this gives 100 cycles with a warm-up of 10, so cycles 11 to 100 supply up to 90
  // heap samples. From level 5 on it is 1000 cycles, a warm-up of 100 and up to 900 samples.
  const int cycles = settings.level >= 5 ? 1000 : 100;
  const auto started = std::chrono::steady_clock::now();

  // One instance stays alive through the cycles, as a layer that keeps playing while another is
  // switched on and off. A plugin may share its programs between instances and drop them with
  // the last one; without a resident instance every cycle would compile again, and the driver's
  // shader cache (Mesa's keeps an index of every hit) grows with each compile, which says
  // nothing about what an instance keeps.
  const ffgl::InstanceHandle resident =
      rig->Create(stage.Width(), stage.Height(), "the resident instance");
  if (resident == 0) return;
  rig->Frame(resident, stage, "the resident instance");

  // The first cycle fills what the plugin and the driver keep for the whole process.
  if (!Cycle(*rig, stage, "cycle 1")) return;
  // The resident instance is alive here and still alive when the closing count is taken, so its
  // own objects are in both counts and cancel out. Cycle 1 comes before this count because objects
  // made once per process would otherwise look like a leak.
  const host_emulator::GlObjectCounts liveBefore = host_emulator::CountLiveGlObjects();
  // The heap after every cycle past the warm-up (heap_growth.h says how it is judged).
  std::string heapWhy;
  bool heapMeasured = true;
  std::vector<std::uint64_t> heap;
  const int warmUp = HeapWarmUpCycles(cycles);
  for (int n = 2; n <= cycles; ++n) {
    if (!Cycle(*rig, stage, "cycle " + std::to_string(n)) || rig->TooMany()) return;
    if (n % 50 == 0)
      report.Progress("cycle " + std::to_string(n) + " of " + std::to_string(cycles));
    // One failed reading ends the heap measurement for the rest of the run: heapMeasured stays
    // false, the reason stays in heapWhy for the note, and the cycles go on for the sake of the GL
    // object count.
    if (n > warmUp && heapMeasured) {
      const std::optional<std::uint64_t> bytes = HeapBytesInUse(&heapWhy);
      heapMeasured = bytes.has_value();
      if (bytes) heap.push_back(*bytes);
    }
  }
  // This count has to come before the resident is destroyed. Taken afterwards, the resident's
  // objects would be missing from it, and that drop could cover objects the cycles left behind.
  const host_emulator::GlObjectCounts liveAfter = host_emulator::CountLiveGlObjects();
  rig->Destroy(resident, "the resident instance");
  const host_emulator::GlObjectCounts growth = liveAfter.Minus(liveBefore);
  bool grew = false;
  for (auto n : growth.count) grew = grew || n > 0;
  if (grew)
    report.Finding("after " + std::to_string(cycles) +
                   " cycles of create, one frame, destroy: " + growth.Describe() +
                   " more alive than after the first cycle (instances leave GL objects behind)");
  std::string heapNote;
  const HeapGrowth heapGrowth = JudgeHeapGrowth(heap);
  // Two things must hold before the heap is judged: the readings succeeded to the end, and
  // JudgeHeapGrowth had enough of them to decide. When either fails, the note says which one it
  // was and no finding is made.
  if (heapMeasured && heapGrowth.judged) {
    const std::string span =
        "cycles " + std::to_string(warmUp + 1) + " to " + std::to_string(cycles);
    if (heapGrowth.keeps)
      report.Finding("the heap's floor grew by " + Bytes(heapGrowth.growthBytes) + " over " + span +
                     " (" + Bytes(heapGrowth.bytesPerCycle) + " per cycle), climbing in " +
                     std::to_string(heapGrowth.climbs) + " of " +
                     std::to_string(heapGrowth.floors.size() - 1) +
                     " steps: memory kept after instances are destroyed");
    // Bytes prints a minus sign by itself but no plus, so the plus is added here to make growth
    // and shrinkage read alike in the note.
    heapNote = "heap floor " + std::string(heapGrowth.growthBytes >= 0 ? "+" : "") +
               Bytes(heapGrowth.growthBytes) + " over " + span + ", swings up to " +
               Bytes(heapGrowth.noiseBytes) + " above it";
  } else {
    heapNote = "heap not measured: " +
               (heapMeasured ? std::string("too few cycles past the warm-up") : heapWhy);
  }
  // The time runs from before the resident was made, so it includes the heap readings and the
  // object counts. The per-cycle figure drops its fraction: 2.59 s over 100 cycles is reported as
  // 25 ms.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report.Note(std::to_string(cycles) + " cycles (" +
              std::to_string(static_cast<int>(seconds * 1000 / cycles)) +
              " ms each); GL objects alive " + std::to_string(liveBefore.Total()) + " -> " +
              std::to_string(liveAfter.Total()) + "; " + heapNote);
}

// ---- two-instances --------------------------------------------------------------------------

void CheckTwoInstances(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  const auto parameters = rig->Parameters();
  Stage stage;
  if (!MakeStage(stage, kStageWidth, kStageHeight, report)) return;
  // A full cycle runs before the baseline so that whatever stays for the whole process is already
  // counted. No instance is alive at the baseline, and none is alive at the two later comparisons,
  // which is what makes them comparable.
  if (!Cycle(*rig, stage, "a first instance")) return;
  const host_emulator::GlObjectCounts before = host_emulator::CountLiveGlObjects();
  auto& host = rig->Host();

  const ffgl::InstanceHandle one = rig->Create(stage.Width(), stage.Height(), "instance 1");
  const ffgl::InstanceHandle two = rig->Create(stage.Width(), stage.Height(), "instance 2");
  if (one == 0 || two == 0) return;
  // One standard parameter set differently on each: each instance keeps its own value.
  for (const auto& p : parameters) {
    // A parameter whose minimum and maximum are equal cannot hold two different values, so it
    // proves nothing and is passed over. The loop ends after the first parameter that qualifies.
    if (p.type != ffgl::kParamStandard || !(p.maximum > p.minimum)) continue;
    const std::string where = "parameter " + std::to_string(p.index) + " (" + p.name + ")";
    // Both values are written before either is read. With shared storage and a range of 0 to 1,
    // the second write replaces the first, so instance 1 reads back 1 where 0 was set. Reading
    // straight after each write would miss that.
    host.SetParameter(one, p.index, p.minimum);
    host.SetParameter(two, p.index, p.maximum);
    float a = 0, b = 0;
    host.GetParameter(one, p.index, &a);
    host.GetParameter(two, p.index, &b);
    rig->ReportStateChanges(where);
    if (a != p.minimum || b != p.maximum)
      report.Finding(where + " set to " + ValueText(p.minimum) + " on instance 1 and " +
                     ValueText(p.maximum) + " on instance 2 reads back " + ValueText(a) + " and " +
                     ValueText(b) + ": the instances share it");
    // Both instances go back to the default so that the frames below are not drawn at the extremes
    // of the range.
    host.SetParameter(one, p.index, p.defaultValue);
    host.SetParameter(two, p.index, p.defaultValue);
    break;
  }
  const int rounds = 3 + settings.level;
  // The frames alternate, so each instance draws on top of whatever GL state and shared resources
  // the other one has just used. Drawing all frames of one and then all of the other would cross
  // over only once.
  for (int f = 1; f <= rounds && !rig->TooMany(); ++f) {
    rig->Frame(one, stage, "instance 1, frame " + std::to_string(f));
    rig->Frame(two, stage, "instance 2, frame " + std::to_string(f));
  }
  rig->Destroy(one, "instance 1");
  // The survivor draws several frames after its neighbour is gone. If tearing down instance 1 also
  // deleted something both were using, it is these frames that run into it.
  for (int f = 1; f <= 3; ++f)
    rig->Frame(two, stage, "instance 2 after instance 1 was destroyed, frame " + std::to_string(f));
  rig->Destroy(two, "instance 2");
  ReportLeftBehind(report, before, host_emulator::CountLiveGlObjects(),
                   "after both were destroyed");

  // The other order: the second destroyed first.
  const ffgl::InstanceHandle three = rig->Create(stage.Width(), stage.Height(), "instance 3");
  const ffgl::InstanceHandle four = rig->Create(stage.Width(), stage.Height(), "instance 4");
  if (three == 0 || four == 0) return;
  rig->Frame(three, stage, "instance 3");
  rig->Frame(four, stage, "instance 4");
  rig->Destroy(four, "instance 4");
  for (int f = 1; f <= 3; ++f)
    rig->Frame(three, stage,
               "instance 3 after instance 4 was destroyed, frame " + std::to_string(f));
  rig->Destroy(three, "instance 3");
  // The baseline is still the one from before instances 1 and 2, so anything that first pair left
  // behind shows up again in this finding, together with what instances 3 and 4 left.
  ReportLeftBehind(report, before, host_emulator::CountLiveGlObjects(), "after instances 3 and 4");
  report.Note("two instances drawn in turn for " + std::to_string(rounds) +
              " frames each, destroyed in both orders");
}

// ---- two-contexts ---------------------------------------------------------------------------

void CheckTwoContexts(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  host_emulator::GlContext& first = rig->Context();
  std::string error;
  report.Step("making a second GL context");
  // The code below relies on the new context being current once it is made: stage2 and the first
  // cycle are created with no MakeCurrent in between, and the first context is selected explicitly
  // afterwards.
  auto second = host_emulator::GlContext::Create(&error);
  if (!second) {
    report.Finding("a second GL context: " + error);
    return;
  }
  Stage stage2;
  if (!MakeStage(stage2, 80, 45, report)) return;
  if (!Cycle(*rig, stage2, "context 2, a first instance")) return;
  // Each context gets its own baseline, taken while that context is current. before2 may only be
  // compared with a count made in context 2, and before1 with one made in context 1.
  const host_emulator::GlObjectCounts before2 = host_emulator::CountLiveGlObjects();

  first.MakeCurrent();
  Stage stage1;
  if (!MakeStage(stage1, kStageWidth, kStageHeight, report)) return;
  if (!Cycle(*rig, stage1, "context 1, a first instance")) return;
  const host_emulator::GlObjectCounts before1 = host_emulator::CountLiveGlObjects();

  const ffgl::InstanceHandle one = rig->Create(stage1.Width(), stage1.Height(), "context 1");
  second->MakeCurrent();
  const ffgl::InstanceHandle two = rig->Create(stage2.Width(), stage2.Height(), "context 2");
  if (one == 0 || two == 0) {
    if (two) rig->Destroy(two, "context 2");
    stage2.Release();
    first.MakeCurrent();
    return;
  }
  const int rounds = 3 + settings.level;
  for (int f = 1; f <= rounds && !rig->TooMany(); ++f) {
    first.MakeCurrent();
    rig->Frame(one, stage1, "context 1, frame " + std::to_string(f));
    second->MakeCurrent();
    rig->Frame(two, stage2, "context 2, frame " + std::to_string(f));
  }
  // Context 2 is current at this point whether or not the loop ran, since it was selected before
  // instance 2 was made and again at the end of each round. GL deletes objects of the current
  // context, so the instance and stage2 must go before the switch to the first.
  rig->Destroy(two, "context 2");
  ReportLeftBehind(report, before2, host_emulator::CountLiveGlObjects(),
                   "context 2, after its instance was destroyed");
  stage2.Release();
  first.MakeCurrent();
  for (int f = 1; f <= 2; ++f)
    rig->Frame(one, stage1,
               "context 1 after the instance of context 2 went, frame " + std::to_string(f));
  rig->Destroy(one, "context 1");
  ReportLeftBehind(report, before1, host_emulator::CountLiveGlObjects(),
                   "context 1, after its instance was destroyed");

  // A host closes a window and opens another: the new context may get the old one's handle,
  // and nothing kept for the old context may be used in the new one.
  report.Step("destroying context 2 and making context 3");
  // The first context is already current, and stage2 has been released, so nothing of the check
  // still depends on the context being destroyed. It goes before the third is made, because a
  // handle can only be reused once it is free.
  second.reset();
  auto third = host_emulator::GlContext::Create(&error);
  if (!third) {
    report.Finding("a third GL context: " + error);
    first.MakeCurrent();
    return;
  }
  {
    // The inner block ends the life of stage3 while context 3 still exists. Declared outside it,
    // the stage would outlive the context its textures belong to.
    Stage stage3;
    if (MakeStage(stage3, 80, 45, report)) {
      const ffgl::InstanceHandle three =
          rig->Create(stage3.Width(), stage3.Height(), "context 3 (made after context 2 went)");
      if (three != 0) {
        for (int f = 1; f <= 3; ++f)
          rig->Frame(three, stage3, "context 3, frame " + std::to_string(f));
        rig->Destroy(three, "context 3");
      }
    }
  }
  third.reset();
  // With context 3 gone the first is selected again, so that stage1 and the rig are cleaned up in
  // the context they were made in.
  first.MakeCurrent();
  report.Note("instances in two contexts drawn in turn for " + std::to_string(rounds) +
              " frames; a third context after the second was destroyed");
}

// ---- two-sizes ------------------------------------------------------------------------------

void CheckTwoSizes(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  Stage a, b;
  if (!MakeStage(a, kStageWidth, kStageHeight, report) || !MakeStage(b, 80, 80, report)) return;
  // Counting new objects by name works only if the driver keeps handing out higher names. If it
  // reuses freed ones, the marks before and after say nothing, and only the live objects are
  // compared.
  const bool counting = host_emulator::GlNamesIncrease();
  const ffgl::InstanceHandle instance = rig->Create(a.Width(), a.Height(), "the instance");
  if (instance == 0) return;
  auto& host = rig->Host();
  const int frames = 4 + settings.level;

  // Frames counted after a warm-up that lets every size rule settle.
  auto measure = [&](const std::string& what, auto&& drawOne) {
    // Three frames are enough for the alternating runs to meet both sizes before counting starts,
    // as any three turns in a row include each stage at least once.
    for (int f = 0; f < 3; ++f) drawOne(what + ", warm-up frame " + std::to_string(f + 1));
    const host_emulator::GlObjectCounts liveBefore = host_emulator::CountLiveGlObjects();
    // The marks enclose just the counted frames, with the live counts taken outside them. Both are
    // needed: a texture made and deleted in each of 5 frames leaves the live count unchanged,
    // while the names show 5 made.
    const host_emulator::GlNameMarks before = host_emulator::ProbeGlNames();
    for (int f = 0; f < frames; ++f) drawOne(what + ", frame " + std::to_string(f + 1));
    const host_emulator::GlNameMarks after = host_emulator::ProbeGlNames();
    const host_emulator::GlObjectCounts liveAfter = host_emulator::CountLiveGlObjects();
    if (counting) {
      const host_emulator::GlObjectCounts made = host_emulator::NamesHandedOut(before, after);
      if (made.Total() > 0)
        report.Finding(what + ": " + made.Describe() + " made over " + std::to_string(frames) +
                       " frames after the warm-up (about " +
                       std::to_string((made.Total() + frames - 1) / frames) +
                       " per frame): resources are re-created instead of kept");
    }
    ReportLeftBehind(report, liveBefore, liveAfter, what);
  };

  report.Progress("one size");
  measure("drawn at 64x36 only", [&](const std::string& where) { rig->Frame(instance, a, where); });
  // Even turns draw to a and odd ones to b. The counter runs on into the resizing run, so that run
  // may begin with either size: at level 2 the first run takes 3 + 6 = 9 turns and the next starts
  // with b.
  int turn = 0;
  report.Progress("two sizes in turn");
  measure("drawn at 64x36 and 80x80 in turn", [&](const std::string& where) {
    const Stage& s = (turn++ % 2) ? b : a;
    rig->Frame(instance, s, where + " (" + s.SizeText() + ")");
  });
  report.Progress("two sizes in turn, resized before each frame");
  measure("drawn at 64x36 and 80x80 in turn with a resize (code 23) before each frame",
          [&](const std::string& where) {
            const Stage& s = (turn++ % 2) ? b : a;
            if (!host.Resize(instance, s.Width(), s.Height()))
              rig->ReportStateChanges(where + ", " + CodeText(ffgl::kResize));
            rig->Frame(instance, s, where + " (" + s.SizeText() + ")");
          });
  rig->Destroy(instance, "the instance");
  report.Note(counting ? std::to_string(frames) + " frames counted per way of drawing"
                       : "this driver reuses GL names at once: only live objects compared, "
                         "re-creation per frame not counted");
}

// ---- resize-storm ---------------------------------------------------------------------------

void CheckResizeStorm(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  Stage stages[3];
  const int sizes[3][2] = {{kStageWidth, kStageHeight}, {100, 40}, {32, 32}};
  for (int i = 0; i < 3; ++i)
    if (!MakeStage(stages[i], sizes[i][0], sizes[i][1], report)) return;
  if (!Cycle(*rig, stages[0], "a first instance")) return;
  const host_emulator::GlObjectCounts before = host_emulator::CountLiveGlObjects();
  // The sizes and the final stages all come from this generator, so the same seed and level repeat
  // the same storms. Taking the remainder of raw values keeps the sequence the same across
  // standard libraries, which distributions do not promise.
  std::mt19937_64 rng(settings.seed ^ 0x5157A11ull);
  const ffgl::InstanceHandle instance =
      rig->Create(stages[0].Width(), stages[0].Height(), "the instance");
  if (instance == 0) return;
  auto& host = rig->Host();
  rig->Frame(instance, stages[0], "before the storms");

  // Viewports hosts send while a window is dragged, and some no window has.
  static const std::uint32_t kSizes[] = {0,   1,   2,    7,    31,    64,        100,
                                         333, 640, 1280, 2048, 65535, 0xFFFFFFFF};
  const int storms = 2 * settings.level;
  const int perStorm = 5 + settings.level;
  int resizes = 0;
  for (int s = 1; s <= storms && !rig->TooMany(); ++s) {
    report.Progress("storm " + std::to_string(s) + " of " + std::to_string(storms));
    std::string sequence;
    for (int r = 0; r < perStorm; ++r) {
      // Values in a braced list are evaluated from left to right, so the width is always drawn
      // before the height and the sequence stays repeatable.
      ffgl::ViewportRecord v{0, 0, kSizes[rng() % std::size(kSizes)],
                             kSizes[rng() % std::size(kSizes)]};
      // About one resize in four gets a width from 1 to 400 in place of the listed one, which
      // reaches sizes between the fixed steps. The height keeps its listed value.
      if (rng() % 4 == 0) v.width = static_cast<std::uint32_t>(1 + rng() % 400);
      sequence +=
          (sequence.empty() ? "" : ", ") + std::to_string(v.width) + "x" + std::to_string(v.height);
      const std::string where = "storm " + std::to_string(s) + ", resize to " +
                                std::to_string(v.width) + "x" + std::to_string(v.height);
      report.Step(where + ": " + CodeText(ffgl::kResize));
      // The plugin's answer is not looked at, so refusing an odd viewport is no finding. What is
      // checked after the call is the host's GL state.
      host.Call(ffgl::kResize, &v, instance);
      rig->ReportStateChanges(where);
      ++resizes;
    }
    const Stage& stage = stages[rng() % 3];
    const std::string where =
        "storm " + std::to_string(s) + " (" + sequence + ") ending at " + stage.SizeText();
    // Each storm ends with a resize to the size of the stage about to be drawn, so the frames are
    // judged at a size that matches their output. At level 2 that makes 4 storms of 7 + 1 resizes,
    // 32 in total.
    if (!host.Resize(instance, stage.Width(), stage.Height()))
      rig->ReportStateChanges(where + ", " + CodeText(ffgl::kResize));
    ++resizes;
    rig->Frame(instance, stage, where);
    rig->Frame(instance, stage, where + ", second frame");
  }
  rig->Destroy(instance, "the instance");
  ReportLeftBehind(report, before, host_emulator::CountLiveGlObjects(),
                   "after the storms and the instance's release");
  report.Note(std::to_string(storms) + " storms, " + std::to_string(resizes) + " resizes");
}

}  // namespace qor::cli::validate
