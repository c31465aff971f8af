// Readers of the option values every subcommand shares: a plain decimal number and a picture size.
// They live with the command line rather than with any one subcommand, so the parameter
// assignment, the live window and the render all accept the same spellings.
#pragma once

#include <string>

namespace qor::cli {

// The largest side of a picture an option may ask for (sizes are also limited by the GL's texture
// size, which is only known once a context exists).
inline constexpr int kMaxSide = 16384;

// "1280x720" (or "1280X720") with each side 1 to kMaxSide. False and a message naming the option
// otherwise.
bool ParseSize(const std::string& option, const std::string& text, int* width, int* height,
               std::string* error);
bool ParseNumber(const std::string& text, double* value);  // a finite decimal number, nothing else

}  // namespace qor::cli
