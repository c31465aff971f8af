// "emberlattix validate": runs the checks of validate_checks.h on a plugin module, each in a
// process of its own - this program started again with the internal option --run-check, from an
// argument vector, never through a shell. A check process that crashes, aborts or stops
// reporting progress for longer than the time limit is a finding of that check, and the run goes
// on with the next one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include "tools/emberlattix/cli/command_line.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/module/module_exports.h"
#include "tools/emberlattix/module/plugin_location.h"
#include "tools/emberlattix/process/child_process.h"
#include "tools/emberlattix/validate/validate_checks.h"
#include "tools/emberlattix/validate/validate_report.h"

namespace qor::cli {
namespace {

using validate::CheckInfo;
using validate::CheckOutcome;
using validate::Checks;

constexpr double kDefaultTimeLimit = 300;  // s without progress before a check counts as hung
constexpr const char* kRunCheck = "run-check";
// A week: longer than any check runs on the slowest machine, short enough to be a number.
constexpr double kMaxTimeLimit = 7 * 24 * 3600;

std::string CheckNames() {
  std::string names;
  for (const auto& c : Checks()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

// What the command line asks for.
struct ValidateOptions {
  std::vector<std::string> plugins;  // one, or none for the module beside the command
  int level = 5;
  long long seed = -1;  // -1: a new one each run
  std::vector<std::string> only;
  bool json = false;
  double timeLimit = kDefaultTimeLimit;
  std::string runCheck;  // the check a check process runs
};

void DeclareValidateOptions(Grammar& g, ValidateOptions* o) {
  g.Positionals("plugin", "the plugin module", &o->plugins);
  g.Whole("level", "1..10", "how long and hard the checks run (default 5)",
          {validate::kMinLevel, validate::kMaxLevel}, &o->level);
  g.Whole("seed", "N", "seed of every random value and call (default: new each run, printed)",
          {0, std::numeric_limits<long long>::max()}, &o->seed);
  g.Texts("only", "NAME", "run only this check (repeatable): " + CheckNames(), &o->only);
  g.Flag("json", "print the results as one JSON document on standard output", &o->json);
  g.Number("time-limit", "SECONDS",
           "a check that shows no progress for this long counts as hung (default 300)",
           {0, kMaxTimeLimit}, &o->timeLimit);
  // The option the validator gives its check processes.
  g.Hidden(kRunCheck, &o->runCheck);
}

struct CheckResult {
  std::string name;
  bool passed = false;
  bool ran = true;  // false: not started, for the reason in notRun
  std::string notRun;
  double seconds = 0;
  std::vector<std::string> findings;
  std::vector<std::string> notes;
  std::string ending;  // how the check process ended
};

// The last lines the check process wrote on its standard error (a sanitizer's or the C++
// runtime's last words), at most a few.
std::vector<std::string> TailOf(const std::filesystem::path& log, std::size_t lines) {
  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> all;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) all.push_back(line);
  }
  // A sanitizer's or the runtime's verdict says more than the bottom of its stack trace.
  std::vector<std::string> verdicts;
  for (const auto& l : all) {
    if (l.find("ERROR: ") != std::string::npos || l.find("SUMMARY: ") != std::string::npos ||
        l.find("runtime error") != std::string::npos ||
        l.find("terminate called") != std::string::npos || l.find("Assertion") != std::string::npos)
      verdicts.push_back(l);
  }
  if (!verdicts.empty()) all = verdicts;
  if (all.size() > lines) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(lines));
  return all;
}

std::filesystem::path UniqueLogPath(const std::string& check) {
  std::random_device device;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  char name[96];
  std::snprintf(name, sizeof name, "emberlattix-validate-%s-%08x%08llx.log", check.c_str(),
                device(), static_cast<unsigned long long>(stamp) & 0xFFFFFFFFull);
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = ".";
  return folder / name;
}

class CheckRunner {
 public:
  CheckRunner(std::string program, const validate::CheckSettings& settings, double timeLimit,
              std::ostream& err, bool terminal)
      : program_(std::move(program)),
        settings_(settings),
        timeLimit_(timeLimit),
        err_(err),
        terminal_(terminal) {}

