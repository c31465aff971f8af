// Command-line options of the emberlattix subcommands: "--name value" or "--name=value" options
// (some repeatable, such as parameter settings) and "--flag" switches. Each subcommand declares
// the options it knows, so a typo is an error rather than silently ignored.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::cli {

struct OptionSpec {
  std::string name;       // without the leading "--"
  std::string valueName;  // "PATH", "W,H", ...; empty for a switch that takes no value
  std::string help;       // one line, for usage texts
  bool TakesValue() const { return !valueName.empty(); }
};

class CommandLine {
 public:
  // Parses args (the arguments after the subcommand name). False and a message in *error for an
  // unknown option, a missing value or a stray positional argument.
  bool Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
             std::string* error);

  bool Has(const std::string& name) const;
  // The last value given for the option.
  std::optional<std::string> Value(const std::string& name) const;
  // Every value given for the option, in order.
  std::vector<std::string> Values(const std::string& name) const;

 private:
  std::vector<std::pair<std::string, std::string>> options_;
};

// The options of a subcommand as indented usage lines.
std::string OptionsUsage(const std::vector<OptionSpec>& specs);

}  // namespace qor::cli
