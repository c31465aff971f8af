#include "tools/emberlattix/cli/command_line.h"

namespace qor::cli {

bool CommandLine::Parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                        std::string* error) {
  options_.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *error = "unexpected argument \"" + arg + "\"";
      return false;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* spec = nullptr;
    for (const auto& s : specs)
      if (s.name == name) spec = &s;
    if (!spec) {
      *error = "unknown option --" + name;
      return false;
    }
    if (spec->TakesValue() && !value) {
      if (i + 1 >= args.size()) {
        *error = "option --" + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!spec->TakesValue() && value) {
      *error = "option --" + name + " takes no value";
      return false;
    }
    options_.emplace_back(name, value.value_or(""));
  }
  return true;
}

bool CommandLine::Has(const std::string& name) const {
  for (const auto& o : options_)
    if (o.first == name) return true;
  return false;
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  std::optional<std::string> value;
  for (const auto& o : options_)
    if (o.first == name) value = o.second;
  return value;
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& o : options_)
    if (o.first == name) values.push_back(o.second);
  return values;
}

std::string OptionsUsage(const std::vector<OptionSpec>& specs) {
  std::string text;
  for (const auto& s : specs) {
    std::string head = "  --" + s.name + (s.TakesValue() ? " " + s.valueName : "");
    if (head.size() < 24) head.resize(24, ' ');
    text += head + " " + s.help + "\n";
  }
  return text;
}

}  // namespace qor::cli