  CheckResult Run(const CheckInfo& check) {
    CheckResult result;
    result.name = check.name;
    const auto started = std::chrono::steady_clock::now();
    const std::filesystem::path log = UniqueLogPath(check.name);
    qor::cli::ChildProcess::Spec spec;
    spec.program = program_;
    spec.arguments = {"validate",
                      settings_.plugin,
                      "--level",
                      std::to_string(settings_.level),
                      "--seed",
                      std::to_string(settings_.seed),
                      std::string("--") + kRunCheck,
                      check.name};
    spec.direction = qor::cli::ChildProcess::Direction::kReadItsOutput;
    spec.errorLog = log.string();
    std::string error;
    auto child = qor::cli::ChildProcess::Start(spec, &error);
    if (!child) {
      result.findings.push_back("the check process could not start: " + error);
      return result;
    }

    CheckOutcome outcome;
    std::mutex mutex;
    std::atomic<std::int64_t> lastActivity{Now()};
    std::thread reader([&] {
      char buffer[4096];
      for (;;) {
        const std::size_t n = child->ReadSome(buffer, sizeof buffer);
        if (n == 0) break;
        std::lock_guard<std::mutex> lock(mutex);
        outcome.Feed(std::string_view(buffer, n));
        lastActivity = Now();
      }
    });
    bool hung = false;
    std::string shownProgress;
    for (;;) {
      if (child->WaitFor(std::chrono::milliseconds(200))) break;
      const double quiet = static_cast<double>(Now() - lastActivity.load()) / 1000.0;
      if (quiet > timeLimit_) {
        hung = true;
        child->Kill();
        break;
      }
      if (terminal_) {
        std::string progress;
        {
          std::lock_guard<std::mutex> lock(mutex);
          progress = outcome.progress;
        }
        if (progress != shownProgress) {
          shownProgress = progress;
          err_ << "\r  " << check.name << ": " << progress << "\x1b[K" << std::flush;
        }
      }
    }
    if (terminal_ && !shownProgress.empty()) err_ << "\r\x1b[K" << std::flush;
    child->ClosePipe();  // a grandchild holding the pipe must not keep the reader waiting
    reader.join();
    const int status = child->Wait();
    result.ending = hung ? "killed after " + std::to_string(static_cast<int>(timeLimit_)) +
                               " s without progress"
                         : child->HowItEnded();
    outcome.Finish();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.findings = outcome.findings;
    result.notes = outcome.notes;
    const std::string place =
        outcome.lastStep.empty() ? "before its first step" : "during: " + outcome.lastStep;
    if (hung) {
      result.findings.push_back("hung: no progress for " +
                                std::to_string(static_cast<int>(timeLimit_)) + " s " + place);
    } else if (!outcome.ended) {
      result.findings.push_back("the check's process " + result.ending + " " + place);
    } else if (status != 0 && result.findings.empty()) {
      result.findings.push_back("the check's process ended with " + result.ending);
    }
    if (!outcome.ended || hung) {
      for (const auto& line : TailOf(log, 6)) result.findings.push_back("  stderr: " + line);
    }
    std::error_code ec;
    std::filesystem::remove(log, ec);
    result.passed = outcome.ended && !hung && status == 0 && result.findings.empty();
    return result;
  }

 private:
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::string program_;
  validate::CheckSettings settings_;
  double timeLimit_;
  std::ostream& err_;
  bool terminal_;
};

// Every check but the export table's drives the plugin through plugMain.
bool NeedsPlugMain(const CheckInfo& check) { return std::string_view(check.name) != "exports"; }

// Why the checks that call plugMain cannot run on this file, or nothing when they can. A file that
// is no module at all, or a module without plugMain (a library, a frei0r filter), would fail each
// of them with the same loading error: the export check says it once and the rest are not run.
std::optional<std::string> WhyPlugMainChecksCannotRun(const std::string& plugin) {
  std::string error;
  const auto exports = ReadModuleExports(plugin, &error);
  if (!exports) return "it is not a plugin module (" + error + ")";
  if (std::find(exports->names.begin(), exports->names.end(), "plugMain") == exports->names.end())
    return "the " + exports->format + " module exports no plugMain";
  return std::nullopt;
}

void PrintResult(std::ostream& out, const CheckResult& r) {
  char head[64];
  if (!r.ran) {
    std::snprintf(head, sizeof head, "----  %-14s   not run  ", r.name.c_str());
    out << head << r.notRun << "\n";
    return;
  }
  std::snprintf(head, sizeof head, "%s  %-14s %6.1f s  ", r.passed ? "PASS" : "FAIL",
                r.name.c_str(), r.seconds);
  out << head;
  if (r.passed) {
    std::string notes;
    for (const auto& n : r.notes) notes += (notes.empty() ? "" : "; ") + n;
    out << notes << "\n";
    return;
  }
  constexpr std::size_t kShown = 10;
  out << (r.findings.empty() ? "failed" : r.findings[0]) << "\n";
  for (std::size_t i = 1; i < std::min(r.findings.size(), kShown); ++i)
    out << "        - " << r.findings[i] << "\n";
  if (r.findings.size() > kShown)
    out << "        ... and " << r.findings.size() - kShown << " more (--json lists them all)\n";
  for (const auto& n : r.notes) out << "        note: " << n << "\n";
}

nlohmann::json ResultJson(const CheckResult& r) {
  nlohmann::json json = {
      {"name", r.name},   {"passed", r.passed}, {"seconds", r.seconds}, {"findings", r.findings},
      {"notes", r.notes}, {"ending", r.ending}, {"ran", r.ran}};
  if (!r.ran) json["not_run"] = r.notRun;
  return json;
}

}  // namespace

