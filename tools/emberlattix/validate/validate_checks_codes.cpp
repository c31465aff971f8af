// The code-table check: every function code answered as the FFGL 2.1 table says, also when the
// host is careless - codes outside the table, a missing instance handle, null records, numbers
// with garbage in the upper 32 bits of the 64-bit value, frames without the inputs they need,
// buffers smaller than the text.
#include <algorithm>
#include <array>
#include <cstring>

#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_harness.h"

namespace qor::cli::validate {
namespace {

// What a careless host leaves in the upper half of a 64-bit value that carries a 32-bit number.
constexpr std::uint64_t kGarbage = 0xDEADBEEF00000000ull;

// Makes one call into the plugin at a time and applies the two judgements that hold for every
// code: the host state must be as before, and the answer must not be 64-bit all ones. What else an
// answer has to be is left to the caller, so a call whose answer is ignored still tests for a
// crash and for changed state.
class CodeProber {
 public:
  CodeProber(Rig& rig) : rig_(rig), report_(rig.Findings()) {}

  // The step is reported before the call, so that a crash inside the plugin is put down to this
  // code. The label joins the code's text and `what`; an empty `what` leaves the code alone.
  ffgl::Answer Call(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle instance,
                    const std::string& what) {
    const std::string where = CodeText(code) + (what.empty() ? "" : " " + what);
    report_.Step(where);
    const host_emulator::CallResult r = rig_.Host().Call(code, value, instance);
    rig_.ReportStateChanges(where);
    // Failure is 32 bits of ones in a 64-bit answer. A plugin that sign-extends -1 gives all 64
    // bits instead, which differs from ffgl::kFail and would pass for a success or a pointer in a
    // host comparing the whole value.
    if (r.answer == ~0ull)
      report_.Finding(where + ": answered 64-bit all ones; failure is 0xFFFFFFFF, zero-extended");
    return r.answer;
  }
  // Takes the records. A literal 0 cannot deduce T*, so Call(code, 0, ...) picks the overload
  // above, while zeros.data() or &record comes here and is forwarded as its address.
  template <typename T>
  ffgl::Answer Call(std::uint32_t code, T* record, ffgl::InstanceHandle instance,
                    const std::string& what) {
    return Call(code, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record)),
                instance, what);
  }

  // The answer as a host would show it: the text for codes answering texts, else the number.
  std::string Shown(ffgl::Answer answer, bool text, std::size_t limit = 4096) {
    // Null and both forms of all ones are never read as pointers, they are shown as numbers. Other
    // text answers are read for at most `limit` bytes, so a text without its zero is reported
    // rather than followed through memory.
    if (!text || answer == 0 || answer == ffgl::kFail || answer == ~0ull) return HexText(answer);
    std::string partial;
    const auto t = TerminatedText(ffgl::PointerFromValue<const char>(answer), limit, &partial);
    return t ? "text " + Quote(*t) : "unterminated text " + Quote(partial);
  }

 private:
  Rig& rig_;
  Report& report_;
};

// The codes whose answer is itself a pointer to text. Group and display names are not among them:
// those are written into a buffer that the query record supplies.
bool IsTextPointerAnswer(std::uint32_t code) {
  return code == ffgl::kGetParameterName || code == ffgl::kGetElementName ||
         code == ffgl::kGetFileExtension || code == ffgl::kGetShortName;
}

}  // namespace

