// The rules for option values that every subcommand shares: a decimal number within a range, a
// whole number within a range and a picture size with a largest side. They are kept apart from the
// grammar (command_line.h) because other readers use them too: the parameter assignment reads
// numbers with the same rule, and a command may check a value whose range depends on another
// option once both are read.
#pragma once

#include <string>

namespace qor::cli {

// The largest side of a picture the rendering commands accept (sizes are also limited by the GL's
// texture size, which is only known once a context exists).
inline constexpr int kMaxSide = 16384;

// An interval of decimal numbers; the lower end is open unless minimumIncluded.
struct NumberRule {
  double minimum;
  double maximum;
  bool minimumIncluded = false;
};

// A closed interval of whole numbers.
struct WholeRule {
  long long minimum;
  long long maximum;
};

// A finite decimal number and nothing else (no sign "+", no unit, no "nan").
bool ParseNumber(const std::string& text, double* value);

// The value of option --name (name without "--") by each rule. False and a message naming the
// option: "--fps \"fast\" is not a number", "--fps 0 is outside (0, 1000]",
// "--frames \"2.5\" is not a whole number", "--size 0x8: each side must be 1 to 16384".
bool ReadNumber(const std::string& name, const std::string& text, NumberRule rule, double* value,
                std::string* error);
bool ReadWhole(const std::string& name, const std::string& text, WholeRule rule, long long* value,
               std::string* error);
bool ReadSize(const std::string& name, const std::string& text, int maxSide, int* width,
              int* height, std::string* error);

}  // namespace qor::cli