std::string ValidateUsage() {
  Grammar grammar;
  ValidateOptions options;
  DeclareValidateOptions(grammar, &options);
  return grammar.Usage();
}

int RunValidate(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  const std::string prefix = "emberlattix validate: ";
  Grammar grammar;
  ValidateOptions o;
  DeclareValidateOptions(grammar, &o);
  std::string error;
  if (!grammar.Parse(invocation.args, &error)) {
    err << prefix << error << "\n";
    return kExitUsage;
  }
  const std::vector<std::string>& positional = o.plugins;
  if (positional.size() > 1) {
    err << prefix << "one plugin module at a time (got " << positional.size() << ")\n";
    return kExitUsage;
  }
  validate::CheckSettings settings;
  settings.plugin =
      positional.empty() ? DefaultPluginPath(invocation.programPath) : positional.front();
  settings.level = o.level;
  if (o.seed >= 0) {
    settings.seed = static_cast<std::uint64_t>(o.seed);
  } else {
    std::random_device device;
    settings.seed = (static_cast<std::uint64_t>(device()) << 32 | device()) % 1000000000ull;
  }
  const double timeLimit = o.timeLimit;
  std::vector<const CheckInfo*> selected;
  for (const auto& name : o.only) {
    const CheckInfo* c = validate::FindCheck(name);
    if (!c) {
      err << prefix << "no check is called \"" << name << "\"; the checks are: " << CheckNames()
          << "\n";
      return kExitUsage;
    }
    if (std::find(selected.begin(), selected.end(), c) == selected.end()) selected.push_back(c);
  }
  if (selected.empty())
    for (const auto& c : Checks()) selected.push_back(&c);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settings.plugin, ec)) {
    err << prefix << "no plugin module at " << settings.plugin
        << (positional.empty() ? " (build it first, or name one: emberlattix validate PLUGIN)" : "")
        << "\n";
    return kExitUsage;
  }

  // A check process: one check, its report on standard output.
  if (grammar.Given(kRunCheck)) {
    const CheckInfo* check = validate::FindCheck(o.runCheck);
    if (!check) {
      err << prefix << "no check is called \"" << o.runCheck << "\"\n";
      return kExitUsage;
    }
    validate::Report report(out);
    check->run(settings, report);
    report.End();
    return report.Findings() == 0 ? kExitOk : kExitFailure;
  }

  std::string program = CurrentExecutablePath();
  if (program.empty()) program = invocation.programPath;
  const bool json = o.json;
  std::ostream& text = json ? err : out;
  text << "validate: " << settings.plugin << " at level " << settings.level << ", seed "
       << settings.seed << " (" << selected.size() << " check" << (selected.size() == 1 ? "" : "s")
       << ", each in a process of its own)\n"
       << std::flush;
  CheckRunner runner(program, settings, timeLimit, err, invocation.errorIsTerminal);
  const std::optional<std::string> noPlugMain = WhyPlugMainChecksCannotRun(settings.plugin);
  std::vector<CheckResult> results;
  int passed = 0, failed = 0, notRun = 0;
  for (const CheckInfo* check : selected) {
    if (noPlugMain && NeedsPlugMain(*check)) {
      CheckResult skipped;
      skipped.name = check->name;
      skipped.ran = false;
      skipped.notRun = "needs plugMain";  // the summary line says why, once
      results.push_back(skipped);
      ++notRun;
    } else {
      results.push_back(runner.Run(*check));
      (results.back().passed ? passed : failed)++;
    }
    PrintResult(text, results.back());
    text << std::flush;
  }
  text << "validate: " << passed << " passed, " << failed << " failed";
  if (notRun > 0) text << ", " << notRun << " not run (" << *noPlugMain << ")";
  text << "\n";
  if (json) {
    nlohmann::json doc = {{"plugin", settings.plugin},
                          {"level", settings.level},
                          {"seed", settings.seed},
                          {"passed", passed},
                          {"failed", failed},
                          {"not_run", notRun},
                          {"checks", nlohmann::json::array()}};
    for (const auto& r : results) doc["checks"].push_back(ResultJson(r));
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  // A check that could not run has not passed either.
  return failed == 0 && notRun == 0 ? kExitOk : kExitFailure;
}

}  // namespace qor::cli