// One instance lives through all the blocks below, so each block also meets whatever the abuse
// before it left behind. The order matters at both ends: the parameter count and types are read
// first because later blocks index by them, and the instance is destroyed before the plugin is
// deinitialised.
void CheckCodeTable(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  CodeProber probe(*rig);
  const ffgl::Answer countAnswer = probe.Call(ffgl::kGetNumParameters, 0, 0, "");
  // An answer above 4096 counts as no parameters. A failure answer, 0xFFFFFFFF, would otherwise
  // send the loop below through four billion calls. The raw answer is kept for the comparison at
  // the end.
  const std::uint32_t count = countAnswer > 4096 ? 0 : static_cast<std::uint32_t>(countAnswer);
  // types[i] belongs to parameter i; it later decides whether an answer is compared as text or as
  // a number.
  std::vector<std::uint32_t> types;
  for (std::uint32_t i = 0; i < count; ++i)
    types.push_back(static_cast<std::uint32_t>(probe.Call(ffgl::kGetParameterType, i, 0, "")));
  const ffgl::InstanceHandle instance = rig->Create(kStageWidth, kStageHeight, "the instance");
  if (instance == 0) return;

  // Codes outside the table fail, with an instance or without, whatever the value points to.
  std::array<std::uint8_t, 256> zeros{};
  // Ten single codes, then 24 to 30 and 52 to 60: 26 codes, and 52 calls since each is tried with
  // and without an instance.
  std::vector<std::uint32_t> unknown = {1, 3, 11, 12, 14, 61, 100, 1000, 0x7FFFFFFF, 0xFFFFFFFF};
  for (std::uint32_t c = 24; c <= 30; ++c) unknown.push_back(c);
  for (std::uint32_t c = 52; c <= 60; ++c) unknown.push_back(c);
  for (std::uint32_t code : unknown) {
    for (ffgl::InstanceHandle handle : {ffgl::InstanceHandle{0}, instance}) {
      const std::string on = handle ? "on an instance" : "without an instance";
      const ffgl::Answer a = probe.Call(code, zeros.data(), handle, on);
      if (a != ffgl::kFail)
        report.Finding("code " + std::to_string(code) + " (outside the FFGL 2.1 table) " + on +
                       " answered " + HexText(a) + "; unknown codes answer failure (0xFFFFFFFF)");
    }
  }
  // Looked at once after all the calls, so the finding cannot name the code that wrote. Only a
  // write of something other than zero shows, as the memory was zero before.
  if (std::any_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b != 0; }))
    report.Finding("a code outside the table wrote into the memory its value pointed to");

  // Codes that act on an instance fail without one, and touch nothing.
  {
    // The records are filled in and their pointers lead to real memory, so that the absent handle
    // is what the plugin has to notice, not a null pointer.
    ffgl::SetParameterRecord set{0, 0, ffgl::AnswerFromFloat(0.5f)};
    ffgl::TextureRecord texture{};
    ffgl::TextureRecord* textures[] = {&texture};
    ffgl::FrameRecord frame{1, 0, textures, 0, 0};
    double time = 1.0;
    ffgl::ViewportRecord viewport{0, 0, kStageWidth, kStageHeight};
    ffgl::ElementValueRecord element{0, 0, 0.5f};
    ffgl::BeatRecord beat{120.0f, 0.5f};
    ffgl::HostInfoRecord hostInfo{"validator", "1"};
    ffgl::ParamEventListRecord events{0, 0, nullptr};
    char text[32] = {};
    ffgl::TextQueryRecord query{0, 0, text, sizeof text, 0};
    const std::pair<std::uint32_t, std::uint64_t> needInstance[] = {
        {ffgl::kGetParameterDisplay, 0},
        {ffgl::kSetParameter, ffgl::AnswerFromPointer(&set)},
        {ffgl::kGetParameter, 0},
        {ffgl::kGetInputStatus, 0},
        {ffgl::kProcessOpenGL, ffgl::AnswerFromPointer(&frame)},
        {ffgl::kDeinstantiateGL, 0},
        {ffgl::kSetTime, ffgl::AnswerFromPointer(&time)},
        {ffgl::kConnect, 0},
        {ffgl::kDisconnect, 0},
        {ffgl::kResize, ffgl::AnswerFromPointer(&viewport)},
        {ffgl::kSetElementValue, ffgl::AnswerFromPointer(&element)},
        {ffgl::kSetBeatInfo, ffgl::AnswerFromPointer(&beat)},
        {ffgl::kSetHostInfo, ffgl::AnswerFromPointer(&hostInfo)},
        {ffgl::kSetSampleRate, 48000},
        {ffgl::kGetParamEvents, ffgl::AnswerFromPointer(&events)},
        {ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation},
        {ffgl::kGetParamDisplayName, ffgl::AnswerFromPointer(&query)},
    };
    // Each code gets a value of the kind it expects together with handle 0. Anything but failure
    // is a finding, a success as much as a null answer.
    for (const auto& [code, value] : needInstance) {
      const ffgl::Answer a = probe.Call(code, value, 0, "without an instance");
      if (a != ffgl::kFail)
        report.Finding(CodeText(code) + " without an instance (handle 0) answered " + HexText(a) +
                       "; it acts on an instance and answers failure without one");
    }
  }

  // Null records: no crash; text answers are null, never 0xFFFFFFFF; nothing is made or drawn.
  {
    // Codes that need an instance are given the real one here, so that they get past their handle
    // check and reach the null record.
    const std::uint32_t withInstance[] = {
        ffgl::kSetParameter, ffgl::kProcessOpenGL,   ffgl::kSetTime,
        ffgl::kResize,       ffgl::kSetElementValue, ffgl::kSetBeatInfo,
        ffgl::kSetHostInfo,  ffgl::kGetParamEvents,  ffgl::kGetParamDisplayName};
    const std::uint32_t withoutInstance[] = {ffgl::kInstantiateGL,   ffgl::kGetElementName,
                                             ffgl::kGetElementValue, ffgl::kGetRange,
                                             ffgl::kGetThumbnail,    ffgl::kGetFileExtension,
                                             ffgl::kGetSeparator,    ffgl::kGetParamGroup};
    // Most codes are only required to survive. Three kinds of answer are judged further: a text
    // pointer must be null, creation must fail, and drawing must not claim success. Of the text
    // codes only the element name and the file extension are in these lists, because for a
    // parameter name the value 0 is an index, not a null record.
    auto nullRecord = [&](std::uint32_t code, ffgl::InstanceHandle handle) {
      const std::string on = handle ? " on an instance" : "";
      const ffgl::Answer a = probe.Call(code, 0, handle, "with a null record" + on);
      if (IsTextPointerAnswer(code) && a != 0)
        report.Finding(CodeText(code) + " with a null record answered " + HexText(a) +
                       " where a text pointer is expected; a host reading it as text crashes "
                       "(null is the safe answer)");
      if (code == ffgl::kInstantiateGL && a != ffgl::kFail) {
        report.Finding(CodeText(code) + " with a null viewport record answered " + HexText(a) +
                       " instead of failure");
        // An instance that should not exist is released at once, so that it does not live on
        // beside the real one in the blocks that follow.
        if (a != 0) probe.Call(ffgl::kDeinstantiateGL, 0, a, "of what a null viewport made");
      }
      if (code == ffgl::kProcessOpenGL && a == ffgl::kSuccess)
        report.Finding(CodeText(code) + " with a null frame record answered success");
    };
    for (std::uint32_t code : withInstance) nullRecord(code, instance);
    for (std::uint32_t code : withoutInstance) nullRecord(code, 0);
  }

  // Items that do not exist: text answers are null, never 0xFFFFFFFF.
  {
    // Only the two failure patterns are findings. A pointer to some text is accepted too, since a
    // host can read it, although null is the plainer answer.
    auto textAnswer = [&](std::uint32_t code, std::uint64_t value, const std::string& what) {
      const ffgl::Answer a = probe.Call(code, value, 0, what);
      if (a == ffgl::kFail || a == ~0ull)
        report.Finding(CodeText(code) + " " + what + " answered " + HexText(a) +
                       " where a text pointer is expected; a host reading it as text crashes "
                       "(null is the safe answer)");
    };
    // With 5 parameters the last index is 4, so 5 catches a comparison that is off by one, 6 lies
    // clearly outside, and 0xFFFFFFFF catches an index that is turned into -1 or overflows when
    // something is added to it.
    for (std::uint32_t index : {count, count + 1, 0xFFFFFFFFu})
      textAnswer(
          ffgl::kGetParameterName, index,
          "for parameter " + std::to_string(index) + " (there are " + std::to_string(count) + ")");
    // In turn: a parameter that is not there, a position far beyond the first parameter's
    // elements, and both at their largest value.
    ffgl::ElementAddress missing[] = {{count, 0}, {0, 4096}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (auto& address : missing) {
      const std::string what = "for parameter " + std::to_string(address.parameterIndex) +
                               ", position " + std::to_string(address.elementIndex);
      textAnswer(ffgl::kGetElementName, ffgl::AnswerFromPointer(&address), what);
      textAnswer(ffgl::kGetFileExtension, ffgl::AnswerFromPointer(&address), what);
    }
    textAnswer(ffgl::kGetShortName, 0, "");
  }

  // Numbers in the lower 32 bits with garbage above: answered as the number alone.
  {
    // Asks twice, for example with 5 and then with 0xDEADBEEF00000005, and compares what a host
    // would show. Texts are compared by content, because a plugin may answer with another address
    // each time. The first text is copied before the second call, since the plugin may reuse one
    // buffer for both.
    auto compare = [&](std::uint32_t code, std::uint32_t number, ffgl::InstanceHandle handle,
                       bool text, std::size_t limit, const std::string& what) {
      const ffgl::Answer clean = probe.Call(code, number, handle, what);
      const std::string cleanShown = probe.Shown(clean, text, limit);
      const ffgl::Answer dirty =
          probe.Call(code, kGarbage | number, handle, what + " with garbage in the upper 32 bits");
      const std::string dirtyShown = probe.Shown(dirty, text, limit);
      if (cleanShown != dirtyShown)
        report.Finding(CodeText(code) + " " + what + " answered " + cleanShown + ", but " +
                       dirtyShown + " when the upper 32 bits of the value held " +
                       HexText(kGarbage >> 32) +
                       "; a host may leave them so, and only the low 32 bits count");
    };
    for (std::uint32_t cap : {ffgl::kCapSetTime, ffgl::kCapMinInputs, ffgl::kCapMaxInputs,
                              ffgl::kCapTopLeftTextureOrientation})
      compare(ffgl::kGetPluginCaps, cap, 0, false, 0, "with capability " + std::to_string(cap));
    compare(ffgl::kEnablePluginCap, ffgl::kCapTopLeftTextureOrientation, instance, false, 0,
            "with capability 16");
    compare(ffgl::kGetInputStatus, 0, instance, false, 0, "for channel 0");
    // First, middle and last parameter: 0, 2 and 4 of 5. With a single parameter all three are 0
    // and it is asked three times; with none, the bounds check in the loop skips them all.
    const std::uint32_t sampled[] = {0, count / 2, count > 0 ? count - 1 : 0};
    for (std::uint32_t i : sampled) {
      if (i >= count) continue;
      const bool textType = ffgl::IsTextType(types[i]);
      const std::string p = "for parameter " + std::to_string(i);
      compare(ffgl::kGetParameterName, i, 0, true, 4096, p);
      // A default and a current value are pointers for text parameters and numbers for the others,
      // so the type read at the start picks the way to compare them.
      compare(ffgl::kGetParameterDefault, i, 0, textType, 4096, p);
      compare(ffgl::kGetParameterType, i, 0, false, 0, p);
      compare(ffgl::kGetNumElements, i, 0, false, 0, p);
      compare(ffgl::kGetParameterUsage, i, 0, false, 0, p);
      compare(ffgl::kGetNumFileExtensions, i, 0, false, 0, p);
      compare(ffgl::kGetParamVisibility, i, 0, false, 0, p);
      compare(ffgl::kGetNumSeparators, i, 0, false, 0, p);
      compare(ffgl::kGetParameter, i, instance, textType, 4096, p);
      // Display texts are at most 16 characters, then their zero.
      compare(ffgl::kGetParameterDisplay, i, instance, !textType, 17, p);
    }
    // The sample rate has no answer to compare with here, so this call only has to leave the
    // process and the host state intact.
    probe.Call(ffgl::kSetSampleRate, kGarbage | 48000, instance, "48000 with garbage above");
  }

  // Frames without what they need: no crash; a success answer still leaves a valid picture.
  {
    Stage stage;
    std::string error;
    if (!stage.Create(kStageWidth, kStageHeight, &error)) {
      report.Finding("the host's own textures: " + error);
      return;
    }
    // Each variant is a copy of a valid input with one property spoilt, so a finding points to
    // that property. For the zero size, the picture and the hardware dimensions are both cleared.
    ffgl::TextureRecord good = stage.Input().Record();
    ffgl::TextureRecord noTexture = good;
    noTexture.handle = 0;
    ffgl::TextureRecord zeroSize = good;
    zeroSize.width = zeroSize.height = zeroSize.hardwareWidth = zeroSize.hardwareHeight = 0;
    ffgl::TextureRecord* none[] = {nullptr};
    ffgl::TextureRecord* withNoTexture[] = {&noTexture};
    ffgl::TextureRecord* withZeroSize[] = {&zeroSize};
    ffgl::TextureRecord* valid[] = {&good};
    struct OddFrame {
      ffgl::FrameRecord record;
      const char* what;
    };
    const OddFrame frames[] = {
        {{0, 0, nullptr, stage.Output().Framebuffer(), 0}, "a frame record holding no inputs"},
        {{0, 0, valid, stage.Output().Framebuffer(), 0},
         "a frame record whose input count is 0 (array given)"},
        {{1, 0, none, stage.Output().Framebuffer(), 0}, "a frame record whose one input is null"},
        {{1, 0, withNoTexture, stage.Output().Framebuffer(), 0},
         "an input record naming texture 0"},
        {{1, 0, withZeroSize, stage.Output().Framebuffer(), 0}, "an input record of size 0x0"},
    };
    for (const auto& f : frames) {
      // The plugin gets a copy, so that nothing it writes into the record alters the table of
      // cases.
      ffgl::FrameRecord record = f.record;
      // Cleared before every odd frame, so that a plugin answering success without drawing is not
      // judged by the picture an earlier frame left.
      stage.Output().Clear(0, 0, 0, 0);
      host_emulator::PluginHost::BindFrameState(stage.Output());
      const ffgl::Answer a =
          probe.Call(ffgl::kProcessOpenGL, &record, instance, std::string("with ") + f.what);
      // Refusing such a frame is fine and its pixels are then ignored; only a claimed success has
      // to be backed by a picture.
      if (a == ffgl::kSuccess)
        rig->JudgePixels(stage, CodeText(ffgl::kProcessOpenGL) + " with " + f.what);
    }
    // Shows that the instance can still draw after the odd frames and was not left broken by them.
    rig->Frame(instance, stage, "a good frame after them");
  }

  // Text queries: a size of 0 or no buffer is refused; a small buffer is never overrun.
  {
    std::array<char, 40> buffer;
    for (std::uint32_t code : {ffgl::kGetParamGroup, ffgl::kGetParamDisplayName}) {
      // A display name belongs to an instance, a group name to the plugin, so only the first query
      // carries the handle.
      const ffgl::InstanceHandle handle = code == ffgl::kGetParamDisplayName ? instance : 0;
      // At most 64 parameters are asked per code, which bounds the time for plugins with very
      // many.
      for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 64); ++i) {
        // The plugin is told of 3 bytes in an array of 40, so the 37 bytes behind them act as a
        // guard: one that no longer holds 0x5A was overwritten. The fill is renewed for each
        // parameter, so an overrun is put down to the right one, and the first overrun ends the
        // loop for that code.
        buffer.fill('\x5A');
        ffgl::TextQueryRecord query{i, 0, buffer.data(), 3, 0};
        probe.Call(code, &query, handle, "for parameter " + std::to_string(i) + " into 3 bytes");
        if (std::any_of(buffer.begin() + 3, buffer.end(), [](char c) { return c != '\x5A'; })) {
          report.Finding(CodeText(code) + " for parameter " + std::to_string(i) +
                         " wrote past the 3-byte buffer it was given");
          break;
        }
      }
      // With a size of 0 the whole array is the guard; not even a terminating zero may be written.
      buffer.fill('\x5A');
      ffgl::TextQueryRecord empty{0, 0, buffer.data(), 0, 0};
      const ffgl::Answer a = probe.Call(code, &empty, handle, "with a buffer size of 0");
      if (a != ffgl::kFail)
        report.Finding(CodeText(code) + " with a buffer size of 0 answered " + HexText(a) +
                       " instead of failure");
      if (std::any_of(buffer.begin(), buffer.end(), [](char c) { return c != '\x5A'; }))
        report.Finding(CodeText(code) + " wrote into a buffer whose size was given as 0");
      // Here the size promises 16 bytes but the pointer is null. The answer is not judged, the
      // call only has to survive.
      ffgl::TextQueryRecord noBuffer{0, 0, nullptr, 16, 0};
      probe.Call(code, &noBuffer, handle, "with no buffer");
    }
  }

  // Parameter events: counting without an array, then an empty array.
  {
    ffgl::ParamEventListRecord list{0, 0, nullptr};
    probe.Call(ffgl::kGetParamEvents, &list, instance, "counting");
    std::array<ffgl::ParamEventEntry, 2> entries;
    // Filled with a pattern rather than zeros, so that a write of zeros, likely for an empty
    // event, shows as well.
    std::memset(entries.data(), 0x5A, sizeof entries);
    ffgl::ParamEventListRecord none{0, 0, entries.data()};
    probe.Call(ffgl::kGetParamEvents, &none, instance, "with a capacity of 0");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entries.data());
    if (std::any_of(bytes, bytes + sizeof entries, [](std::uint8_t b) { return b != 0x5A; }))
      report.Finding(CodeText(ffgl::kGetParamEvents) +
                     " with a capacity of 0 wrote into the event array");
    // The count tells the host how many entries it may read, and with room for none it must be 0.
    if (none.count != 0)
      report.Finding(CodeText(ffgl::kGetParamEvents) + " with a capacity of 0 reported " +
                     std::to_string(none.count) + " events written");
  }

  // A thumbnail nobody has; connect and disconnect.
  {
    // 4 x 4 pixels of 32 bits each fill these 16 entries exactly. Having no thumbnail is allowed,
    // so the answer is ignored.
    std::array<std::uint32_t, 16> pixels{};
    ffgl::ThumbnailRecord thumbnail{4, 4, pixels.data()};
    probe.Call(ffgl::kGetThumbnail, &thumbnail, 0, "for 4x4 pixels");
    // The second connect shows that a disconnected channel can be connected again.
    for (std::uint32_t code : {ffgl::kConnect, ffgl::kDisconnect, ffgl::kConnect}) {
      const ffgl::Answer a = probe.Call(code, 0, instance, "");
      if (a != ffgl::kSuccess)
        report.Finding(CodeText(code) + " on an instance answered " + HexText(a));
    }
  }
  rig->Destroy(instance, "the instance");

  // Deinitialise and initialise again, as a host that unloads and reloads the plugin.
  probe.Call(ffgl::kDeinitialise, 0, 0, "");
  const ffgl::Answer again = probe.Call(ffgl::kInitialise, 0, 0, "after deinitialising");
  if (again != ffgl::kSuccess)
    report.Finding(CodeText(ffgl::kInitialise) + " after " + CodeText(ffgl::kDeinitialise) +
                   " answered " + HexText(again));
  // The raw answers are compared, not the limited count, so a failure that appears only after the
  // restart is found too. The plugin is left initialised when the check ends.
  const ffgl::Answer countAgain =
      probe.Call(ffgl::kGetNumParameters, 0, 0, "after initialising again");
  if (countAgain != countAnswer)
    report.Finding("the parameter count was " + HexText(countAnswer) + " and is " +
                   HexText(countAgain) + " after deinitialising and initialising again");
  report.Note(std::to_string(unknown.size()) + " unknown codes, 17 codes without an instance, " +
              "17 null records, garbage above 32-bit numbers, 5 odd frames");
}

}  // namespace qor::cli::validate
