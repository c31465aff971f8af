// The emberlattix command: subcommands that drive the built plugin through the host emulator,
// the way a VJ application would. Each subcommand is one function writing to the given streams
// and answering the process exit code, so tests can run them in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qor::cli {

struct Invocation {
  std::string programPath;        // argv[0], used to find the plugin built beside the command
  std::vector<std::string> args;  // the arguments after the subcommand name
  bool errorIsTerminal = false;   // the error stream is a terminal: progress is redrawn in place
};

using CommandFunction = int (*)(const Invocation& invocation, std::ostream& out, std::ostream& err);

struct Command {
  const char* name;
  const char* summary;
  std::string (*usage)();  // the options as indented lines, from the command's grammar
  CommandFunction run;
};

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the plugin failed or misbehaved
inline constexpr int kExitUsage = 2;    // the command line was wrong

// Runs "emberlattix <subcommand> [options]"; argv as main() receives it. errorIsTerminal: err is
// a terminal (main passes whether standard error is one).
int RunEmberlattix(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
                   bool errorIsTerminal = false);

// Subcommands.
std::string InfoUsage();
int RunInfo(const Invocation& invocation, std::ostream& out, std::ostream& err);
// "params": the parameter list alone (same options as info).
int RunParams(const Invocation& invocation, std::ostream& out, std::ostream& err);
// "render": pictures or a video of the plugin at work (render/).
std::string RenderUsage();
int RunRender(const Invocation& invocation, std::ostream& out, std::ostream& err);
// "bench": frame times, the pass timer's segments, the passthrough and instance creation.
std::string BenchUsage();
int RunBench(const Invocation& invocation, std::ostream& out, std::ostream& err);
// "live": the plugin in a window (tools/live/).
std::string LiveUsage();
int RunLive(const Invocation& invocation, std::ostream& out, std::ostream& err);
// "validate PLUGIN": conformance and abuse checks of any FFGL 2.x plugin module.
std::string ValidateUsage();
int RunValidate(const Invocation& invocation, std::ostream& out, std::ostream& err);

}  // namespace qor::cli
