// The checks of what a host reads before it draws anything: the module's exports, the plugin's
// identity and parameter list, and how every function code is answered - the codes of the FFGL
// 2.1 table with good, empty and odd values, and the codes outside it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "tools/emberlattix/module/module_exports.h"
#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_harness.h"
#include "tools/host_emulator/ffgl_names.h"

namespace qor::cli::validate {

// The table is built once, on the first call, and lives until the program ends, so references and
// pointers into it stay valid; FindCheck depends on that. A new check needs a row here with the
// name it is looked up by, a description and its function, and the name must be unique because the
// first match wins.
const std::vector<CheckInfo>& Checks() {
  static const std::vector<CheckInfo> checks = {
      {"exports", "the module exports exactly plugMain and SetLogCallback (ELF or PE)",
       &CheckExports},
      {"identity",
       "information records, capabilities, names within 16 characters, every "
       "parameter, option list and text readable",
       &CheckIdentity},
      {"code-table",
       "every code answered as the FFGL 2.1 table says: unknown codes, missing "
       "instances and records, garbage in the upper 32 bits, frames without inputs",
       &CheckCodeTable},
      {"parameters",
       "every parameter at min, max, default, beyond, NaN, +-Inf and random values: "
       "read back, display texts terminated, every output pixel valid",
       &CheckParameters},
      {"gl-state",
       "the host's GL state kept through creation, every code, frames, resize and "
       "release",
       &CheckGlState},
      {"host-state",
       "sessions with the host's GL state left dirty (blending, scissor, culling, "
       "colour mask, pixel buffers, its own bindings, ...), row by row: the same "
       "pictures as with a clean host, the state given back after every call",
       &CheckHostState},
      {"lifetimes",
       "100 (level 5 and up: 1000) create/frame/destroy cycles with GL objects and "
       "heap flat",
       &CheckLifetimes},
      {"two-instances", "two instances at once in one context", &CheckTwoInstances},
      {"two-contexts", "two instances in two contexts", &CheckTwoContexts},
      {"two-sizes", "one instance drawn at two sizes in turn: nothing made per frame",
       &CheckTwoSizes},
      {"resize-storm", "storms of resizes (code 23) between frames", &CheckResizeStorm},
      {"clock", "host time standing still, backwards, NaN, hours ahead; tempo 0, negative, huge",
       &CheckClock},
      {"threads",
       "one thread creating and destroying instances while another renders, each "
       "with its own shared context",
       &CheckThreads},
      {"fuzz",
       "random calls of every code with valid pointers and wild contents (--seed "
       "reproduces)",
       &CheckFuzz},
  };
  return checks;
}

// Compares names exactly, with no prefix or case folding, so "Fuzz" does not find "fuzz". The
// result points into the static table: callers must not free it, and must test it for null, the
// answer for an unknown name.
const CheckInfo* FindCheck(const std::string& name) {
  for (const auto& c : Checks())
    if (name == c.name) return &c;
  return nullptr;
}

// ---- exports --------------------------------------------------------------------------------

void CheckExports(const CheckSettings& settings, Report& report) {
  report.Step("reading the export table of " + settings.plugin);
  std::string error;
  // This check works from the path alone and opens no Rig, so it can still report on the exports
  // of a module that cannot be opened as a plugin. An empty result means the table could not be
  // read, and error then says why.
  const auto exports = ReadModuleExports(settings.plugin, &error);
  if (!exports) {
    report.Finding(settings.plugin + ": " + error);
    return;
  }
  // Collects every export that is neither of the two expected names. Finding one or both of those
  // missing does not end the check, so a single run can report missing and surplus symbols
  // together.
  std::vector<std::string> extra;
  bool plugMain = false, setLog = false;
  for (const auto& name : exports->names) {
    if (name == "plugMain") {
      plugMain = true;
    } else if (name == "SetLogCallback") {
      setLog = true;
    } else {
      extra.push_back(name);
    }
  }
  if (!plugMain) report.Finding(exports->format + " module: plugMain is not exported");
  if (!setLog) report.Finding(exports->format + " module: SetLogCallback is not exported");
  if (!extra.empty()) {
    std::string list;
    // Keeps the finding readable for a module that exports its whole symbol table: with 15 surplus
    // names the first 12 are listed, followed by "... (15 in all)". With 12 or fewer the list is
    // complete and has no such tail.
    const std::size_t shown = std::min<std::size_t>(extra.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + extra[i];
    if (extra.size() > shown) list += ", ... (" + std::to_string(extra.size()) + " in all)";
    report.Finding(exports->format + " module exports " + std::to_string(extra.size()) + " symbol" +
                   (extra.size() == 1 ? "" : "s") +
                   " besides plugMain and SetLogCallback, which can clash with other plugins "
                   "in the host's process: " +
                   list);
  }
  // The count includes the expected names, so a module that exports exactly those two is noted
  // with 2 exports.
  report.Note(exports->format + ", " + std::to_string(exports->names.size()) + " exports");
}

// ---- identity -------------------------------------------------------------------------------

namespace {

// FFGL shows names of 16 characters; longer ones are cut or overflow fixed fields.
constexpr std::size_t kNameLimit = 16;
// Bounds the search for a terminating zero in texts the plugin answers, so that a text without one
// becomes a finding instead of an endless read.
constexpr std::size_t kTextLimit = 4096;

// Rejects only the ASCII control characters, 0 to 31 and 127. The cast matters where char is
// signed: a UTF-8 byte such as 0xC3 would be negative there and count as below 32, while as
// unsigned it is 195 and passes. An empty string passes too, so callers that need content test for
// it themselves.
bool Printable(const std::string& s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return false;
  }
  return true;
}

// A text pointer answered by the plugin: null, or a terminated text. Reports what is wrong.
std::optional<std::string> AnsweredText(Report& report, ffgl::Answer answer,
                                        const std::string& where, bool nullAllowed) {
  // Null comes first because it is the one non-pointer answer that can be legitimate. Names,
  // choice labels and file extensions must have a text; default texts and the current text of a
  // parameter may be null.
  if (answer == 0) {
    if (!nullAllowed) report.Finding(where + ": answered no text (null)");
    return std::nullopt;
  }
  // Failure can arrive as 32-bit all ones, zero-extended, or as 64-bit all ones. Both must be
  // caught before the answer is turned into a pointer, since reading at either value would crash
  // this process.
  if (answer == ffgl::kFail || answer == ~0ull) {
    report.Finding(where + ": answered " + HexText(answer) +
                   " where a text pointer is expected (a host reading it as text crashes; null "
                   "is the safe answer)");
    return std::nullopt;
  }
  std::string partial;
  auto text = TerminatedText(ffgl::PointerFromValue<const char>(answer), kTextLimit, &partial);
  if (!text)
    report.Finding(where + ": the text has no terminating zero within " +
                   std::to_string(kTextLimit) + " bytes");
  return text;
}

// The three tests are independent, so one name can give several findings: a name of 20 characters
// with a tab in it is reported for its length and for the control character. An empty name gives
// just the first finding.
void CheckName(Report& report, const std::string& name, const std::string& where) {
  if (name.empty()) report.Finding(where + " is empty");
  if (name.size() > kNameLimit)
    report.Finding(where + " " + Quote(name) + " has " + std::to_string(name.size()) +
                   " characters; hosts show " + std::to_string(kNameLimit));
  if (!Printable(name)) report.Finding(where + " " + Quote(name) + " holds control characters");
}

}  // namespace

// Works from the general to the particular: information records, capabilities, each parameter
// without an instance, then each parameter through a new instance. An unusable information record,
// parameter count or instance ends the check early, because the later stages build on them; other
// faults are reported and the check goes on. The closing note therefore appears only when the last
// stage was reached.
void CheckIdentity(const CheckSettings& settings, Report& report) {
  auto rig = Rig::Open(settings, report);
  if (!rig) return;
  auto& host = rig->Host();

  report.Step(CodeText(ffgl::kGetInfo));
  const host_emulator::CallResult info = host.Call(ffgl::kGetInfo);
  rig->ReportStateChanges(CodeText(ffgl::kGetInfo));
  // These answers cannot be a record's address, so they are sorted out before the copy below reads
  // through the pointer.
  if (info.answer == 0 || info.answer == ffgl::kFail || info.answer == ~0ull) {
    report.Finding(CodeText(ffgl::kGetInfo) + " answered " + HexText(info.answer) +
                   " instead of the information record");
    return;
  }
  ffgl::PluginInfoRecord record;
  // Copying the record puts no alignment demand on the plugin's pointer, and the version, ID, name
  // and type used from here to the closing note all come from this one copy.
  std::memcpy(&record, ffgl::PointerFromValue<const void>(info.answer), sizeof record);
  // Only the major version is judged: 2.0 and 2.1 both pass, 1.5 is reported. The minor version is
  // merely shown.
  if (record.apiMajorVersion != 2)
    report.Finding("the information record says FFGL API " +
                   std::to_string(record.apiMajorVersion) + "." +
                   std::to_string(record.apiMinorVersion) + "; this host speaks FFGL 2.x");
  // The ID is four bytes with no terminator, so the length is given explicitly; reading it as a C
  // string could run on into the fields behind it.
  std::string id(reinterpret_cast<const char*>(record.uniqueId), 4);
  if (!Printable(id) || id.find('\0') != std::string::npos)
    report.Finding("the unique ID " + Quote(id) + " is not four printable characters");
  // A name that fills its field completely has no terminating zero, so the length is limited by
  // the size of the field.
  const std::string name(record.pluginName, strnlen(record.pluginName, sizeof record.pluginName));
  CheckName(report, name, "the plugin name");
  if (record.pluginType > ffgl::kTypeMixer)
    report.Finding("the plugin type " + std::to_string(record.pluginType) +
                   " is none of effect (0), source (1), mixer (2)");

  report.Step(CodeText(ffgl::kGetExtendedInfo));
  const host_emulator::CallResult extended = host.Call(ffgl::kGetExtendedInfo);
  rig->ReportStateChanges(CodeText(ffgl::kGetExtendedInfo));
  // The extended record is optional: null or failure is accepted without a finding.
  if (extended.answer != 0 && extended.answer != ffgl::kFail) {
    ffgl::PluginExtendedInfoRecord ext;
    std::memcpy(&ext, ffgl::PointerFromValue<const void>(extended.answer), sizeof ext);
    for (const auto& [text, what] :
         {std::pair{ext.description, "description"}, std::pair{ext.about, "about text"}}) {
      // Either text may be absent, so a null pointer inside the record is skipped and only a text
      // that is present must be terminated.
      if (text && !TerminatedText(text, kTextLimit))
        report.Finding(std::string("the extended information's ") + what +
                       " has no terminating zero within " + std::to_string(kTextLimit) + " bytes");
    }
  }

  // Capabilities.
  auto capability = [&](std::uint32_t number) {
    report.Step(CodeText(ffgl::kGetPluginCaps) + " capability " + std::to_string(number));
    const auto r = host.Call(ffgl::kGetPluginCaps, number);
    rig->ReportStateChanges(CodeText(ffgl::kGetPluginCaps));
    // Returns the answer at full width, so stray upper bits are not hidden: 0x100000001 is neither
    // 0 nor 1 and is reported by the yes-or-no test below.
    return r.answer;
  };
  for (std::uint32_t cap : {ffgl::kCapSetTime, ffgl::kCapTopLeftTextureOrientation}) {
    const ffgl::Answer a = capability(cap);
    if (a != 0 && a != 1)
      report.Finding(CodeText(ffgl::kGetPluginCaps) + " capability " + std::to_string(cap) +
                     " answered " + HexText(a) + "; it is a yes (1) or no (0)");
  }
  const ffgl::Answer minInputs = capability(ffgl::kCapMinInputs);
  const ffgl::Answer maxInputs = capability(ffgl::kCapMaxInputs);
  // Answers are unsigned, so a failure answer is a huge number and is caught by the limit of 64.
  // Equal counts are fine, 0 to 0 included, which suits a source; 2 to 1 is reported.
  if (minInputs > 64 || maxInputs > 64 || minInputs > maxInputs)
    report.Finding("input counts (capabilities 10 and 11) are " + HexText(minInputs) + " to " +
                   HexText(maxInputs) + ": not a small range from minimum to maximum");
  if (record.pluginType == ffgl::kTypeEffect && maxInputs < 1)
    report.Finding("an effect that takes no input (capability 11 answered " + HexText(maxInputs) +
                   ")");
  const ffgl::Answer unknownCap = capability(77);
  if (unknownCap != 0 && unknownCap != ffgl::kFail)
    report.Finding(CodeText(ffgl::kGetPluginCaps) + " capability 77 (unknown) answered " +
                   HexText(unknownCap) + "; an unknown capability is not there (0)");

  // Parameters, from the prototype's table.
  report.Step(CodeText(ffgl::kGetNumParameters));
  const auto count = host.Call(ffgl::kGetNumParameters);
  rig->ReportStateChanges(CodeText(ffgl::kGetNumParameters));
  // The limit keeps an absurd count from driving the loops below, and makes the narrowing to 32
  // bits lossless.
  if (count.answer == ffgl::kFail || count.answer > 4096) {
    report.Finding(CodeText(ffgl::kGetNumParameters) + " answered " + HexText(count.answer));
    return;
  }
  const auto parameterCount = static_cast<std::uint32_t>(count.answer);
  static const std::uint32_t kKnownTypes[] = {0,  1,  2,   3,   4,   10,  11, 12,
                                              13, 14, 100, 200, 201, 202, 203};
  for (std::uint32_t i = 0; i < parameterCount && !rig->TooMany(); ++i) {
    std::string where = "parameter " + std::to_string(i);
    // The lambda holds where by reference, so once the name has been read and appended, later
    // steps and findings say "parameter 3 (Size)" instead of "parameter 3". It also looks for GL
    // state changes after each call, so that a change is pinned to the code that caused it.
    auto call = [&](std::uint32_t code, std::uint64_t value, const std::string& what) {
      report.Step(where + ": " + CodeText(code) + (what.empty() ? "" : " " + what));
      const auto r = host.Call(code, value);
      rig->ReportStateChanges(where + ", " + CodeText(code));
      return r.answer;
    };
    const auto nameAnswer = call(ffgl::kGetParameterName, i, "");
    const auto pname =
        AnsweredText(report, nameAnswer, where + ": " + CodeText(ffgl::kGetParameterName), false);
    if (pname) {
      CheckName(report, *pname, where + ": the name");
      where += " (" + *pname + ")";
    }
    const auto type = static_cast<std::uint32_t>(call(ffgl::kGetParameterType, i, ""));
    if (std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) == std::end(kKnownTypes)) {
      report.Finding(where + ": " + CodeText(ffgl::kGetParameterType) + " answered " +
                     HexText(type) + ", not an FFGL parameter type");
      // Without a known type there is no telling whether the default is a pointer or a float, so
      // the rest of this parameter is skipped.
      continue;
    }
    const ffgl::Answer def = call(ffgl::kGetParameterDefault, i, "");
    ffgl::RangeRecord range{i, 0.0f, 1.0f};
    report.Step(where + ": " + CodeText(ffgl::kGetRange));
    const auto rangeAnswer = host.Call(ffgl::kGetRange, &range);
    rig->ReportStateChanges(where + ", " + CodeText(ffgl::kGetRange));
    // The record starts as 0 to 1, but those numbers count only if the plugin answers success. A
    // parameter without a range is no fault; it just has no limits to hold the default against.
    const bool hasRange = rangeAnswer.answer == ffgl::kSuccess;
    if (hasRange && (!std::isfinite(range.minimum) || !std::isfinite(range.maximum) ||
                     range.minimum > range.maximum))
      report.Finding(where + ": the range (code 41) is " + ValueText(range.minimum) + " to " +
                     ValueText(range.maximum));
    if (ffgl::IsTextType(type)) {
      AnsweredText(report, def, where + ": the default text (code 6)", true);
    } else {
      // For types other than text the answer carries the bits of a float. The range test below
      // runs only when both limits are finite, so a broken range is not reported a second time
      // through the default. With a range of 0 to 1, a default of 1 passes and 1.5 is reported.
      // Option parameters are exempt, as their values belong to their choices.
      const float d = ffgl::FloatFromAnswer(def);
      if (def == ffgl::kFail || !std::isfinite(d))
        report.Finding(where + ": the default value (code 6) is " + HexText(def));
      else if (hasRange && std::isfinite(range.minimum) && std::isfinite(range.maximum) &&
               (d < range.minimum || d > range.maximum) && type != ffgl::kParamOption)
        report.Finding(where + ": the default " + ValueText(d) + " lies outside its range " +
                       ValueText(range.minimum) + " to " + ValueText(range.maximum));
    }
    const ffgl::Answer visible = call(ffgl::kGetParamVisibility, i, "");
    if (visible != 0 && visible != 1)
      report.Finding(where + ": the visibility (code 45) is " + HexText(visible));
    // Group name through a buffer with room to spare: the plugin must stop at the size it is given.
    std::array<char, 80> buffer;
    // The array has 80 bytes but the query announces 64, which leaves bytes 64 to 79 as a guard
    // zone with a known pattern.
    buffer.fill('\x5A');
    ffgl::TextQueryRecord query{i, 0, buffer.data(), 64, 0};
    report.Step(where + ": " + CodeText(ffgl::kGetParamGroup));
    // The answer is ignored on purpose: having no group is no fault, and only the writing is
    // judged.
    host.Call(ffgl::kGetParamGroup, &query);
    rig->ReportStateChanges(where + ", " + CodeText(ffgl::kGetParamGroup));
    // A group name of 64 characters copied with its terminator would put a zero into byte 64 and
    // be caught here, without harming memory outside the array.
    if (std::any_of(buffer.begin() + 64, buffer.end(), [](char c) { return c != '\x5A'; }))
      report.Finding(where + ": " + CodeText(ffgl::kGetParamGroup) +
                     " wrote past the 64 bytes of buffer it was given");
    if (type == ffgl::kParamOption) {
      const ffgl::Answer elements = call(ffgl::kGetNumElements, i, "");
      // An option parameter needs at least one choice, so zero is a fault here. The upper limit
      // also covers the failure answer and keeps the loop below short.
      if (elements == 0 || elements == ffgl::kFail || elements > 4096) {
        report.Finding(where + ": an option parameter with " + HexText(elements) +
                       " choices (code 31)");
        continue;
      }
      for (std::uint32_t e = 0; e < elements && !rig->TooMany(); ++e) {
        ffgl::ElementAddress address{i, e};
        const std::string at = where + ", choice " + std::to_string(e);
        report.Step(at + ": " + CodeText(ffgl::kGetElementName));
        const auto label = host.Call(ffgl::kGetElementName, &address);
        AnsweredText(report, label.answer, at + ": " + CodeText(ffgl::kGetElementName), false);
        report.Step(at + ": " + CodeText(ffgl::kGetElementValue));
        const auto value = host.Call(ffgl::kGetElementValue, &address);
        if (value.answer == ffgl::kFail || !std::isfinite(ffgl::FloatFromAnswer(value.answer)))
          report.Finding(at + ": the value (code 36) is " + HexText(value.answer));
        // Covers both calls for this choice, the name and the value, so a state change found here
        // may come from either.
        rig->ReportStateChanges(at);
      }
    }
    if (type == ffgl::kParamFile) {
      const ffgl::Answer extensions = call(ffgl::kGetNumFileExtensions, i, "");
      // The number of extensions is capped, not judged: an answer of 100 leads to 64 queries.
      for (std::uint32_t e = 0; e < std::min<ffgl::Answer>(extensions, 64); ++e) {
        ffgl::ElementAddress address{i, e};
        report.Step(where + ": " + CodeText(ffgl::kGetFileExtension) + " " + std::to_string(e));
        const auto ext = host.Call(ffgl::kGetFileExtension, &address);
        AnsweredText(report, ext.answer, where + ", extension " + std::to_string(e), false);
      }
    }
  }

