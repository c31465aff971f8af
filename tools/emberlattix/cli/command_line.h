// The command-line grammar every emberlattix subcommand shares. A subcommand declares its options
// once on a Grammar (CLI11 underneath): from that one declaration come the parse, the checks of
// every value and the help text, so the help never lists an option the parse does not know.
//
// All subcommands speak the same way: "--name value" or "--name=value"; options given twice keep
// the last value, except the repeatable ones, which keep every value in order; switches take no
// value; a number, a whole number and a size follow one rule each (option_values.h), and a wrong
// value is named with its option ("--size 0x8: each side must be 1 to 16384").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/emberlattix/cli/option_values.h"

namespace qor::cli {

class Grammar {
 public:
  Grammar();
  ~Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  // Names are given without the leading "--"; valueName is what the help shows ("PATH", "WxH").
  // A value is written only when the option is given, so the caller's defaults stand otherwise.
  void Text(const std::string& name, const std::string& valueName, const std::string& help,
            std::string* value);
  // A text that may not be empty: "--input needs a file or folder name".
  void Path(const std::string& name, const std::string& valueName, const std::string& help,
            std::string* value, const std::string& what = "a file or folder name");
  // Repeatable; every value, in the order given.
  void Texts(const std::string& name, const std::string& valueName, const std::string& help,
             std::vector<std::string>* values);
  void Flag(const std::string& name, const std::string& help, bool* value);
  void Number(const std::string& name, const std::string& valueName, const std::string& help,
              NumberRule rule, double* value);
  void Whole(const std::string& name, const std::string& valueName, const std::string& help,
             WholeRule rule, long long* value);
  void Whole(const std::string& name, const std::string& valueName, const std::string& help,
             WholeRule rule, int* value);
  void Size(const std::string& name, const std::string& help, int maxSide, int* width, int* height);
  // Repeatable sizes, in order; given at all, they replace what *sizes held.
  void Sizes(const std::string& name, const std::string& help, int maxSide,
             std::vector<std::pair<int, int>>* sizes);
  // One of a few words: "--background \"white\" is not one of black, checker, none".
  void Choice(const std::string& name, const std::string& valueName, const std::string& help,
              const std::vector<std::string>& choices, std::string* value);
  // Arguments that are not options, in order (the validator's plugin module).
  void Positionals(const std::string& name, const std::string& help,
                   std::vector<std::string>* values);
  // An option for the command's own use (between its processes): parsed, never shown in help.
  void Hidden(const std::string& name, std::string* value);
  // At most one of the two may be given.
  void Exclusive(const std::string& first, const std::string& second);

  // Parses args (the arguments after the subcommand's name). False and one line in *error saying
  // what is wrong: an unknown option, a missing value, a value a switch cannot take, a stray
  // argument, two options that exclude each other, or a value its rule refuses.
  bool Parse(const std::vector<std::string>& args, std::string* error);
  // Whether the option was given (after Parse).
  bool Given(const std::string& name) const;
  // The options as indented usage lines, in the order they were declared.
  std::string Usage() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::vector<std::string> flags_;  // switches: "--quiet=..." is refused before CLI11 sees it
};

}  // namespace qor::cli
