#include "tools/emberlattix/cli/option_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qor::cli {
namespace {

bool ParseInteger(const std::string& text, long long* value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *value);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(*value);
}

bool ParseSize(const std::string& option, const std::string& text, int* width, int* height,
               std::string* error) {
  const auto x = text.find_first_of("xX");
  long long w = 0, h = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), &w) ||
      !ParseInteger(text.substr(x + 1), &h)) {
    *error = "--" + option + " \"" + text + "\" is not a size like 1280x720";
    return false;
  }
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    *error = "--" + option + " " + text + ": each side must be 1 to " + std::to_string(kMaxSide);
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace qor::cli