  // Through an instance: display names, values and display texts as a host shows them.
  const ffgl::InstanceHandle instance = rig->Create(kStageWidth, kStageHeight, "an instance");
  if (instance == 0) return;
  for (std::uint32_t i = 0; i < parameterCount && !rig->TooMany(); ++i) {
    const std::string where = "parameter " + std::to_string(i);
    std::array<char, 272> buffer;
    // Zero-filling together with the 16 bytes beyond the announced 256 keeps the text terminated
    // even if the plugin fills all 256 without a zero; building the string below relies on that.
    buffer.fill('\0');
    ffgl::TextQueryRecord query{i, 0, buffer.data(), 256, 0};
    report.Step(where + ": " + CodeText(ffgl::kGetParamDisplayName));
    const auto answer = host.Call(ffgl::kGetParamDisplayName, &query, instance);
    rig->ReportStateChanges(where + ", " + CodeText(ffgl::kGetParamDisplayName));
    // A display name is optional, so failure or an empty text passes silently. One that is given
    // must meet the same rules as the plain name.
    if (answer.answer == ffgl::kSuccess && buffer[0] != '\0')
      CheckName(report, std::string(buffer.data()), where + ": the display name (code 51)");
    // The type is asked for again because the first loop keeps none. It decides whether the value
    // below is read as a text pointer or as a float.
    const auto type = static_cast<std::uint32_t>(host.Call(ffgl::kGetParameterType, i).answer);
    report.Step(where + ": " + CodeText(ffgl::kGetParameter));
    // Nothing has set a parameter on this instance yet, so this is the value the plugin itself
    // starts with.
    const auto value = host.Call(ffgl::kGetParameter, i, instance);
    rig->ReportStateChanges(where + ", " + CodeText(ffgl::kGetParameter));
    if (ffgl::IsTextType(type)) {
      AnsweredText(report, value.answer, where + ": its text (code 9)", true);
    } else if (!std::isfinite(ffgl::FloatFromAnswer(value.answer))) {
      report.Finding(where + ": the value of a new instance (code 9) is " +
                     ValueText(ffgl::FloatFromAnswer(value.answer)));
    }
  }
  // The loop above has no early return, so the instance is destroyed even when it stops because of
  // too many findings.
  rig->Destroy(instance, "the instance");
  report.Note(Quote(name) + " (" + id + "), " + host_emulator::PluginTypeName(record.pluginType) +
              ", FFGL " + std::to_string(record.apiMajorVersion) + "." +
              std::to_string(record.apiMinorVersion) + ", " + std::to_string(parameterCount) +
              " parameters");
}

}  // namespace qor::cli::validate
