/*
 * Picks a subcommand by name from one table and runs it, or prints help. The same table feeds the
 * command listing and the lookup, so an entry added there appears in both. Help that was asked for
 * goes to out with kExitOk; a missing or unknown command sends the listing to err with kExitUsage.
 * Otherwise the exit code is whatever the subcommand's function returns.
 */
#include <string>

#include "tools/emberlattix/commands.h"

namespace qor::cli {
namespace {

const std::vector<Command>& Commands() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. The order here is the order of the listing.
  static const std::vector<Command> commands = {
      {"info", "print the plugin's identity and parameter list", &InfoUsage, &RunInfo},
      {"params", "print the plugin's parameters: index, name, type, range, default, choices",
       &InfoUsage, &RunParams},
      {"render", "run the plugin over the demo picture, PNG files or a video into PNGs or a video",
       &RenderUsage, &RunRender},
      {"bench",
       "time frames of the plugin, its passes and new instances against the host's passthrough",
       &BenchUsage, &RunBench},
      {"live", "play the plugin in a window in real time, with a panel of its parameters",
       &LiveUsage, &RunLive},
      {"validate",
       "check any FFGL 2.x plugin module (validate [PLUGIN] [options]): exports, "
       "code table, parameters, GL state, lifetimes, clock, threads, fuzz",
       &ValidateUsage, &RunValidate},
  };
  return commands;
}

// The command names at the margin, each command's options indented beneath it, a blank line
// between commands: the options of one command read as its own, not as commands.
void PrintUsage(std::ostream& out) {
  out << "usage: emberlattix <command> [options]   (emberlattix <command> --help: one command)\n\n"
      << "commands:\n";
  bool first = true;
  for (const auto& c : Commands()) {
    if (!first) out << "\n";
    first = false;
    out << "  " << c.name << "  " << c.summary << "\n";
    const std::string options = c.usage();
    size_t start = 0;
    while (start < options.size()) {
      const size_t end = options.find('\n', start);
      // A last line without a newline ends at options.size(); start then moves past the size and
      // the loop stops. A trailing newline adds no empty line.
      const size_t stop = end == std::string::npos ? options.size() : end;
      out << "  " << options.substr(start, stop - start) << "\n";
      start = stop + 1;
    }
  }
}

}  // namespace

int RunEmberlattix(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
                   bool errorIsTerminal) {
  // argv[0] is the program, so this also guards the read of argv[1].
  if (argv.size() < 2) {
    PrintUsage(err);
    return kExitUsage;
  }
  const std::string& name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    PrintUsage(out);
    return kExitOk;
  }
  for (const auto& c : Commands()) {
    if (name == c.name) {
      // The whole command line is searched before the subcommand sees it, so --help wins even
      // after an option that would be refused.
      for (size_t i = 2; i < argv.size(); ++i) {
        if (argv[i] == "--help" || argv[i] == "-h") {
          out << "usage: emberlattix " << c.name << " [options]\n  " << c.summary
              << "\n\noptions:\n"
              << c.usage();
          return kExitOk;
        }
      }
      Invocation invocation{argv[0], {argv.begin() + 2, argv.end()}, errorIsTerminal};
      return c.run(invocation, out, err);
    }
  }
  err << "emberlattix: unknown command \"" << name << "\"\n";
  PrintUsage(err);
  return kExitUsage;
}

}  // namespace qor::cli
